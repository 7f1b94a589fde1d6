// The night's commit, the recovery at every start, the undo of the last
// night and the discard of a commit left for the sysop.
#include "gamedata/night.h"

#include <algorithm>
#include <map>
#include <utility>

#include "gamedata/night_state.h"
#include "gamedata/port_file.h"
#include "gamedata/sector_file.h"
#include "gamedata/settings.h"
#include "platform/commit_names.h"
#include "platform/console.h"
#include "platform/dos_text.h"
#include "platform/held_file.h"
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
  for (const std::string& name : ReleasedTemporaries()) {
    names.push_back(name);
  }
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
  for (const CommitName& own : CommitNames()) {
    if (own.before_commit && name == own.name) return true;
  }
  return false;
}

// One line on the console and, when the log is known and there, in the
// sysop log; dated, in the history beside it wherever its folder is (a
// first night has no sysop log yet).
void Report(const std::string& sysop_log, const std::string& line) {
  RunConsole().Say(line);
  if (sysop_log.empty()) return;
  if (FileNameExists(sysop_log)) IgnoreError(AppendLine(sysop_log, line));
  const std::string folder = FolderOf(sysop_log);
  if (folder.empty() || IsDirectory(folder)) {
    AppendHistory(folder, line.substr(line.find(' ') + 1));
  }
}

// A file of `bytes` in whole pages of the disk, as a file system gives
// room to one: a page at least.
std::uint64_t InPages(std::uint64_t bytes) {
  constexpr std::uint64_t kPage = 4096;
  return (std::max<std::uint64_t>(bytes, 1) + kPage - 1) / kPage * kPage;
}

// What one check of the room asks the disk, asked once for each file and
// folder: the sector file's size serves three rows, and every kept file
// asks of the same folder whether it keeps second names. The answers live
// for that one check, an estimate of the room at one moment.
class RoomLook {
 public:
  std::uint64_t SizeOfFile(const std::string& name) {
    const auto found = sizes_.find(name);
    if (found != sizes_.end()) return found->second;
    std::uint64_t size = 0;
    IgnoreError(FileSizeOf(name, &size));
    sizes_[name] = size;
    return size;
  }
  bool KeepsHardLinks(const std::string& folder) {
    const auto found = links_.find(folder);
    if (found != links_.end()) return found->second;
    return links_[folder] = ::KeepsHardLinks(folder);
  }

 private:
  std::map<std::string, std::uint64_t> sizes_;
  std::map<std::string, bool> links_;
};

// The room a night needs for `row`, in whole pages: at the commit, what it
// staged; before the night's steps, at least as much as any night can
// stage, so that the start's check (and --check's) never passes a night
// that the commit's own check then stops. `staged` is null before the
// night's steps.
std::uint64_t NewSize(const NightFile& row, const NightStage* staged,
                      RoomLook* look) {
  if (staged != nullptr) {
    switch (staged->state(row.id)) {
      case NightStage::State::kReplaced:
        return InPages(staged->Size(row.id));
      case NightStage::State::kAppended:
        // A page more than the lines, where the log's last page was not
        // full.
        return InPages(staged->Size(row.id)) + 4096;
      default:
        return 0;
    }
  }
  if (row.change == Change::kAppend) {
    // The night's lines are a few kilobytes; the players' bulletin is the
    // template filled in.
    std::uint64_t bound = 16 * 1024;
    if (row.id == NightFileId::kUserLog) {
      bound += 2 * look->SizeOfFile(kTemplateFileName);
    }
    return InPages(bound) + 4096;
  }
  // The work files are made from the game's files, each night anew.
  switch (row.id) {
    case NightFileId::kRecordList:
      // Written by the dump tool after the start's check: a line of a few
      // bytes for each port record, 140 bytes each.
      return InPages(
          std::max(look->SizeOfFile(row.Path(UtilityConfig.LogDirectory)),
                   look->SizeOfFile(kPortFileName) / 140 * 8));
    case NightFileId::kSectorBackup:
    case NightFileId::kSectorCopy:
      return InPages(look->SizeOfFile(kSectorFileName));
    case NightFileId::kNewPortFile:
      return InPages(look->SizeOfFile(kPortFileName));
    default:
      return InPages(look->SizeOfFile(row.Path(UtilityConfig.LogDirectory)));
  }
}

