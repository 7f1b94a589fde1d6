// The run sequence of vexored.
#include "driver/run.h"

#include <string>
#include <vector>

#include "driver/check.h"
#include "driver/holder_warnings.h"
#include "driver/night_steps.h"
#include "driver/options.h"
#include "driver/report.h"
#include "driver/startup.h"
#include "driver/stop.h"
#include "events/reset.h"
#include "events/worm_hole.h"
#include "gamedata/night.h"
#include "gamedata/port_file.h"
#include "gamedata/sector_file.h"
#include "gamedata/settings.h"
#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/lock.h"
#include "platform/process.h"
#include "platform/random.h"
#include "run/config.h"
#include "run/history.h"
#include "run/logs.h"
#include "run/run_state.h"

namespace {

constexpr const char* kBannerTitle =
    "VEXORED - Space Trading Enhancement Utility";
constexpr const char* kBannerSubtitle =
    "Nightly universe changes, version " VEXORED_VERSION;

// True when the log is not there: the night's commit makes it, with
// `first_line` before the night's lines. A log that exists but cannot be
// opened for reading and writing is never made anew over the game's
// history (the later open then fails with its own error).
bool CreateLogIfMissing(StagedLog& log, const std::string& name,
                        const std::string& first_line) {
  if (FileNameExists(name)) return false;
  log.MakeNew(ResolveFileName(name), first_line);
  return true;
}

// A sector copy that is the sector file itself would empty the game's
// sectors before the map load reads them.
void RefuseSectorCopyOverSectorFile() {
  if (!LogDirectoryIsGameFolder()) return;
  const std::string line = kLogDirectoryIsGameFolderText;
  RunConsole().Say(line);
  StopOnFailure(AppendToErrorLog(kErrorPrefix, line));
  StopOrderly(line);
}

void ShowBanner() {
  Console& console = RunConsole();
  console.SetTextColour(8);
  console.SetBackground(0);
  console.ClearScreen();
  console.SetTextColour(2);
  console.GotoXY(20, 1);
  console.Write(kBannerTitle);
  console.GotoXY(20, 2);
  console.WriteLine(kBannerSubtitle);
  console.SetTextColour(1);
  console.WriteLine("");
  console.WriteLine("");
  console.WriteLine("");
  console.Write(">>");
  console.SetTextColour(2);
  console.Write("Preparing");
}

}  // namespace

void ShowHeading(const std::string& name) {
  Console& console = RunConsole();
  console.SetTextColour(1);
  console.WriteLine("<<");
  console.Write(" >>");
  console.SetTextColour(2);
  console.Write(name);
}

void ResetRunState() {
  ResetRunRecords();
  ResetGameData();
  ResetEvents();
}

namespace {

constexpr const char* kUsage =
    "VEXORED " VEXORED_VERSION
    " - nightly changes to the universe of the space-trading game\n"
    "\n"
    "Run it in the game's folder while nobody plays. It reads KELVEXOR.CFG,\n"
    "changes the game's files as that file says and reports to the game's\n"
    "logs. A night's changes reach the game together or not at all.\n"
    "\n"
    "  VEXORED            runs the night\n"
    "  VEXORED --check    checks everything a night needs and changes no\n"
    "                     file; exit 0 sound, 1 problems, 2 no night can run\n"
    "  VEXORED --undo     puts back the game's files as they were before the\n"
    "                     last night (--undo --force: also files that the\n"
    "                     game changed since)\n"
    "  VEXORED --discard  removes a commit that a start could not finish,\n"
    "                     keeping the game's files as they are\n"
    "  VEXORED --help     shows this text (also -h, /? and /H)\n"
    "  VEXORED --version  shows the name and version\n"
    "\n"
    "Each option may be written the DOS way too (/CHECK, /UNDO /FORCE,\n"
    "/DISCARD, /VERSION), in any case. Any other word that begins with - or\n"
    "/ is refused (status 87) and nothing is done; other words are ignored.\n"
    "The manual is VEXORED.TXT.\n";

// Finishes or clears what an earlier run left, as every start does first.
// A commit that may not be finished stops the start, with the sysop's
// choices.
void RecoverOrStop() {
  // A recovery finishes or takes back a commit: a stop signal waits for it.
  HoldStopSignals();
  RecoveryResult recovery;
  const IoStatus status = RecoverUnfinishedNight(&recovery);
  if (!status.ok() && recovery.what == Recovery::kStuck) {
    StopWithAdvice(status, StuckCommitAdvice(recovery));
  }
  StopOnFailure(status);
  ReleaseStopSignals();
}

// An asking start (--help, --version) changes nothing, but for a commit
// that a stop left half made: the board must not play on it, so that is
// finished (or taken back) first, as at every start. It answers whatever
// that finds. A night that is running right now holds the lock.
void RecoverBeforeAnswering() {
  if (!FileNameExists(kCommitFolderName)) return;
  // Root finishes nothing where another user may write.
  const IoStatus safe = CheckFoldersForRoot();
  if (!safe.ok()) {
    RunConsole().Say(FailureLine(safe));
    return;
  }
  if (!GameLock().Acquire(kLockFileName).ok()) return;
  RecoveryResult recovery;
  const IoStatus status = RecoverUnfinishedNight(&recovery);
  if (!status.ok()) RunConsole().Say(FailureLine(status));
  GameLock().Release();
}

}  // namespace

