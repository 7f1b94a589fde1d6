// The night's commit, the recovery at every start and the undo of the last
// night.
#include "gamedata/night.h"

#include <functional>
#include <memory>
#include <utility>

#include "run/config.h"
#include "run/logs.h"
#include "run/run_state.h"
#include "gamedata/port_file.h"
#include "gamedata/sector_file.h"
#include "gamedata/settings.h"
#include "gamedata/worm_hole_file.h"
#include "platform/commit.h"
#include "platform/console.h"
#include "platform/dos_text.h"

namespace {

constexpr const char* kTempSuffix = ".$$$";

// The game files that a commit keeps in the undo set when it replaces them,
// and that an undo puts back.
const char* const kUndoFiles[] = {kGameSettingsFileName, kSectorFileName,
                                  kPortFileName, kWormHoleFileName};

std::string InFolder(const std::string& folder, const std::string& name) {
  return folder + "/" + name;
}

// The files of a commit being prepared, each complete under its temporary
// name, and what its record will say of them.
class PreparedCommit {
 public:
  using Writer = std::function<IoStatus(ReplacementFile&)>;

  // Builds the new version of `target` with `write`. A game file goes to
  // the disk and is renamed over the old one; a work file (kSystem), which
  // the game never reads, is handed whole to the system and takes the old
  // one's place after it is deleted.
  IoStatus Replace(const std::string& target, const Writer& write,
                   Durability durability) {
    auto file = std::make_unique<ReplacementFile>();
    IoStatus status = file->Create(target);
    if (status.ok()) status = write(*file);
    if (status.ok()) status = file->Prepare(durability);
    if (!status.ok()) return status;
    Add(*file, durability);
    files_.push_back(std::move(file));
    return OkStatus();
  }
  IoStatus ReplaceWithBytes(const std::string& target,
                            const std::vector<std::uint8_t>& bytes,
                            Durability durability) {
    return Replace(
        target,
        [&bytes](ReplacementFile& file) {
          return file.Write(bytes.data(), bytes.size());
        },
        durability);
  }
  // A new work file that was built elsewhere and is prepared under its
  // name.
  void AddPrepared(ReplacementFile* file) {
    Add(*file, Durability::kSystem);
    kept_elsewhere_.push_back(file);
  }
  void Delete(const std::string& name) { deletes_.push_back(name); }

  const std::vector<std::pair<std::string, std::string>>& replaces() const {
    return replaces_;
  }
  const std::vector<std::pair<std::string, std::string>>& moves() const {
    return moves_;
  }
  const std::vector<std::string>& deletes() const { return deletes_; }

  // Once the record is on the disk the temporary files are its own: they
  // stay whatever happens to this process.
  void Keep() {
    for (auto& file : files_) file->Keep();
    for (ReplacementFile* file : kept_elsewhere_) file->Keep();
  }

 private:
  std::vector<std::unique_ptr<ReplacementFile>> files_;
  std::vector<ReplacementFile*> kept_elsewhere_;
  void Add(const ReplacementFile& file, Durability durability) {
    (durability == Durability::kDisk ? replaces_ : moves_)
        .emplace_back(file.temp_name(), file.target());
  }

