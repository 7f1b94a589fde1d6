// State that the run driver keeps for the whole run besides the records of
// the configuration, the settings, the news and the candidates.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// How far a run has come, for the words of a stop.
enum class RunPhase {
  kStartUp,         // before the night's first log line: nothing staged yet
  kNight,           // the night's steps: everything staged, nothing committed
  kTakenBack,       // a change of the commit failed; the others were taken
                    // back: nothing of the night was kept
  kLeftToFinish,    // ... and could not be taken back: the commit stays, and
                    // the next start finishes it
  kLeftToTakeBack,  // ... and were taken back in part: the commit stays,
                    // turned back, and the next start takes it back
  kCommitted,       // the night's changes are all made
};

struct RunStateRecord {
  // The run's sector count: a copy of SectorCount taken right after the
  // settings are loaded. Every pass over the sector file uses it.
  std::int16_t sector_count = 0;
  // SpecialPortSector1 to 3 as they were loaded, for the port relocation.
  std::array<std::int16_t, 3> loaded_special_port_sectors{};
  RunPhase phase = RunPhase::kStartUp;
  // VEXOR.ERR has been made anew for this run: failures are logged there.
  bool error_log_ready = false;
  // The run only looks (a preview): it makes, writes and removes no file of
  // the game, VEXOR.ERR and the logs included, and opens each file it needs
  // only for reading, so that a game being played meanwhile is not met. A
  // stop says its line on the console alone.
  bool writes_nothing = false;
  // The lock file was not there when the run took the lock: a run that
  // writes nothing removes it again at its end.
  bool lock_file_made = false;
  // The run's warnings, said on the console and in VEXOR.ERR as they come,
  // and in the sysop log once the night's first line is there.
  std::vector<std::string> warnings;
  // "night" once a night holds the game's lock and has read KELVEXOR.CFG:
  // from then on a stop is written in the history of the nights. (An undo
  // or a discard that is refused changes nothing but VEXOR.ERR.)
  std::string history_of;
  // The digest of the game as the night found it (GameDigest), taken when
  // the start-up first seeds the run's generator and kept for its later
  // seedings, which then read no file again.
  bool game_digest_taken = false;
  std::uint64_t game_digest = 0;
};

// Puts the records of this layer that outlive a night (the configuration
// and the news) back to their state before a run.
void ResetRunRecords();
