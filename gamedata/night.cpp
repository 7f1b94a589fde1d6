// The night's commit, the recovery at every start, the undo of the last
// night and the discard of a commit left for the sysop.
#include "gamedata/night.h"

#include <map>
#include <utility>

#include "gamedata/port_file.h"
#include "gamedata/sector_file.h"
#include "gamedata/settings.h"
#include "platform/commit_names.h"
#include "platform/console.h"
#include "platform/dos_text.h"
#include "platform/random.h"
#include "run/config.h"
#include "run/history.h"
#include "run/logs.h"
#include "run/night_stage.h"
#include "run/run_state.h"

namespace {

// Room for the record and the folders beside the new files.
constexpr std::uint64_t kRoomForTheRecord = 64 * 1024;

std::string InFolder(const std::string& folder, const std::string& name) {
  return folder + "/" + name;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The log directory that KELVEXOR.CFG names, read without stopping: empty
// when there is no configuration.
std::string ConfiguredLogDirectory() {
  DosTextReader reader;
  if (!reader.Open(kConfigFileName).ok()) return "";
  const LogDirectoryValue logs =
      ResolveLogDirectory(ParseUtilityConfig(reader).LogDirectory);
  return logs.problem.ok() ? logs.directory : "";
}

// The temporary files a stopped night may leave: each row's, and those of
// the commits of earlier versions.
std::vector<std::string> Temporaries(const std::string& log_directory) {
  std::vector<std::string> names;
  for (const NightFile& row : NightFiles()) {
    if (row.change != Change::kDumpTool) {
      names.push_back(row.TempPath(log_directory));
    }
  }
  names.push_back("VEXORED.CMT.$$$");
  names.push_back("VEXUNDO.NEW");
  return names;
}

// True when `name` is the temporary file of a row that reaches the disk
// before a commit is made: one left behind means that its night was never
// committed.
bool IsDurableTemporary(const std::string& name,
                        const std::string& log_directory) {
  for (const NightFile& row : NightFiles()) {
    if (row.flush == Flush::kDurable && row.change != Change::kDumpTool &&
        SameIgnoringCase(name, row.TempPath(log_directory))) {
      return true;
    }
  }
  return name == kNewCommitFolderName || name == "VEXUNDO.NEW" ||
         name == "VEXORED.CMT.$$$";
}

// One line on the console and, when the log is known and there, in the
// sysop log; dated, in the history beside it.
void Report(const std::string& sysop_log, const std::string& line) {
  RunConsole().Say(line);
  if (!sysop_log.empty() && FileNameExists(sysop_log)) {
    IgnoreError(AppendLine(sysop_log, line));
    AppendHistory(FolderOf(sysop_log), line.substr(line.find(' ') + 1));
  }
}

// The size of what a night writes of `row`, staged or, before the night's
// steps, as the file is now.
std::uint64_t NewSize(const NightFile& row) {
  const NightStage::State state = StagedNight.state(row.id);
  if (state == NightStage::State::kReplaced) return StagedNight.Size(row.id);
  if (row.change == Change::kAppend) {
    // A log grows by the night's lines, or is made whole.
    return state == NightStage::State::kAppended ? StagedNight.Size(row.id)
                                                 : 16 * 1024;
  }
  std::uint64_t size = 0;
  IgnoreError(FileSizeOf(row.Path(UtilityConfig.LogDirectory), &size));
  return size;
}

// The rows that this night writes, given the configuration and what it
// staged so far.
bool Written(const NightFile& row) {
  return row.written(UtilityConfig) ||
         StagedNight.state(row.id) != NightStage::State::kUntouched;
}

// Stages one row for the commit.
IoStatus AddToCommit(const NightFile& row, CommitMaker* commit) {
  const std::string path = row.Path(UtilityConfig.LogDirectory);
  const NightFileId id = row.id;
  auto write = [id](ReplacementFile& file) {
    return StagedNight.Write(id, file);
  };
  switch (StagedNight.state(id)) {
    case NightStage::State::kUntouched:
      return OkStatus();
    case NightStage::State::kReplaced: {
      // A file the night read whole is not read again, unless it was
      // written since: then the night's new file was made from an old one.
      const NightStage::ReadState* read = StagedNight.read(id);
      if (read != nullptr) {
        FileStamp now;
        IoStatus status = StampOfFile(path, &now);
        if (status.ok() && now != read->stamp) {
          status = ErrorStatus(dos_error::kSharingViolation, "replace",
                               ResolveFileName(path));
          status.detail = "another program wrote it while the night ran";
        }
        if (!status.ok()) return status;
      }
      return commit->Replace(path,
                             row.flush == Flush::kDurable ? Durability::kDisk
                                                          : Durability::kSystem,
                             row.kept_for_undo, write,
                             read != nullptr ? &read->state : nullptr);
    }
    case NightStage::State::kGone:
      return commit->Delete(path, row.kept_for_undo);
    case NightStage::State::kAppended:
      if (!StagedNight.made_new(id)) {
        return commit->Append(path, StagedNight.AppendedText(id));
      }
      // A log that the night makes is part of what it commits: a new file
      // like the others.
      return commit->Replace(
          path, Durability::kDisk, false, [id](ReplacementFile& file) {
            const std::string& text = StagedNight.AppendedText(id);
            return file.Write(text.data(), text.size());
          });
  }
  return OkStatus();
}

// Whether another program holds `path` open. A file whose holders the
// system cannot see is added to `unseen`, when given, and stops nothing.
IoStatus CheckHolders(const std::string& path,
                      std::vector<UnseenHolders>* unseen) {
  std::string cannot_tell;
  IoStatus status = CheckNotHeld(path, &cannot_tell);
  if (status.ok() && !cannot_tell.empty() && unseen != nullptr) {
    unseen->push_back({ResolveFileName(path), cannot_tell});
  }
  return status;
}

// Whether another program holds open a file that the commit changes and
// whose holder stops the night.
IoStatus CheckChangedFilesNotHeld() {
  for (const NightFile& row : NightFiles()) {
    if (!row.stops_for_holder ||
        StagedNight.state(row.id) == NightStage::State::kUntouched) {
      continue;
    }
    IoStatus status =
        CheckHolders(row.Path(UtilityConfig.LogDirectory), nullptr);
    if (!status.ok()) return status;
  }
  return OkStatus();
}

void ForgetStagedFiles() {
  StagedNight.Reset();
  SectorFileStage.Reset();
  PortFileStage.Reset();
}

RunPhase PhaseAfter(CommitOutcome outcome) {
  switch (outcome) {
    case CommitOutcome::kNotMade:
      return RunPhase::kNight;
    case CommitOutcome::kMade:
      return RunPhase::kCommitted;
    case CommitOutcome::kTakenBack:
      return RunPhase::kTakenBack;
    case CommitOutcome::kLeftToFinish:
      return RunPhase::kLeftToFinish;
    case CommitOutcome::kLeftToTakeBack:
      return RunPhase::kLeftToTakeBack;
  }
  return RunPhase::kNight;
}

// The names of `files` in words: "A", "A and B", "A, B and C".
std::string Listed(const std::vector<std::string>& files) {
  std::string text;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) text += i + 1 == files.size() ? " and " : ", ";
    text += files[i];
  }
  return text;
}