  std::vector<std::pair<std::string, std::string>> replaces_;
  std::vector<std::pair<std::string, std::string>> moves_;
  std::vector<std::string> deletes_;
};

// Writes every file the night staged under its temporary name. The game
// files and KELVEXOR.DAT go to the disk; the work files, which the game
// never reads, are handed whole to the system.
IoStatus PrepareNightFiles(PreparedCommit* commit) {
  IoStatus status;
  if (GameSettingsFile.staged()) {
    status = commit->ReplaceWithBytes(
        kGameSettingsFileName, GameSettingsFile.bytes(), Durability::kDisk);
    if (!status.ok()) return status;
  }
  if (SectorFileStage.rewritten()) {
    status = commit->Replace(
        kSectorFileName,
        [](ReplacementFile& file) { return SectorFileStage.WriteNewFile(file); },
        Durability::kDisk);
    if (!status.ok()) return status;
  }
  if (PortFileStage.changed) {
    status = commit->ReplaceWithBytes(kPortFileName, PortFileStage.bytes,
                                      Durability::kDisk);
    if (!status.ok()) return status;
  }
  if (WormHoleFile.staged()) {
    status = commit->ReplaceWithBytes(kWormHoleFileName, WormHoleFile.bytes(),
                                      Durability::kDisk);
    if (!status.ok()) return status;
  }
  if (SectorFileStage.has_backup()) {
    status = commit->Replace(
        kSectorTempName,
        [](ReplacementFile& file) { return SectorFileStage.WriteBackup(file); },
        Durability::kSystem);
    if (!status.ok()) return status;
  }
  if (SectorFileStage.has_sector_copy()) {
    ReplacementFile& copy = SectorFileStage.sector_copy();
    status = copy.Prepare(Durability::kSystem);
    if (!status.ok()) return status;
    commit->AddPrepared(&copy);
  }
  switch (PortFileStage.new_port_file) {
    case StagedPortFile::WorkFile::kUntouched:
      break;
    case StagedPortFile::WorkFile::kEmpty:
      status = commit->ReplaceWithBytes(kNewPortFileName, {},
                                        Durability::kSystem);
      break;
    case StagedPortFile::WorkFile::kGone:
      commit->Delete(ResolveFileName(kNewPortFileName));
      break;
  }
  return status;
}

// VEXUNDO.NEW: a further name (a hard link, else a copy on the disk) for
// each game file in `replaced` as it is now, and the list UNDO.LST naming
// each with its length, or "-" for one that is not there (an undo deletes
// it). The list is written last and put on the disk with the folder, so a
// set with a list is whole.
IoStatus PrepareUndoSet(const std::vector<std::string>& replaced) {
  IoStatus status = RemoveDirectoryTree(kNewUndoFolderName);
  if (status.ok()) status = MakeDirectory(kNewUndoFolderName);
  if (!status.ok()) return status;
  std::string list;
  for (const std::string& name : replaced) {
    if (!FileNameExists(name)) {
      list += name + " -\r\n";
      continue;
    }
    std::uint64_t size = 0;
    status = FileSizeOf(name, &size);
    if (status.ok()) {
      status = LinkOrCopyFile(name, InFolder(kNewUndoFolderName, name));
    }
    if (!status.ok()) return status;
    list += name + " " + std::to_string(size) + "\r\n";
  }
  File file;
  status = file.Open(InFolder(kNewUndoFolderName, kUndoListName),
                     OpenMode::kCreate);
  if (status.ok()) status = file.Write(list.data(), list.size());
  if (status.ok()) status = file.Sync();
  if (status.ok()) status = file.Close();
  if (status.ok()) status = SyncDirectory(kNewUndoFolderName);
  return status;
}

// Puts `record` on the disk, makes its changes and removes it. Before the
// record is written a failure changes nothing; after it, the record stays
// for the next start (RunState says which, for the stop's words).
IoStatus WriteAndApply(const CommitRecord& record, PreparedCommit* commit) {
  IoStatus status = record.Write(kCommitRecordName);
  if (!status.ok()) return status;
  commit->Keep();
  RunState.phase = RunPhase::kCommitting;
  status = record.Apply(kRenameRetry);
  if (!status.ok()) return status;
  status = DeleteFile(kCommitRecordName);
  if (!status.ok()) return status;
  RunState.phase = RunPhase::kCommitted;
  return OkStatus();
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

// The temporary files and folders a stopped night may leave.
std::vector<std::string> LeftoverNames(const std::string& log_directory) {
  std::vector<std::string> names;
  for (const char* name :
       {kGameSettingsFileName, kSectorFileName, kPortFileName,
        kWormHoleFileName, kSectorTempName, kNewPortFileName,
        kCommitRecordName}) {
    names.push_back(std::string(name) + kTempSuffix);
  }
  names.push_back(log_directory + kSectorFileName + kTempSuffix);
  names.push_back(kNewUndoFolderName);
  return names;
}

void ForgetStagedFiles() {
  GameSettingsFile.Reset();
  SectorFileStage.Reset();
  PortFileStage.Reset();
  WormHoleFile.Reset();
}

// One line on the console and, when the log is known, in the sysop log.
void Report(const std::string& sysop_log, const std::string& line) {
  RunConsole().WriteLine(line);
  if (!sysop_log.empty()) IgnoreError(AppendLine(sysop_log, line));
}

}  // namespace

std::vector<std::string> NightTargets() {
  const UtilityConfigRecord& c = UtilityConfig;
  const bool ports =
      c.SpaceLanesChange && (c.MoveFirstSpecialPort || c.MoveOtherSpecialPorts);
  std::vector<std::string> targets = {kGameSettingsFileName, kWormHoleFileName,
                                      kCommitRecordName};
  if (c.WanderingWormHole || c.AlienAdvance || c.SpaceLanesChange) {
    targets.push_back(kSectorFileName);
  }
  if (c.WanderingWormHole || c.AlienAdvance || ports) {
    targets.push_back(kSectorTempName);
  }
  if (c.SpaceLanesChange) targets.push_back(SectorCopyName());
  if (ports) {
    targets.push_back(kPortFileName);
    targets.push_back(kNewPortFileName);
  }
  return targets;
}

IoStatus CheckNightTargets() {
  for (const std::string& target : NightTargets()) {
    IoStatus status = CheckReplaceable(target);
    if (!status.ok()) return status;
  }
  return OkStatus();
}

IoStatus CommitNight() {
  PreparedCommit commit;
  IoStatus status = PrepareNightFiles(&commit);
  if (!status.ok()) return status;

  CommitRecord record;
  record.note = SysopLog.name();
  std::vector<std::string> replaced;
  for (const char* name : kUndoFiles) {
    for (const auto& [temp, target] : commit.replaces()) {
      if (SameIgnoringCase(target, ResolveFileName(name))) {
        replaced.push_back(name);
      }
    }
  }
  if (!replaced.empty()) {
    status = PrepareUndoSet(replaced);
    if (!status.ok()) {
      IgnoreError(RemoveDirectoryTree(kNewUndoFolderName));
      return status;
    }
    record.AddInstallFolder(kNewUndoFolderName, kUndoFolderName);
  }
  for (const auto& [temp, target] : commit.replaces()) {
    record.AddReplace(temp, target);
  }
  for (const auto& [temp, target] : commit.moves()) record.AddMove(temp, target);
  for (const std::string& name : commit.deletes()) record.AddDelete(name);
  status = record.AddAppend(SysopLog.name(), SysopLog.staged());
  if (status.ok()) status = record.AddAppend(UserLog.name(), UserLog.staged());

  // Every target is known to be replaceable before the first rename, so
  // that the commit never stops half done for a reason it could have seen.
  for (const auto* list : {&commit.replaces(), &commit.moves()}) {
    for (const auto& [temp, target] : *list) {
      if (status.ok()) status = CheckReplaceable(target);
    }
  }
  if (!status.ok()) {
    IgnoreError(RemoveDirectoryTree(kNewUndoFolderName));
    return status;
  }
  status = WriteAndApply(record, &commit);
  if (!status.ok()) {
    if (RunState.phase != RunPhase::kCommitting) {
      IgnoreError(RemoveDirectoryTree(kNewUndoFolderName));
    }
    return status;
  }
  // Everything staged is on the disk now; what follows starts afresh.
  ForgetStagedFiles();
  SysopLog.ClearStaged();
  UserLog.ClearStaged();
  return OkStatus();
}

void ResetGameData() {
  GameSettings = GameSettingsRecord{};
  SectorMap.Release();
  CandidateSectors.Clear();
  ForgetStagedFiles();
}

bool SomethingToRecover() {
  if (FileNameExists(kCommitRecordName)) return true;
  for (const std::string& name : LeftoverNames(ConfiguredLogDirectory())) {
    if (FileNameExists(name)) return true;
  }
  return false;
}

IoStatus RecoverUnfinishedNight(Recovery* recovery) {
  *recovery = Recovery::kNothing;
  CommitRecord record;
  bool found = false;
  IoStatus status = CommitRecord::Read(kCommitRecordName, &record, &found);
  if (!status.ok()) return status;
  if (found) {
    RunState.phase = RunPhase::kCommitting;
    status = record.Apply(kRenameRetry);
    if (status.ok()) status = DeleteFile(kCommitRecordName);
    if (!status.ok()) return status;
    RunState.phase = RunPhase::kStartUp;
    *recovery = Recovery::kFinished;
    Report(record.note,
           "VEXORED: finished the commit of a night that was stopped during "
           "it; the game has all of that night's changes");
    return OkStatus();
  }
  const std::string log_directory = ConfiguredLogDirectory();
  bool removed = false;
  for (const std::string& name : LeftoverNames(log_directory)) {
    if (!FileNameExists(name)) continue;
    status = IsDirectory(name) ? RemoveDirectoryTree(name) : DeleteFile(name);
    if (!status.ok()) return status;
    removed = true;
  }
  if (!removed) return OkStatus();
  *recovery = Recovery::kCleared;
  const std::string sysop_log = log_directory + kSysopLogName;
  Report(FileNameExists(sysop_log) ? sysop_log : "",
         "VEXORED: removed what a night stopped before its commit left "
         "behind; the game is as it was before that night");
  return OkStatus();
}

IoStatus UndoLastNight() {
  const std::string list_name = InFolder(kUndoFolderName, kUndoListName);
  if (!IsDirectory(kUndoFolderName) || !FileNameExists(list_name)) {
    IoStatus none =
        ErrorStatus(dos_error::kNoMoreFiles, "undo", "the last night");
    none.detail = "no VEXUNDO folder with UNDO.LST: there is no night to undo";
    return none;
  }
  DosTextReader list;
  IoStatus status = list.Open(list_name);
  if (!status.ok()) return status;

  // Each line names a game file and its length, or "-" for a file that was
  // not there before the night.
  PreparedCommit commit;
  CommitRecord record;
  std::string restored;
  std::vector<std::pair<std::string, std::string>> links;
  while (!list.AtEnd()) {
    const std::string line = list.ReadLine();
    if (line.empty()) continue;
    const std::size_t blank = line.rfind(' ');
    const std::string name = line.substr(0, blank);
    const std::string length =
        blank == std::string::npos ? "" : line.substr(blank + 1);
    bool known = false;
    for (const char* undo : kUndoFiles) known = known || name == undo;
    std::uint64_t size = 0;
    const std::string kept = InFolder(kUndoFolderName, name);
    if (known && length != "-") {
      known = FileSizeOf(kept, &size).ok() && std::to_string(size) == length;
    }
    if (!known) {
      IoStatus damaged = ErrorStatus(dos_error::kInvalidNumber, "undo", kept);
      damaged.detail = "the undo set does not match its list UNDO.LST";
      return damaged;
    }
    status = CheckReplaceable(name);
    if (!status.ok()) return status;
    restored += (restored.empty() ? "" : ", ") + name;
    if (length == "-") {
      record.AddDelete(ResolveFileName(name));
    } else {
      links.emplace_back(kept, ResolveFileName(name));
    }
  }
  for (const auto& [kept, target] : links) {
    const std::string temp = target + kTempSuffix;
    if (FileNameExists(temp)) status = DeleteFile(temp);
    if (status.ok()) status = LinkOrCopyFile(kept, temp);
    if (!status.ok()) return status;
    record.AddReplace(ResolveFileName(temp), target);
  }
  record.AddRemoveFolder(kUndoFolderName);
  record.note = SysopLogName();
  const std::string line =
      "VEXORED UNDO: " + restored +
      " put back as they were before the last night";
  if (FileNameExists(SysopLogName())) {
    status = record.AddAppend(SysopLogName(), line + "\r\n");
    if (!status.ok()) return status;
  }
  status = WriteAndApply(record, &commit);
  if (!status.ok()) return status;
  RunConsole().WriteLine(line);
  return OkStatus();
}