// The room the undo set needs for the file of `row` as it is now: none
// where the file system gives it a second name, a copy where it cannot.
std::uint64_t KeptSize(const NightFile& row, RoomLook* look) {
  const std::string path = row.Path(UtilityConfig.LogDirectory);
  if (!row.kept_for_undo() || look->KeepsHardLinks(FolderOf(path))) return 0;
  return InPages(look->SizeOfFile(path));
}

// The rows that this night writes, given the configuration and what it
// staged so far.
bool WrittenTonight(const NightFile& row, const NightStage* staged) {
  return row.WrittenOn(UtilityConfig) ||
         (staged != nullptr &&
          staged->state(row.id) != NightStage::State::kUntouched);
}

// Stages one row for the commit.
IoStatus AddToCommit(const NightStage& staged, const NightFile& row,
                     CommitMaker* commit) {
  const std::string path = row.Path(UtilityConfig.LogDirectory);
  const NightFileId id = row.id;
  auto write = [&staged, id](ReplacementFile& file) {
    return staged.Write(id, file);
  };
  switch (staged.state(id)) {
    case NightStage::State::kUntouched:
      return OkStatus();
    case NightStage::State::kReplaced: {
      // A file the night read whole is not read again, unless it was
      // written since: then the night's new file was made from an old one.
      const NightStage::ReadState* read = staged.read(id);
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
                             row.kept_for_undo(), write,
                             read != nullptr ? &read->state : nullptr);
    }
    case NightStage::State::kGone:
      return commit->Delete(path, row.kept_for_undo());
    case NightStage::State::kAppended:
      if (!staged.made_new(id)) {
        return commit->Append(path, staged.AppendedText(id));
      }
      // A log that the night makes is part of what it commits: a new file
      // like the others.
      return commit->Replace(
          path, Durability::kDisk, false, [&staged, id](ReplacementFile& file) {
            const std::string& text = staged.AppendedText(id);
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

// Holds every file that the commit changes and whose holder stops the
// night (see CommitMaker::Hold).
IoStatus HoldChangedFiles(const NightStage& staged, CommitMaker* commit) {
  for (const NightFile& row : NightFiles()) {
    if (!row.stops_for_holder() ||
        staged.state(row.id) == NightStage::State::kUntouched) {
      continue;
    }
    // The start said already what the system cannot tell of a holder.
    std::string cannot_hold;
    IoStatus status =
        commit->Hold(row.Path(UtilityConfig.LogDirectory), &cannot_hold);
    if (!status.ok()) return status;
  }
  return OkStatus();
}

void ForgetStagedFiles(Night& night) {
  night.StagedNight.Reset();
  night.SectorFileStage.Reset();
  night.PortFileStage.Reset();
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

IoStatus NothingToDo(const char* what, const std::string& detail) {
  IoStatus none = ErrorStatus(dos_error::kNoMoreFiles, what, "the last night");
  none.detail = detail;
  return none;
}

}  // namespace

std::vector<std::string> NightTargets() {
  std::vector<std::string> targets;
  for (const NightFile& row : NightFiles()) {
    if (row.WrittenOn(UtilityConfig)) {
      targets.push_back(row.Path(UtilityConfig.LogDirectory));
    }
  }
  return targets;
}

IoStatus CheckNightTargets(std::vector<UnseenHolders>* unseen) {
  // Each game file's lease is taken and given up in turn.
  const LeaseSignalQuiet quiet;
  for (const NightFile& row : NightFiles()) {
    const std::string path = row.Path(UtilityConfig.LogDirectory);
    // No file of the night is a link, whether this night writes it or not
    // (an undo puts the game files back): its file lies outside the game.
    IoStatus linked = RefuseSymbolicLink(path, "use");
    if (!linked.ok()) return linked;
    if (!row.WrittenOn(UtilityConfig)) continue;
    IoStatus status = CheckReplaceable(path);
    if (status.ok() && row.change == Change::kAppend && FileNameExists(path)) {
      File log;
      status = log.Open(path, OpenMode::kReadWrite);
      if (status.ok()) status = log.Close();
    }
    if (status.ok() && row.stops_for_holder()) {
      status = CheckHolders(path, unseen);
    }
    // A program that holds one of VEXORED's own files stops no night: the
    // commit leaves that file as it is (see CommitNight).
    if (!row.stops_for_holder() &&
        status.number == dos_error::kSharingViolation) {
      continue;
    }
    if (!status.ok()) return status;
  }
  // The undo set that the night's own replaces, and whatever a stop left of
  // an earlier one: known to be removable (and no links) before the night
  // begins.
  for (const std::string& folder :
       CommitNamesWhere(&CommitName::removed_by_night)) {
    IoStatus status = CheckRemovable(folder);
    if (!status.ok()) return status;
  }
  return RefuseSymbolicLink(kCommitFolderName, "use");
}

IoStatus CheckRoomForNight(const NightStage* at_commit) {
  // The need of each folder, and folders whose file systems report the
  // same free room taken as one.
  std::map<std::string, std::uint64_t> need;
  RoomLook look;
  for (const NightFile& row : NightFiles()) {
    if (!WrittenTonight(row, at_commit)) continue;
    need[FolderOf(row.Path(UtilityConfig.LogDirectory))] +=
        NewSize(row, at_commit, &look);
    need[""] += KeptSize(row, &look);
  }
  // The room that the run's error log and its lock keep for a stop's
  // lines, once the run has them (--check counts it before the night).
  need[""] += kRoomForTheRecord +
              RoomToReserve(kErrorLogName, kErrorLogReserve) +
              RoomToReserve(kLockFileName, kErrorLogReserve);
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

IoStatus CommitNight(Night& night) {
  IoStatus status = CheckRoomForNight(&night.StagedNight);
  CommitMaker commit;
  // The game may have been started while the night ran; its writes would
  // go to the old files that the commit moves aside. Held from before the
  // commit gives them their second names in the undo set (older Linux
  // kernels count every name of a file as one of its holders) to their
  // last rename.
  if (status.ok()) status = HoldChangedFiles(night.StagedNight, &commit);
  // Where a program that holds VEXORED.LOG would stop its append (Windows),
  // the history is held too, and left out while another program reads it.
  bool history_held_elsewhere = false;
  const NightFile& history = NightFileOf(NightFileId::kHistory);
  if (status.ok() && HoldersStopRenames() &&
      night.StagedNight.state(history.id) == NightStage::State::kAppended) {
    std::string cannot_hold;
    const IoStatus held =
        commit.Hold(history.Path(UtilityConfig.LogDirectory), &cannot_hold);
    history_held_elsewhere = held.number == dos_error::kSharingViolation;
    if (!history_held_elsewhere) status = held;
  }
  if (status.ok()) status = commit.Begin();
  for (const NightFile& row : NightFiles()) {
    if (history_held_elsewhere && row.id == history.id) continue;
    if (status.ok()) status = AddToCommit(night.StagedNight, row, &commit);
  }
  if (!status.ok()) return status;
  commit.set_note(night.SysopLog.name());
  commit.set_end(CommitRecord::End::kUndoSet);
  CommitOutcome outcome = CommitOutcome::kNotMade;
  status = commit.Make(kRenameRetry, &outcome);
  night.RunState.phase = PhaseAfter(outcome);
  if (!status.ok()) return status;
  // Everything staged is on the disk now; what follows starts afresh.
  ForgetStagedFiles(night);
  std::vector<std::string> left = commit.work_files_left();
  if (history_held_elsewhere) {
    left.push_back(history.Path(UtilityConfig.LogDirectory));
  }
  for (const std::string& file : left) {
    const std::string line = "VEXORED WARNING :" + ResolveFileName(file) +
                             " is in use by another program; it was not "
                             "written tonight";
    RunConsole().Say(line);
    IgnoreError(AppendLine(kErrorLogName, line));
  }
  if (!commit.written_to_kept().empty()) {
    IoStatus aside = ErrorStatus(dos_error::kWritesInUndoSet,
                                 "keep in the game what another program "
                                 "wrote to",
                                 Listed(commit.written_to_kept()));
    aside.detail =
        std::string(
            "it opened the old file during the commit: its writes went "
            "to the copy in ") +
        kUndoFolderName;
    return aside;
  }
  return OkStatus();
}

void ResetGameData() {
  GameSettings = GameSettingsRecord{};
  SectorMap.Release();
  CandidateSectors.Clear();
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

namespace {

// An undo of a commit that a start could not finish: the game as before
// that night.
IoStatus TakeBackStoppedCommit(bool force) {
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

// The record of the last night in the undo set, refused when there is no
// set (18) or it is not whole (23, 106).
IoStatus ReadUndoSet(CommitRecord* night) {
  if (!IsDirectory(kUndoFolderName)) {
    return NothingToDo("undo", std::string("no ") + kUndoFolderName +
                                   " folder: there is no night to undo");
  }
  const std::string list = InFolder(kUndoFolderName, kCommitListName);
  if (!FileNameExists(list)) {
    IoStatus old = ErrorStatus(dos_error::kDataError, "undo",
                               ResolveFileName(kUndoFolderName));
    old.detail =
        FileNameExists(InFolder(kUndoFolderName, kReleasedUndoListName))
            ? "an undo set of an earlier version, which cannot be "
              "checked; nothing was put back"
            : std::string("the undo set has no ") + kCommitListName +
                  "; nothing was put back";
    return old;
  }
  return ReadRecordOfTheGame(list, FilesOfTheGame(UtilityConfig.LogDirectory),
                             night);
}

// The kept copies that another program wrote during the night's commit:
// what they hold now is the game as it was, with that program's writes.
std::vector<std::string> KeptCopiesWrittenByOthers() {
  std::vector<std::string> written;
  DosTextReader opened;
  if (opened.Open(InFolder(kUndoFolderName, kOpenedListName)).ok()) {
    while (!opened.AtEnd()) written.push_back(opened.ReadLine());
  }
  return written;
}

// What an undo puts back, and what it found of the files since the night.
struct UndoPlan {
  struct PutBack {
    const CommitStep* step;
    FileState state;  // what goes back, for the undo's own record
  };
  std::vector<PutBack> put_back;
  std::vector<std::string> changed;      // by the game since the night
  std::vector<std::string> with_writes;  // kept copies another program wrote
};

// Plans the put-back of one step of the night, whose record's states are
// of `kind`: its kept file whole (or written by another program during the
// commit), its target held and looked at.
IoStatus PlanStep(const NightFile& row, const CommitStep& step,
                  ChecksumKind kind,
                  const std::vector<std::string>& written_by_others,
                  CommitMaker* commit, UndoPlan* plan) {
  FileState kept = FileState::Missing();
  FileState going_back = FileState::Missing();
  if (step.before.exists) {
    if (!step.kept.empty()) {
      const std::string name = InFolder(kUndoFolderName, step.kept);
      IoStatus status = StateOfFile(name, &kept, kind);
      // The undo's own record holds the states that a record made now
      // holds: the kept file is read again for them when the night's
      // record is of an earlier version.
      going_back = kept;
      if (status.ok() && kind != ChecksumKind::kKeyed) {
        status = StateOfFile(name, &going_back);
      }
      if (!status.ok()) return status;
    }
    bool by_another = false;
    for (const std::string& name : written_by_others) {
      by_another = by_another || SameIgnoringCase(name, step.target);
    }
    const bool written = kept.exists && kept != step.before && by_another;
    if (written) plan->with_writes.push_back(step.target);
    if (kept != step.before && !written) {
      IoStatus damaged = ErrorStatus(
          dos_error::kDataError, "undo",
          InFolder(kUndoFolderName, step.kept.empty() ? row.name : step.kept));
      damaged.detail =
          "the undo set's copy is missing or damaged; nothing was put back";
      return damaged;
    }
  }
  IoStatus status = CheckReplaceable(step.target);
  // A game being played would write on into the file put aside: held from
  // here to its rename.
  std::string cannot_hold;
  if (status.ok()) status = commit->Hold(step.target, &cannot_hold);
  FileState now;
  if (status.ok()) status = commit->StateOf(step.target, &now, kind);
  if (!status.ok()) return status;
  const FileState& left = step.kind == CommitStep::Kind::kReplace
                              ? step.after
                              : FileState::Missing();
  if (now != left) plan->changed.push_back(step.target);
  plan->put_back.push_back({&step, going_back});
  return OkStatus();
}

// Every file the undo changes held, every kept file whole, and every file
// as the night left it, before anything is done.
IoStatus PlanUndo(const CommitRecord& night, CommitMaker* commit,
                  UndoPlan* plan) {
  const std::vector<std::string> written_by_others =
      KeptCopiesWrittenByOthers();
  for (const NightFile& row : NightFiles()) {
    if (!row.kept_for_undo()) continue;
    for (const CommitStep& step : night.steps) {
      if (step.kind != CommitStep::Kind::kReplace &&
          step.kind != CommitStep::Kind::kDelete) {
        continue;
      }
      if (!SameIgnoringCase(step.target, ResolveFileName(row.Path("")))) {
        continue;
      }
      IoStatus status = PlanStep(row, step, night.checksum_kind(),
                                 written_by_others, commit, plan);
      if (!status.ok()) return status;
    }
  }
  return OkStatus();
}

// The history's entry of an undo.
std::vector<std::string> UndoHistory(const UndoPlan& plan,
                                     const std::string& restored) {
  std::vector<std::string> details = {"put back: " + restored};
  if (!plan.with_writes.empty()) {
    details.push_back(
        "with what another program wrote during the night's commit: " +
        Listed(plan.with_writes));
  }
  if (!plan.changed.empty()) {
    details.push_back("forced: changed since the night: " +
                      Listed(plan.changed));
  }
  return details;
}

// The undo's own commit: the files put back, its line in the sysop log and
// its entry in the history, in one step.
IoStatus MakeUndo(const UndoPlan& plan, CommitMaker* commit) {
  std::string cannot_hold;
  IoStatus status = OkStatus();
  if (FileNameExists(SysopLogName())) {
    status = commit->Hold(SysopLogName(), &cannot_hold);
  }
  if (status.ok()) status = commit->Begin();
  std::string restored;
  for (const UndoPlan::PutBack& back : plan.put_back) {
    if (!status.ok()) break;
    const CommitStep* step = back.step;
    status = step->before.exists
                 ? commit->ReplaceWith(step->target,
                                       InFolder(kUndoFolderName, step->kept),
                                       back.state)
                 : commit->Delete(step->target, true);
    restored += (restored.empty() ? "" : ", ") + step->target;
  }
  std::string line = "VEXORED UNDO: " + restored +
                     " put back as they were before the last night";
  if (!plan.with_writes.empty()) {
    line += ", " + Listed(plan.with_writes) +
            " with what another program wrote to it during that night's "
            "commit";
  }
  if (status.ok() && FileNameExists(SysopLogName())) {
    status = commit->Append(SysopLogName(), line + "\r\n");
  }
  // The history's entry goes with the undo when VEXORED.LOG is there, and
  // is begun after it when not.
  const std::vector<std::string> history_details = UndoHistory(plan, restored);
  const std::string history_header = "undo of the last night";
  const bool history_there = FileNameExists(HistoryLogName());
  if (status.ok() && history_there) {
    std::string text;
    for (const std::string& history_line :
         HistoryLines(LocalTimeText(), history_header, history_details)) {
      text += history_line + "\r\n";
    }
    status = commit->Append(HistoryLogName(), text);
  }
  if (!status.ok()) return status;
  commit->set_note(SysopLogName());
  commit->set_end(CommitRecord::End::kNoUndoSet);
  CommitOutcome outcome = CommitOutcome::kNotMade;
  status = commit->Make(kRenameRetry, &outcome);
  if (!status.ok()) return status;
  if (!history_there) {
    AppendHistory(UtilityConfig.LogDirectory, history_header, history_details);
  }
  RunConsole().Say(line);
  return OkStatus();
}

}  // namespace

IoStatus UndoLastNight(bool force) {
  if (FileNameExists(kCommitFolderName)) return TakeBackStoppedCommit(force);
  CommitRecord night;
  IoStatus status = ReadUndoSet(&night);
  if (!status.ok()) return status;
  CommitMaker commit;
  UndoPlan plan;
  status = PlanUndo(night, &commit, &plan);
  if (!status.ok()) return status;
  if (!plan.changed.empty() && !force) {
    IoStatus refused =
        ErrorStatus(dos_error::kDataError, "undo", Listed(plan.changed));
    refused.detail =
        "changed since the night; their changes would be lost (VEXORED "
        "--undo --force undoes anyway)";
    return refused;
  }
  return MakeUndo(plan, &commit);
}

IoStatus DiscardUnfinishedNight() {
  bool found = false;
  IoStatus status =
      DiscardCommit(Temporaries(UtilityConfig.LogDirectory),
                    FilesOfTheGame(UtilityConfig.LogDirectory), &found);
  if (!status.ok()) return status;
  if (!found) {
    return NothingToDo("discard",
                       std::string("no ") + kCommitFolderName +
                           ": there is no stopped commit to discard");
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