IoStatus NothingToDo(const char* what, const char* detail) {
  IoStatus none = ErrorStatus(dos_error::kNoMoreFiles, what, "the last night");
  none.detail = detail;
  return none;
}

}  // namespace

std::vector<std::string> NightTargets() {
  std::vector<std::string> targets;
  for (const NightFile& row : NightFiles()) {
    if (row.written(UtilityConfig)) {
      targets.push_back(row.Path(UtilityConfig.LogDirectory));
    }
  }
  return targets;
}

IoStatus CheckNightTargets(std::vector<UnseenHolders>* unseen) {
  for (const NightFile& row : NightFiles()) {
    const std::string path = row.Path(UtilityConfig.LogDirectory);
    // No file of the night is a link, whether this night writes it or not
    // (an undo puts the game files back): its file lies outside the game.
    IoStatus linked = RefuseSymbolicLink(path, "use");
    if (!linked.ok()) return linked;
    if (!row.written(UtilityConfig)) continue;
    IoStatus status = CheckReplaceable(path);
    if (status.ok() && row.change == Change::kAppend && FileNameExists(path)) {
      File log;
      status = log.Open(path, OpenMode::kReadWrite);
      if (status.ok()) status = log.Close();
    }
    if (status.ok() && row.stops_for_holder) {
      status = CheckHolders(path, unseen);
    }
    if (!status.ok()) return status;
  }
  // The undo set that the night's own replaces, and whatever a stop left of
  // an earlier one: known to be removable (and no links) before the night
  // begins.
  for (const char* folder : {kUndoFolderName, kOldUndoFolderName,
                             kOldCommitFolderName, kNewCommitFolderName}) {
    IoStatus status = CheckRemovable(folder);
    if (!status.ok()) return status;
  }
  return RefuseSymbolicLink(kCommitFolderName, "use");
}

