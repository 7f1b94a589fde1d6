// vexored --check. Every file is read whole and looked at here, through the
// layouts the night uses; nothing is written, and no start-up step of the
// night (which makes VEXOR.ERR and the logs) runs.
#include "driver/check.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "driver/config_warnings.h"
#include "driver/dump_apart.h"
#include "driver/report.h"
#include "driver/startup.h"
#include "gamedata/night.h"
#include "gamedata/port_file.h"
#include "gamedata/reach.h"
#include "gamedata/sector_file.h"
#include "gamedata/settings.h"
#include "platform/commit.h"
#include "platform/commit_names.h"
#include "platform/console.h"
#include "platform/dos_text.h"
#include "platform/files.h"
#include "platform/lock.h"
#include "platform/process.h"
#include "run/config.h"
#include "run/logs.h"

namespace {

// Of a long list of findings of one kind, this many get a line each.
constexpr std::size_t kLinesPerKind = 10;
// Of a list of sectors, this many are named.
constexpr std::size_t kSectorsNamed = 8;

// Each finding is printed the moment it is made; what is kept is just how bad things are. The two
// flags start false and no method clears them, so the order of the checks cannot change the final
// status, and a later good result cannot hide an earlier bad one. The checks share one object by
// reference.
class Findings {
 public:
  void Say(const std::string& line) { RunConsole().Say(line); }
  // For what stops a night. The flag set here outranks problems_ in Status.
  void Error(const std::string& text) {
    Say("ERROR: " + text);
    cannot_run_ = true;
  }
  // For damage that a night can still run with; it changes the status but does not rule a night
  // out.
  void Problem(const std::string& text) {
    Say("PROBLEM: " + text);
    problems_ = true;
  }
  // Touches neither flag: a game with nothing but warnings still ends as kCheckSound.
  void Warning(const std::string& text) { Say("WARNING: " + text); }
  // The universe is split: no damage, and no problem for a night.
  void Reach(const std::string& text) { Say("REACH: " + text); }

  // The worse flag is tested first: three problems and one error give kCheckCannotRun, three
  // problems alone give kCheckProblems.
  int Status() const {
    if (cannot_run_) return kCheckCannotRun;
    return problems_ ? kCheckProblems : kCheckSound;
  }