int RunVexored(const std::vector<std::string>& args) {
  // A command line that is refused changes nothing: no file is made, not
  // even the error log or the lock.
  const Options options = ParseOptions(args);
  if (!options.refused.empty()) {
    Console& console = RunConsole();
    console.Write(kUsage);
    console.WriteLine("");
    console.Say("VEXORED: " + options.refused + " " + options.why +
                "; nothing was done");
    return kBadOptionStatus;
  }
  PrepareFileSystem();
  if (options.action == Action::kHelp || options.action == Action::kVersion) {
    RecoverBeforeAnswering();
    RunConsole().Write(options.action == Action::kHelp
                           ? kUsage
                           : "VEXORED " VEXORED_VERSION "\n");
    return 0;
  }
  if (options.action == Action::kCheck) return CheckGame();

  // Before anything else: a game to work on, one run at a time, and the end
  // of a night that an earlier run left unfinished.
  const bool undo = options.action == Action::kUndo;
  const bool discard = options.action == Action::kDiscard;
  StopWhereNoGameIs(undo ? "undo" : discard ? "discard" : "");
  // From here a stop signal is only noted, and acted on where nothing is
  // half done. The console comes first: a second signal resets its
  // colours as it ends the run.
  RunConsole();
  SetStopSignalAction(StopBySignal);
  CatchStopSignals();
  ReleaseStopSignals();
  StopOnFailure(CheckFoldersForRoot());
  StopOnFailure(GameLock().Acquire(kLockFileName));
  CreateErrorLog();
  GameLock().KeepRoom(kErrorLogReserve);
  // An undo or a discard meets a commit that an earlier run left as it is:
  // they are the sysop's answers to one that a start may not finish.
  if (!(undo || discard) || !FileNameExists(kCommitFolderName)) RecoverOrStop();

  if (undo || discard) {
    ReadUtilityConfig();
    ActOnStopSignal();
    // An undo is a commit of its own: once it begins, it is finished.
    HoldStopSignals();
    StopOnFailure(undo ? UndoLastNight(options.force)
                       : DiscardUnfinishedNight());
    LogStopPutOff(undo ? "undo" : "discard");
    GameLock().Release();
    return 0;
  }

  // Start-up.
  ReadUtilityConfig();
  RunState.history_of = "night";
  RefuseSectorCopyOverSectorFile();
  RequireFile(kGameSettingsFileName);
  RequireFile(kTemplateFileName);
  if (CreateLogIfMissing(SysopLog, SysopLogName(), "NEW SYSOP LOG FILE")) {
    RunConsole().Say("CREATED : " + SysopLogName());
  }
  const bool user_log_created = CreateLogIfMissing(
      UserLog, UserLogName(), "Message for Vexored: Space trading rules! :)");
  RequireFile(UserLogName(), user_log_created);
  RequireFile(kSectorFileName);
  // The dump tool is needed before any change, like every file of the run.
  RequireProgram(DumpToolName());
  // Whatever the commit will replace must be replaceable before any work,
  // and the disk must have room for the night's new files. A holder that
  // the system cannot see stops nothing, but the sysop hears of it.
  std::vector<UnseenHolders> unseen;
  StopOnFailure(CheckNightTargets(&unseen));
  for (const std::string& warning : UnseenHolderWarnings(unseen)) {
    LogWarning(warning);
  }
  StopOnFailure(CheckRoomForNight());
  ActOnStopSignal();

  ShowBanner();

  // Loading.
  ProgressDot();
  StopOnFailure(LoadGameSettings());
  RunState.sector_count = GameSettings.SectorCount();
  StopOnFailure(CheckSectorCount(RunState.sector_count));
  StopOnFailure(SysopLog.OpenAppend(SysopLogName()));
  SysopLog.WriteLine("******* VEXORED Starting **********");
  for (const std::string& warning : RunState.warnings) {
    SysopLog.WriteLine(warning);
  }
  RunState.phase = RunPhase::kNight;
  StopOnFailure(UserLog.OpenAppend(UserLogName()));
  StopOnFailure(HistoryLog.OpenAppend(HistoryLogName()));
  for (int n = 1; n <= 3; ++n) {
    RunState.loaded_special_port_sectors[static_cast<std::size_t>(n - 1)] =
        GameSettings.SpecialPortSector(n);
  }
  ActOnStopSignal();

  // Port dump.
  RunPortDump();

  // Events, in their order; with line 38 on, what the events that rewire
  // warps split is mended after the last of them, against the universe
  // before the first.
  StopOnFailure(RunNightEvents());

  // Saving.
  SaveGameSettings();
  StopOnFailure(SaveWormHole());
  ActOnStopSignal();

  // Report and end.
  WriteReport();
  Console& console = RunConsole();
  console.SetTextColour(1);
  console.WriteLine("<<");
  UserLog.Close();
  SysopLog.WriteLine("******* VEXORED Complete **********");
  SysopLog.Close();
  // The night's entry in its history goes with its commit.
  std::vector<std::string> details = History.entries();
  details.insert(details.end(), RunState.warnings.begin(),
                 RunState.warnings.end());
  for (const std::string& line :
       HistoryLines(LocalTimeText(), "night committed, exit 0", details)) {
    HistoryLog.WriteLine(line);
  }
  HistoryLog.Close();
  // The last safe point: once the commit begins, it is finished, and the
  // run ends as it would have.
  ActOnStopSignal();
  HoldStopSignals();
  StopOnFailure(CommitNight());
  LogStopPutOff("night");
  console.SetTextColour(7);
  console.SetBackground(0);
  GameLock().Release();
  return 0;
}