IoStatus CheckRoomForNight() {
  // The need of each folder, and folders whose file systems report the
  // same free room taken as one.
  std::map<std::string, std::uint64_t> need;
  for (const NightFile& row : NightFiles()) {
    if (!Written(row) || row.change == Change::kDumpTool) continue;
    need[FolderOf(row.Path(UtilityConfig.LogDirectory))] += NewSize(row);
  }
  need[""] += kRoomForTheRecord;
  std::map<std::uint64_t, std::pair<std::string, std::uint64_t>> by_room;
  for (const auto& [folder, bytes] : need) {
    std::uint64_t free = 0;
    IoStatus status = FreeSpaceOf(folder, &free);
    if (!status.ok()) return status;
    auto& entry = by_room[free];
    if (entry.first.empty()) entry.first = folder.empty() ? "." : folder;
    entry.second += bytes;
  }
  for (const auto& [free, place] : by_room) {
    if (place.second <= free) continue;
    IoStatus full = ErrorStatus(
        dos_error::kWriteFailed, "make room for the night in",
        place.first + " (needs " + std::to_string(place.second / 1024 + 1) +
            " KB, " + std::to_string(free / 1024) + " KB free)");
    full.detail = "";
    return full;
  }
  return OkStatus();
}

IoStatus CommitNight() {
  // The game may have been started while the night ran; its writes would
  // go to the old files that the commit moves aside. Asked before the
  // commit gives the game files their second names in the undo set: older
  // Linux kernels count every name of a file as one of its holders.
  IoStatus status = CheckChangedFilesNotHeld();
  if (status.ok()) status = CheckRoomForNight();
  CommitMaker commit;
  if (status.ok()) status = commit.Begin();
  for (const NightFile& row : NightFiles()) {
    if (status.ok()) status = AddToCommit(row, &commit);
  }
  if (!status.ok()) return status;
  commit.set_note(SysopLog.name());
  commit.set_end(CommitRecord::End::kUndoSet);
  CommitOutcome outcome = CommitOutcome::kNotMade;
  status = commit.Make(kRenameRetry, &outcome);
  RunState.phase = PhaseAfter(outcome);
  if (!status.ok()) return status;
  // Everything staged is on the disk now; what follows starts afresh.
  ForgetStagedFiles();
  return OkStatus();
}

void ResetGameData() {
  GameSettings = GameSettingsRecord{};
  SectorMap.Release();
  CandidateSectors.Clear();
  ForgetStagedFiles();
}

bool SomethingToRecover() {
  return CommitLeftovers(Temporaries(ConfiguredLogDirectory()));
}