 private:
  bool cannot_run_ = false;
  bool problems_ = false;
};

std::string Number(long long n) { return std::to_string(n); }

// "150, 233 and 400", or the first few and how many more.
std::string SectorList(const std::vector<int>& sectors) {
  std::string text;
  // For ten sectors named is 8: all eight are joined with commas, because named differs from the
  // size, and " and 2 more" follows. For three sectors named is 3, so " and " goes before the last
  // one. An empty list gives an empty text.
  const std::size_t named = std::min(sectors.size(), kSectorsNamed);
  for (std::size_t i = 0; i < named; ++i) {
    if (i > 0) {
      text += i + 1 == named && named == sectors.size() ? " and " : ", ";
    }
    text += Number(sectors[i]);
  }
  if (named < sectors.size()) {
    text += " and " + Number(long(sectors.size() - named)) + " more";
  }
  return text;
}

// Whether a file the night opens for reading and writing can be: a
// read-only file, or one another program holds, stops the night as a
// missing one does. False, with the error said, when it cannot.
bool RequireUsable(Findings& f, const std::string& name) {
  if (!FileNameExists(name)) {
    f.Error(name + ": not found");
  } else if (IsSymbolicLink(ResolveFileName(name))) {
    f.Error(ResolveFileName(name) + ": " + kSymbolicLinkText);
  } else if (IsDirectory(name)) {
    f.Error(ResolveFileName(name) + ": a folder, not a file");
  } else if (!OpensForUse(name)) {
    f.Error(ResolveFileName(name) +
            ": there, but read-only or in use by another program");
  } else {
    return true;
  }
  return false;
}

// Sector s (from 1) of the sector file's bytes. REQUIRES: the bytes hold it.
SectorRecord SectorOf(const FileBytes& sectors, int s) {
  return SectorRecord::ReadFrom(
      &sectors[std::size_t(s - 1) * SectorRecord::kSize]);
}

// ---- KELVEXOR.CFG ----

// The lines of the file, each with the value it gave.
void ShowConfigLines(Findings& f, const UtilityConfigRecord& config,
                     const ConfigReading& reading) {
  for (const ConfigRead& read : reading.reads) {
    const ConfigLine& line = *read.line;
    if (line.kind == ConfigKind::kComment) continue;
    char head[48];
    // The field name is padded to 22 characters so that the values line up. A longer name pushes
    // its value to the right, and snprintf cuts the head at 47 characters rather than overrun the
    // buffer.
    std::snprintf(head, sizeof head, "  line %2d  %-22s  ", line.line,
                  line.field);
    std::string text = head + ConfigValueText(config, line);
    if (read.file_line == 0) {
      text += "  (not in the file)";
    } else if (read.file_line != line.line) {
      text += "  (from line " + Number(read.file_line) + ")";
    }
    f.Say(text);
  }
}

// Reads KELVEXOR.CFG into UtilityConfig and shows it; false when there is
// none, or its log directory cannot be used.
bool CheckConfig(Findings& f) {
  // Must run before the checks of sectors, ports, dump tool and logs, which read the global
  // UtilityConfig filled here. A false return tells CheckGame that no log directory is known, and
  // the checks that build paths from it are left out.
  DosTextReader reader;
  if (!reader.Open(kConfigFileName).ok()) {
    std::error_code ec;
    f.Error(std::string(kConfigFileName) + ": not found in " +
            std::filesystem::current_path(ec).string());
    return false;
  }
  ConfigReading reading;
  // The reading keeps, beside the values, the line of the file each came from; both the listing
  // and the warnings below need it.
  UtilityConfig = ParseUtilityConfig(reader, &reading);
  f.Say(reader.name() + ", line by line:");
  ShowConfigLines(f, UtilityConfig, reading);
  for (const std::string& warning : ConfigWarnings(UtilityConfig, reading)) {
    f.Warning(warning);
  }
  const LogDirectoryValue logs =
      ResolveLogDirectory(UtilityConfig.LogDirectory);
  if (!logs.problem.ok()) {
    f.Error(FailureText(logs.problem));
    return false;
  }
  if (!logs.warning.empty()) f.Warning(logs.warning);
  // The resolved directory replaces the text of the file, because the log names and the paths of
  // the night's files are built from this field later. It has to be stored before the test on the
  // next line, which takes no argument.
  UtilityConfig.LogDirectory = logs.directory;
  // An error, yet the function still returns true: the directory is resolved, so the logs in it
  // can be looked at as well.
  if (LogDirectoryIsGameFolder()) f.Error(kLogDirectoryIsGameFolderText);
  return true;
}

// ---- the game's files ----

struct GameFacts {
  bool settings = false;  // HVSTW.CFG read, with a usable sector count
  GameSettingsRecord record;
  int sector_count = 0;
  FileBytes sectors;                  // the sector file; empty when missing
  // Stays 0 while the sector count is unknown, even if the sector file itself was read. CheckPorts
  // relies on that 0 to skip its comparison with the sector file.
  int sector_records = 0;             // whole records in it
};

void CheckSettings(Findings& f, GameFacts* game) {
  RequireUsable(f, kGameSettingsFileName);
  FileBytes bytes;
  if (!ReadWholeFile(ResolveFileName(kGameSettingsFileName), &bytes).ok()) {
    return;
  }
  const std::string name = ResolveFileName(kGameSettingsFileName);
  if (bytes.size() < GameSettingsRecord::kSize) {
    f.Error(name + ": " + Number(long(bytes.size())) +
            " bytes, fewer than the " + Number(GameSettingsRecord::kSize) +
            " of the game's settings");
    return;
  }
  std::copy(bytes.begin(), bytes.begin() + GameSettingsRecord::kSize,
            game->record.bytes.begin());
  const int n = game->record.SectorCount();
  if (!SectorCountInRange(n)) {
    f.Error(name + ": the sector count " + Number(n) + " is outside " +
            Number(kMinSectorCount) + " to " + Number(kMaxSectorCount));
    return;
  }
  game->settings = true;
  game->sector_count = n;
  f.Say(name + ": " + Number(n) + " sectors; special ports in sectors " +
        SectorList({game->record.SpecialPortSector(1),
                    game->record.SpecialPortSector(2),
                    game->record.SpecialPortSector(3)}));
}

// Sector numbers and warps, record by record; `map` gets the warps as the
// night's map load reads them.
void CheckSectorRecords(Findings& f, const GameFacts& game,
                        SectorMapTable* map_out) {
  const std::string name = ResolveFileName(kSectorFileName);
  const int n = game.sector_count;
  SectorMapTable& map = *map_out;
  map.Allocate(n);
  std::vector<std::string> wrong_numbers;
  std::vector<std::string> wrong_warps;
  for (int s = 1; s <= n; ++s) {
    const SectorRecord record = SectorOf(game.sectors, s);
    if (record.SectorNumber() != s) {
      wrong_numbers.push_back(name + ": record " + Number(s) +
                              " carries the sector number " +
                              Number(record.SectorNumber()));
    }
    for (int slot = 1; slot <= 6; ++slot) {
      const int warp = record.Warp(slot);
      if (warp >= 0 && warp <= n) {
        map.SetSlot(s, slot, std::int16_t(warp));
        continue;
      }
      // The night's map load sets such a warp to 1.
      map.SetSlot(s, slot, 1);
      wrong_warps.push_back(name + ": sector " + Number(s) + ", warp " +
                            Number(slot) + " leads to " + Number(warp) +
                            ", outside 0 to " + Number(n));
    }
  }
  for (const auto* list : {&wrong_numbers, &wrong_warps}) {
    for (std::size_t i = 0; i < list->size() && i < kLinesPerKind; ++i) {
      f.Problem((*list)[i]);
    }
    if (list->size() > kLinesPerKind) {
      f.Problem(name + ": " + Number(long(list->size() - kLinesPerKind)) +
                " more like the lines above");
    }
  }
}

// The reach of the warps from sector 1 and back to it.
void CheckReach(Findings& f, const SectorMapTable& map, int n) {
  const std::string name = ResolveFileName(kSectorFileName);
  const SectorSet reached = SectorsReachableFrom(map, 1);
  const SectorSet reaches = SectorsThatReach(map, 1);
  std::vector<int> lost;
  std::vector<int> stranded;
  for (int s = 1; s <= n; ++s) {
    if (!reached[std::size_t(s)]) lost.push_back(s);
    if (!reaches[std::size_t(s)]) stranded.push_back(s);
  }
  if (lost.empty() && stranded.empty()) {
    f.Say(name +
          ": sector 1 reaches every sector, and every sector reaches "
          "sector 1");
    return;
  }
  // One-way lanes, as the game's first day may leave them, are no damage:
  // the game plays on a split universe, and the night runs on it.
  const std::string split = name + ": the universe is split: ";
  if (!lost.empty()) {
    f.Reach(split + Number(long(lost.size())) + " of " + Number(n) +
            " sectors cannot be reached from sector 1: " + SectorList(lost));
  }
  if (!stranded.empty()) {
    f.Reach(split + "from " + Number(long(stranded.size())) + " of " +
            Number(n) +
            " sectors there is no way to sector 1: " + SectorList(stranded));
  }
  const std::string line_38 = "Line 38 of " + std::string(kConfigFileName);
  f.Say("  (no damage: lanes may be one-way since the game's first day. " +
        line_38 +
        (UtilityConfig.KeepUniverseWhole
             ? " is on: each night keeps what it would split,"
             : " is off; a 1 there makes each night keep what it would "
               "split,") +
        " but it does not join what is split already)");
}

// Sector numbers and warps, record by record, and the reach of the warps.
void CheckSectors(Findings& f, GameFacts* game) {
  RequireUsable(f, kSectorFileName);
  const std::string name = ResolveFileName(kSectorFileName);
  if (!ReadWholeFile(name, &game->sectors).ok() || !game->settings) return;
  const int n = game->sector_count;
  const std::size_t size = game->sectors.size();
  game->sector_records = int(size / SectorRecord::kSize);
  if (size % SectorRecord::kSize != 0) {
    f.Warning(name + ": its " + Number(long(size)) +
              " bytes are no whole number of " + Number(SectorRecord::kSize) +
              "-byte sector records");
  }
  if (game->sector_records < n) {
    f.Error(name + ": " + Number(game->sector_records) +
            " sector records, fewer than the " + Number(n) + " sectors of " +
            kGameSettingsFileName);
    return;
  }
  if (game->sector_records > n) {
    f.Warning(name + ": " + Number(game->sector_records) + " records for " +
              Number(n) + " sectors; those after sector " + Number(n) +
              " are no part of the universe");
  }
  f.Say(name + ": " + Number(n) + " sectors of " + Number(SectorRecord::kSize) +
        " bytes");
  SectorMapTable map;
  CheckSectorRecords(f, *game, &map);
  CheckReach(f, map, n);
}

// The port file as the port move reads it, and the special ports where
// HVSTW.CFG and the sector file say they are.
void CheckPorts(Findings& f, const GameFacts& game) {
  const bool moves = MovesPorts(UtilityConfig);
  const std::string name = ResolveFileName(kPortFileName);
  FileBytes bytes;
  if (!FileNameExists(kPortFileName) || !ReadWholeFile(name, &bytes).ok()) {
    const std::string text = std::string(kPortFileName) + ": not found";
    if (moves) {
      f.Error(text + ", and " + kConfigFileName + " moves special ports");
    } else {
      f.Warning(text + " (no port move is switched on)");
    }
    return;
  }
  if (moves) RequireUsable(f, kPortFileName);
  PortFileLayout layout;
  std::string why;
  if (!ReadPortFileLayout(bytes, &layout, &why)) {
    if (moves) {
      f.Problem(why + "; the night moves no port");
    } else {
      f.Warning(why);
    }
    return;
  }
  const std::vector<std::uint64_t> slots = PortRecordSlots(bytes, layout);
  f.Say(name + ": " + Number(long(slots.size())) +
        " port records in pages of " + Number(long(layout.page_size)) +
        " bytes");
  if (layout.record_count != slots.size()) {
    f.Warning(name + ": its control record counts " +
              Number(layout.record_count) + " records, its data pages hold " +
              Number(long(slots.size())));
  }
  if (!game.settings) return;
  const int n = game.sector_count;
  for (int k = 1; k <= 3; ++k) {
    const int sector = game.record.SpecialPortSector(k);
    const std::string port = "special port " + Number(k);
    if (sector < 1 || sector > n) {
      f.Problem(std::string(kGameSettingsFileName) + ": " + port +
                " stands in sector " + Number(sector) +
                ", which is no sector from 1 to " + Number(n));
      continue;
    }
    const std::size_t found =
        FindPortInSector(bytes, slots, std::int16_t(sector));
    if (found == slots.size()) {
      f.Problem(name + ": no port record lies in sector " + Number(sector) +
                ", where " + kGameSettingsFileName + " puts " + port);
      continue;
    }
    const int number =
        PortRecord::ReadFrom(&bytes[std::size_t(slots[found])]).PortNumber();
    if (game.sector_records < sector) continue;
    const SectorRecord record = SectorOf(game.sectors, sector);
    if (record.PortNumber() != number) {
      f.Problem(ResolveFileName(kSectorFileName) + ": sector " +
                Number(sector) + " names port " + Number(record.PortNumber()) +
                ", but " + port + " there is port " + Number(number) + " of " +
                kPortFileName);
    }
  }
}

// Runs the dump tool on a copy of the port file in a folder of its own, as
// the night's port dump runs it in the game's folder (which stays as it
// is): the tool's status, and the list it made ("" for none). The folder is
// removed afterwards. A folder that cannot be made is kChildNotStarted,
// with `*trial` saying why.
int TryTheDumpTool(const std::string& tool, std::string* list, bool* list_made,
                   IoStatus* trial) {
  *list_made = false;
  DumpFolder folder("vexored-check-");
  std::string said;
  const int code = folder.RunTool(tool, &said, trial);
  if (code == kChildNotStarted) return code;
  *list_made = FileNameExists(folder.ListName());
  if (*list_made) {
    FileBytes bytes;
    IgnoreError(ReadWholeFile(folder.ListName(), &bytes));
    list->assign(bytes.begin(), bytes.end());
  }
  return code;
}

void CheckDumpTool(Findings& f, const FileBytes& ports) {
  const std::string tool = DumpToolName();
  if (!FileNameExists(tool) || IsDirectory(tool)) {
    f.Error(tool + ": not found in the game's folder");
    return;
  }
  if (!IsRunnableProgram(tool)) {
    f.Error(tool + ": there, but not a program this system can start" +
            (ProgramsCarryExeSuffix() ? std::string()
                                      : " (chmod +x " + tool + ")"));
    return;
  }
  const bool uses = UsesRecordList(UtilityConfig);
  if (!FileNameExists(kPortFileName)) {
    f.Say(tool + ": found");
    return;
  }
  std::string list;
  bool made = false;
  IoStatus trial;
  const int code = TryTheDumpTool(tool, &list, &made, &trial);
  if (!trial.ok()) {
    f.Error(tool + ": not tried: " + FailureText(trial));
    return;
  }
  if (code == kChildNotStarted) {
    f.Error(tool + ": there, but it could not be started");
    return;
  }
  if (code == kChildEndedAbnormally) {
    f.Error(tool + ": it did not end by itself on a copy of " +
            std::string(kPortFileName));
    return;
  }
  if (!made) {
    const std::string text = tool + " made no list of " + kPortFileName;
    if (uses) {
      f.Error(text + ", and " + kConfigFileName + " moves special ports");
    } else {
      f.Warning(text + " (no port can move this night)");
    }
    return;
  }
  DosTextReader reader;
  reader.OpenText(list);
  std::vector<std::uint16_t> numbers;
  PortFileLayout layout;
  std::vector<std::uint64_t> positions;
  std::string why;
  if (!ParseRecordList(reader, &numbers, &why) ||
      !ReadPortFileLayout(ports, &layout, &why) ||
      !LocatePortRecords(ports, layout, numbers, &positions, &why)) {
    if (uses) {
      f.Problem(tool + "'s list: " + why + "; the night moves no port");
    } else {
      f.Warning(tool + "'s list: " + why);
    }
    return;
  }
  f.Say(tool + ": found; it lists " + Number(long(positions.size())) +
        " port records");
}

void CheckTemplate(Findings& f) {
  DosTextReader reader;
  // RequireUsable comes first because it prints the reason; the reader is opened after it has
  // passed.
  if (!RequireUsable(f, kTemplateFileName) ||
      !reader.Open(kTemplateFileName).ok()) {
    return;
  }
  int lines = 0;
  while (!reader.AtEnd()) {
    (void)reader.ReadLine();
    ++lines;
  }
  f.Say(reader.name() + ": " + Number(lines) + " lines");
  // The bulletin goes to the players byte for byte, as CP437.
  const TextKind kind = KindOfText(reader.text());
  const std::string save_as = "; save it as CP437 (DOS) text";
  switch (kind.kind) {
    case TextKind::kDos:
      break;
    case TextKind::kUtf8Bom:
      f.Warning(reader.name() +
                " begins with a UTF-8 byte order mark: the bulletin shows it "
                "as three characters" +
                (kind.multibyte > 0
                     ? ", and each of its " + Number(kind.multibyte) +
                           " UTF-8 characters (the first in line " +
                           Number(kind.first_line) + ") as two to four"
                     : std::string()) +
                save_as);
      break;
    case TextKind::kUtf8:
      // CP437 has one character for each byte, so a UTF-8 character shows as many characters as it
      // has bytes: an e with an acute accent, bytes C3 A9, comes out as two.
      f.Warning(reader.name() + " is UTF-8 text: the bulletin shows each of " +
                "its " + Number(kind.multibyte) +
                " characters of two bytes or more (the first in line " +
                Number(kind.first_line) + ") as two to four CP437 characters" +
                save_as);
      break;
    case TextKind::kUtf16:
      f.Warning(reader.name() +
                " is UTF-16 text: the bulletin shows a zero byte beside every "
                "character" +
                save_as);
      break;
  }
}

// Two files of the game whose names differ only by case (a copy made on a
// system that keeps case): the night takes one, the game may take the other.
void CheckNameCases(Findings& f, bool with_logs) {
  std::vector<std::string> names = {kConfigFileName, kTemplateFileName,
                                    DumpToolName()};
  for (const NightFile& row : NightFiles()) {
    if (row.in_log_folder() && !with_logs) continue;
    names.push_back(row.Path(UtilityConfig.LogDirectory));
  }
  for (const std::string& name : names) {
    const std::vector<std::string> variants = CaseVariantsOf(name);
    if (variants.size() < 2) continue;
    std::string listed;
    for (const std::string& variant : variants) {
      listed += (listed.empty() ? "" : ", ") + variant;
    }
    f.Warning(listed + ": names that differ only by case; VEXORED uses " +
              ResolveFileName(name) +
              " and the game may use another: keep one of them");
  }
}

void CheckLogs(Findings& f) {
  for (const std::string& log : {SysopLogName(), UserLogName()}) {
    // A missing log must not reach RequireUsable, which would call it an error; one that exists
    // has to pass that test.
    if (!FileNameExists(log)) {
      f.Say(log + ": not there yet; the night makes it");
      continue;
    }
    if (RequireUsable(f, log)) f.Say(ResolveFileName(log) + ": found");
  }
}

// A run in progress, or a night that a stop left unfinished.
void CheckRuns(Findings& f, RunLock& lock) {
  const IoStatus held = lock.Acquire(kLockFileName);
  if (held.number == dos_error::kLockViolation) {
    f.Error("another run of VEXORED holds the game now (" +
            std::string(kLockFileName) + "); check again when it has ended");
    return;
  }
  if (!held.ok()) {
    f.Error(FailureText(held));
    return;
  }
  CommitRecoveryReport report;
  const IoStatus examined = ExamineUnfinishedNight(&report);
  const std::string commit = kCommitFolderName;
  switch (report.what) {
    case CommitRecovery::kNothing:
      if (NamesOutsideTheGame(examined)) {
        f.Error(FailureText(examined) +
                "; look at it, then remove it (no start of VEXORED uses it)");
      } else if (!examined.ok()) {
        f.Error(FailureText(examined) +
                "; check the game's files, then run "
                "VEXORED --discard");
      } else if (SomethingToRecover()) {
        f.Warning(
            "a stopped night left its work files; the next start of "
            "VEXORED removes them first");
      }
      break;
    case CommitRecovery::kFinished:
      f.Warning(commit +
                ": a night was stopped during its commit; the next start of "
                "VEXORED finishes it first");
      break;
    case CommitRecovery::kTakenBack:
      f.Warning(commit +
                ": a commit that could not finish; the next start of VEXORED "
                "takes it back first");
      break;
    case CommitRecovery::kDropped:
      f.Warning(commit +
                ": a commit whose new files are missing or damaged; the next "
                "start of VEXORED drops it (the game stays as before it)");
      break;
    default: {
      RecoveryResult result;
      result.what = Recovery::kStuck;
      result.files = !report.check.changed.empty() ? report.check.changed
                     : !report.check.lost.empty()  ? report.check.lost
                                                   : report.check.kept_bad;
      f.Error(FailureText(examined));
      for (const std::string& line : StuckCommitAdvice(result)) f.Say(line);
      break;
    }
  }
}

}  // namespace

