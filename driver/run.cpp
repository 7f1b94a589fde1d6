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
#include "gamedata/night_state.h"
#include "gamedata/port_file.h"
#include "gamedata/sector_file.h"
#include "gamedata/settings.h"
#include "platform/commit.h"
#include "platform/commit_files.h"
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
  StopOnFailure(AppendToErrorLogOfRun(kErrorPrefix, line));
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
  console.Flush();
}

}  // namespace

void ShowHeading(const std::string& name) {
  Console& console = RunConsole();
  console.SetTextColour(1);
  console.WriteLine("<<");
  console.Write(" >>");
  console.SetTextColour(2);
  console.Write(name);
  // The step's work follows: the sysop sees which step is running.
  console.Flush();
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
    "  VEXORED --preview  runs a night in memory and shows what it would add\n"
    "                     to the history and the bulletin; changes no file\n"
    "  VEXORED --undo     puts back the game's files as they were before the\n"
    "                     last night (--undo --force: also files that the\n"
    "                     game changed since)\n"
    "  VEXORED --discard  removes a commit that a start could not finish,\n"
    "                     keeping the game's files as they are\n"
    "  VEXORED --help     shows this text (also -h, /? and /H)\n"
    "  VEXORED --version  shows the name and version\n"
    "\n"
    "Each option may be written the DOS way too (/CHECK, /PREVIEW, /UNDO\n"
    "/FORCE, /DISCARD, /VERSION), in any case. Any other word that begins\n"
    "with - or / is refused (status 87) and nothing is done; other words are\n"
    "ignored.\n"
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

namespace {

// A preview meets what an earlier run left without touching it: a commit
// that a stop left unfinished is for a night to finish or take back (the
// game's files are then not yet what the preview would read), so it stops
// the preview; the work files of a night stopped before its commit change
// no game file, and the preview only names them.
void LookAtWhatWasLeft() {
  if (FileNameExists(kCommitFolderName)) {
    IoStatus unfinished =
        ErrorStatus(dos_error::kDataError, "preview the night after",
                    std::string("the unfinished commit ") + kCommitFolderName);
    unfinished.detail =
        "the next night finishes it or takes it back first; VEXORED --check "
        "tells which";
    StopOnFailure(unfinished);
  }
  if (SomethingToRecover()) {
    RunConsole().Say(
        "VEXORED: a stopped night left its work files; the next night "
        "removes them first");
  }
}

// Before anything else: a game to work on, one run at a time, and the end
// of a night that an earlier run left unfinished. `what` is "undo",
// "discard" or "" for a night. A night that writes nothing (a preview)
// makes no VEXOR.ERR and recovers nothing.
void TakeTheGame(Night& night, const std::string& what) {
  StopWhereNoGameIs(what);
  // From here a stop signal is only noted, and acted on where nothing is
  // half done. The console comes first: a second signal resets its
  // colours as it ends the run.
  RunConsole();
  SetStopSignalAction(StopBySignal);
  CatchStopSignals();
  ReleaseStopSignals();
  StopOnFailure(CheckFoldersForRoot());
  night.RunState.lock_file_made = !FileNameExists(kLockFileName);
  StopOnFailure(GameLock().Acquire(kLockFileName));
  if (night.RunState.writes_nothing) {
    LookAtWhatWasLeft();
    return;
  }
  CreateErrorLog(night);
  GameLock().KeepRoom(kErrorLogReserve);
  // An undo or a discard meets a commit that an earlier run left as it is:
  // they are the sysop's answers to one that a start may not finish.
  if (what.empty() || !FileNameExists(kCommitFolderName)) RecoverOrStop();
}

// The undo of the last night, or the discard of a commit left for the
// sysop: a commit of its own, finished once it begins.
int UndoOrDiscard(Night& night, const Options& options) {
  const bool undo = options.action == Action::kUndo;
  ReadUtilityConfig(night);
  ActOnStopSignal();
  HoldStopSignals();
  StopOnFailure(undo ? UndoLastNight(options.force) : DiscardUnfinishedNight());
  LogStopPutOff(undo ? "undo" : "discard");
  GameLock().Release();
  return 0;
}

// The start-up: the configuration, every file the night needs, and the
// room and the right to write them, before any work.
void StartNight(Night& night) {
  ReadUtilityConfig(night);
  night.RunState.history_of = "night";
  RefuseSectorCopyOverSectorFile();
  RequireFile(night, kGameSettingsFileName);
  RequireFile(night, kTemplateFileName);
  if (CreateLogIfMissing(night.SysopLog, SysopLogName(),
                         "NEW SYSOP LOG FILE")) {
    // A preview makes nothing: the log is made by the night.
    RunConsole().Say(
        (night.RunState.writes_nothing ? "TO BE CREATED : " : "CREATED : ") +
        SysopLogName());
  }
  const bool user_log_created =
      CreateLogIfMissing(night.UserLog, UserLogName(),
                         "Message for Vexored: Space trading rules! :)");
  RequireFile(night, UserLogName(), user_log_created);
  RequireFile(night, kSectorFileName);
  // The dump tool is needed before any change, like every file of the run.
  RequireProgram(DumpToolName());
  // A preview writes nothing: whether the commit could write, and whether
  // the game is being played, are no concern of its (--check tells).
  if (night.RunState.writes_nothing) return;
  // Whatever the commit will replace must be replaceable before any work,
  // and the disk must have room for the night's new files. A holder that
  // the system cannot see stops nothing, but the sysop hears of it.
  std::vector<UnseenHolders> unseen;
  StopOnFailure(CheckNightTargets(&unseen));
  for (const std::string& warning : UnseenHolderWarnings(unseen)) {
    LogWarning(night, warning);
  }
  // The undo set before the last one gives its room back only while the
  // dump tool runs: where the disk is short of it without, it goes now.
  IoStatus room = CheckRoomForNight();
  if (!room.ok() && IsDirectory(kOldUndoFolderName)) {
    StopOnFailure(RemoveOldUndoSet());
    room = CheckRoomForNight();
  }
  StopOnFailure(room);
  ActOnStopSignal();
}

// The settings, and the logs opened for the night's lines.
void LoadNight(Night& night) {
  ProgressDot();
  StopOnFailure(LoadGameSettings(night));
  night.RunState.sector_count = GameSettings.SectorCount();
  StopOnFailure(CheckSectorCount(night.RunState.sector_count));
  // A preview only reads the logs.
  const OpenMode probe =
      night.RunState.writes_nothing ? OpenMode::kRead : OpenMode::kReadWrite;
  StopOnFailure(night.SysopLog.OpenAppend(SysopLogName(), probe));
  night.SysopLog.WriteLine("******* VEXORED Starting **********");
  for (const std::string& warning : night.RunState.warnings) {
    night.SysopLog.WriteLine(warning);
  }
  night.RunState.phase = RunPhase::kNight;
  StopOnFailure(night.UserLog.OpenAppend(UserLogName(), probe));
  StopOnFailure(night.HistoryLog.OpenAppend(HistoryLogName(), probe));
  for (int n = 1; n <= 3; ++n) {
    night.RunState.loaded_special_port_sectors[std::size_t(n - 1)] =
        GameSettings.SpecialPortSector(n);
  }
  ActOnStopSignal();
}

// The settings and the worm hole staged, the players' bulletin, and the
// night's last lines in its logs and its history, all for the commit.
void EndNight(Night& night, const std::string& outcome) {
  SaveGameSettings(night);
  StopOnFailure(SaveWormHole(night));
  ActOnStopSignal();
  WriteReport(night);
  Console& console = RunConsole();
  console.SetTextColour(1);
  console.WriteLine("<<");
  night.UserLog.Close();
  night.SysopLog.WriteLine("******* VEXORED Complete **********");
  night.SysopLog.Close();
  for (const std::string& line : NightHistoryBlock(night, outcome)) {
    night.HistoryLog.WriteLine(line);
  }
  night.HistoryLog.Close();
}

// The commit, once begun finished, and the run's end as it would have.
int CommitTheNight(Night& night) {
  // The last safe point.
  ActOnStopSignal();
  HoldStopSignals();
  StopOnFailure(CommitNight(night));
  LogStopPutOff("night");
  Console& console = RunConsole();
  console.SetTextColour(7);
  console.SetBackground(0);
  GameLock().Release();
  return 0;
}

// Writes the lines of a log's staged text (each ended by CR LF) to the
// console, as they are.
void ShowStagedLines(const std::string& text) {
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find("\r\n", from);
    if (end == std::string::npos) end = text.size();
    RunConsole().WriteLine(text.substr(from, end - from));
    from = end + 2;
  }
}

// Where a night would commit, a preview shows what the night staged for
// the history of the nights and for the players, and forgets it: the game
// is as it was. The lock file goes too, where the preview made it; while
// the lock is held no other run can have opened it since.
int ShowPreview(Night& night) {
  ActOnStopSignal();
  Console& console = RunConsole();
  console.SetTextColour(7);
  console.SetBackground(0);
  console.Say("VEXORED PREVIEW: the night would add to " + HistoryLogName() +
              ":");
  ShowStagedLines(night.HistoryLog.staged());
  console.Say("VEXORED PREVIEW: the night would add to " + UserLogName() +
              " (the bulletin, as the players get it):");
  ShowStagedLines(night.UserLog.staged());
  console.Say(
      "VEXORED PREVIEW: nothing was changed. Tonight's night draws anew and "
      "will differ from this preview.");
  ReleaseGameLock();
  return 0;
}

}  // namespace

std::vector<std::string> NightHistoryBlock(const Night& night,
                                           const std::string& outcome) {
  std::vector<std::string> details = night.History.entries();
  details.insert(details.end(), night.RunState.warnings.begin(),
                 night.RunState.warnings.end());
  return HistoryLines(LocalTimeText(), outcome, details);
}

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

  Night night;
  StopsReportOn(&night);
  const bool undo = options.action == Action::kUndo;
  const bool discard = options.action == Action::kDiscard;
  const bool preview = options.action == Action::kPreview;
  night.RunState.writes_nothing = preview;
  TakeTheGame(night, undo ? "undo" : discard ? "discard" : "");
  if (undo || discard) return UndoOrDiscard(night, options);
  StartNight(night);
  ShowBanner();
  LoadNight(night);
  RunPortDump(night);
  StopOnFailure(RunNightEvents(night));
  // The night's entry in its history goes with its commit.
  EndNight(night, "night committed, exit 0");
  if (preview) return ShowPreview(night);
  return CommitTheNight(night);
}