IoStatus RecoverUnfinishedNight(RecoveryResult* result) {
  *result = RecoveryResult{};
  const std::string log_directory = ConfiguredLogDirectory();
  const std::string sysop_log = log_directory + kSysopLogName;
  CommitRecoveryReport report;
  IoStatus status =
      RecoverCommit(Temporaries(log_directory), FilesOfTheGame(log_directory),
                    kRenameRetry, &report);
  const std::string log =
      report.record.note.empty() ? sysop_log : report.record.note;
  const bool undo = report.record.end == CommitRecord::End::kNoUndoSet;
  switch (report.what) {
    case CommitRecovery::kNothing:
      break;
    case CommitRecovery::kFinished:
      result->what = Recovery::kFinished;
      if (!report.changes_made) break;
      Report(log, undo ? "VEXORED: finished an undo that was stopped during "
                         "its commit; the game's files are as before the "
                         "night it undid"
                       : "VEXORED: finished the commit of a night that was "
                         "stopped during it; the game has all of that "
                         "night's changes");
      break;
    case CommitRecovery::kTakenBack:
      result->what = Recovery::kTakenBack;
      Report(log, undo ? "VEXORED: took back an undo whose commit could not "
                         "finish; the game is as it was before the undo"
                       : "VEXORED: took back a night whose commit could not "
                         "finish; the game is as it was before that night");
      break;
    case CommitRecovery::kDropped:
      result->what = Recovery::kDropped;
      result->files = report.check.lost;
      Report(log, "VEXORED: dropped a commit whose new " +
                      Listed(report.check.lost) +
                      (report.check.lost.size() == 1 ? " was" : " were") +
                      " missing or damaged; the game is as it was before it");
      break;
    case CommitRecovery::kCleared: {
      result->what = Recovery::kCleared;
      bool of_a_night = false;
      for (const std::string& name : report.check.lost) {
        of_a_night = of_a_night || IsDurableTemporary(name, log_directory);
      }
      // Work files alone may be left by a night that was committed: their
      // renames are not waited for.
      if (of_a_night) {
        Report(sysop_log,
               "VEXORED: removed what a night stopped before its commit left "
               "behind; the game is as it was before that night");
      }
      break;
    }
    case CommitRecovery::kStuck:
      result->what = Recovery::kStuck;
      result->files = report.check.changed;
      if (result->files.empty()) result->files = report.check.lost;
      if (result->files.empty()) result->files = report.check.kept_bad;
      break;
  }
  return status;
}

std::vector<std::string> StuckCommitAdvice(const RecoveryResult& result) {
  return {
      "VEXORED: an earlier commit was stopped, and " + Listed(result.files) +
          (result.files.size() == 1 ? " is" : " are") +
          " no longer as it left them; nothing was changed now",
      "VEXORED: VEXORED --undo puts the game back as it was before that night "
      "(what changed since in those files is lost);",
      "VEXORED: VEXORED --discard keeps the game's files as they are now and "
      "removes the commit",
  };
}