int CheckGame() {
  Findings f;
  std::error_code ec;
  f.Say("VEXORED " VEXORED_VERSION " - check of the game in " +
        std::filesystem::current_path(ec).string());
  RunLock lock;
  // Root makes not even the lock file where another user may write.
  const IoStatus safe = CheckFoldersForRoot();
  if (!safe.ok()) f.Error(FailureText(safe));
  // In a folder with no game the check makes no lock file there either.
  if (safe.ok() && FolderHoldsAGame()) CheckRuns(f, lock);
  const bool config = CheckConfig(f);
  GameFacts game;
  CheckSettings(f, &game);
  CheckSectors(f, &game);
  CheckPorts(f, game);
  FileBytes ports;
  IgnoreError(ReadWholeFile(ResolveFileName(kPortFileName), &ports));
  CheckDumpTool(f, ports);
  CheckTemplate(f);
  CheckNameCases(f, config);
  if (config) {
    CheckLogs(f);
    std::vector<UnseenHolders> unseen;
    const IoStatus targets = CheckNightTargets(&unseen);
    // No reason to stop a night, but the sysop should know that a game
    // being played would not be found there.
    for (const UnseenHolders& file : unseen) {
      f.Warning(file.file +
                ": cannot tell whether another program holds it: " + file.why);
    }
    if (!targets.ok()) f.Error(FailureText(targets));
    const IoStatus room = CheckRoomForNight();
    if (!room.ok()) f.Error(FailureText(room));
  }
  lock.Release();
  switch (f.Status()) {
    case kCheckSound:
      f.Say("CHECK: a night can run.");
      break;
    case kCheckProblems:
      f.Say("CHECK: a night can run, but the problems above need a look.");
      break;
    default:
      f.Say("CHECK: no night can run until the errors above are mended.");
      break;
  }
  return f.Status();
}