IoStatus UndoLastNight(bool force) {
  if (FileNameExists(kCommitFolderName)) {
    CommitCheck check;
    IoStatus status = TakeBackCommit(FilesOfTheGame(UtilityConfig.LogDirectory),
                                     kRenameRetry, force, &check);
    if (!status.ok()) return status;
    const std::string line =
        "VEXORED UNDO: the game put back as it was before the night whose "
        "commit was stopped";
    Report(SysopLogName(), line);
    return OkStatus();
  }
  if (!IsDirectory(kUndoFolderName)) {
    return NothingToDo("undo", "no VEXUNDO folder: there is no night to undo");
  }
  const std::string list = InFolder(kUndoFolderName, kCommitListName);
  if (!FileNameExists(list)) {
    IoStatus old = ErrorStatus(dos_error::kDataError, "undo",
                               ResolveFileName(kUndoFolderName));
    old.detail = FileNameExists(InFolder(kUndoFolderName, "UNDO.LST"))
                     ? "an undo set of an earlier version, which cannot be "
                       "checked; nothing was put back"
                     : "the undo set has no COMMIT.LST; nothing was put back";
    return old;
  }
  CommitRecord night;
  IoStatus status = ReadRecordOfTheGame(
      list, FilesOfTheGame(UtilityConfig.LogDirectory), &night);
  if (!status.ok()) return status;

  // Every kept file whole, and every file as the night left it (or the
  // sysop's word that what changed since may go), before anything is done.
  std::vector<const CommitStep*> steps;
  std::vector<std::string> changed;
  for (const NightFile& row : NightFiles()) {
    if (!row.kept_for_undo) continue;
    for (const CommitStep& step : night.steps) {
      if (step.kind != CommitStep::Kind::kReplace &&
          step.kind != CommitStep::Kind::kDelete) {
        continue;
      }
      if (!SameIgnoringCase(step.target, ResolveFileName(row.Path("")))) {
        continue;
      }
      if (step.before.exists) {
        FileState kept;
        if (!step.kept.empty()) {
          status = StateOfFile(InFolder(kUndoFolderName, step.kept), &kept);
          if (!status.ok()) return status;
        }
        if (kept != step.before) {
          IoStatus damaged =
              ErrorStatus(dos_error::kDataError, "undo",
                          InFolder(kUndoFolderName,
                                   step.kept.empty() ? row.name : step.kept));
          damaged.detail =
              "the undo set's copy is missing or damaged; nothing was put back";
          return damaged;
        }
      }
      FileState now;
      status = StateOfFile(step.target, &now);
      if (!status.ok()) return status;
      const FileState& left = step.kind == CommitStep::Kind::kReplace
                                  ? step.after
                                  : FileState::Missing();
      if (now != left) changed.push_back(step.target);
      status = CheckReplaceable(step.target);
      // A game being played would write on into the file put aside.
      if (status.ok()) status = CheckHolders(step.target, nullptr);
      if (!status.ok()) return status;
      steps.push_back(&step);
    }
  }
  if (!changed.empty() && !force) {
    IoStatus refused =
        ErrorStatus(dos_error::kDataError, "undo", Listed(changed));
    refused.detail =
        "changed since the night; their changes would be lost (VEXORED "
        "--undo --force undoes anyway)";
    return refused;
  }

  CommitMaker commit;
  status = commit.Begin();
  std::string restored;
  for (const CommitStep* step : steps) {
    if (!status.ok()) break;
    status = step->before.exists
                 ? commit.ReplaceWith(step->target,
                                      InFolder(kUndoFolderName, step->kept),
                                      step->before)
                 : commit.Delete(step->target, true);
    restored += (restored.empty() ? "" : ", ") + step->target;
  }
  const std::string line = "VEXORED UNDO: " + restored +
                           " put back as they were before the last night";
  if (status.ok() && FileNameExists(SysopLogName())) {
    status = commit.Append(SysopLogName(), line + "\r\n");
  }
  // The history's entry goes with the undo when VEXORED.LOG is there, and
  // is begun after it when not.
  std::vector<std::string> history_details = {"put back: " + restored};
  if (!changed.empty()) {
    history_details.push_back("forced: changed since the night: " +
                              Listed(changed));
  }
  const std::string history_header = "undo of the last night";
  const bool history_there = FileNameExists(HistoryLogName());
  if (status.ok() && history_there) {
    std::string text;
    for (const std::string& history_line :
         HistoryLines(LocalTimeText(), history_header, history_details)) {
      text += history_line + "\r\n";
    }
    status = commit.Append(HistoryLogName(), text);
  }
  if (!status.ok()) return status;
  commit.set_note(SysopLogName());
  commit.set_end(CommitRecord::End::kNoUndoSet);
  CommitOutcome outcome = CommitOutcome::kNotMade;
  status = commit.Make(kRenameRetry, &outcome);
  if (!status.ok()) return status;
  if (!history_there) {
    AppendHistory(UtilityConfig.LogDirectory, history_header, history_details);
  }
  RunConsole().Say(line);
  return OkStatus();
}

IoStatus DiscardUnfinishedNight() {
  bool found = false;
  IoStatus status =
      DiscardCommit(Temporaries(UtilityConfig.LogDirectory),
                    FilesOfTheGame(UtilityConfig.LogDirectory), &found);
  if (!status.ok()) return status;
  if (!found) {
    return NothingToDo("discard",
                       "no VEXORED.CMT: there is no stopped commit to discard");
  }
  Report(SysopLogName(),
         "VEXORED: discarded the commit of a stopped night; the game's files "
         "are kept as they are");
  return OkStatus();
}

std::string ConfiguredLogFolder() { return ConfiguredLogDirectory(); }

std::vector<std::string> FilesOfTheGame(const std::string& log_directory) {
  std::vector<std::string> names = Temporaries(log_directory);
  for (const NightFile& row : NightFiles()) {
    names.push_back(row.Path(log_directory));
  }
  return names;
}

IoStatus ExamineUnfinishedNight(CommitRecoveryReport* report) {
  return ExamineCommit(FilesOfTheGame(ConfiguredLogDirectory()), report);
}
