// The maker of a commit: the new files under their temporary names, the
// old ones kept in the prepared commit's folder, the holds on the game's files,
// the checks before the record, the record and the rename that makes the
// commit, then the changes, or their take-back when one fails.
#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "platform/commit_parts.h"
#include "platform/files_os.h"

namespace {

using Kind = CommitStep::Kind;

}  // namespace

CommitMaker::CommitMaker() {
  // The commit looks at the folders afresh: another program may have made
  // a game file in another case of its name since they were listed.
  ForgetFolderListings();
}

CommitMaker::~CommitMaker() {
  // Let go first: on Windows a second name of a file held open is not
  // removed until the file is closed, nor the folder that holds it.
  ReleaseHolds();
  Abandon();
}

void CommitMaker::Abandon() {
  if (!begun_) return;
  begun_ = false;
  for (auto& temp : temps_) temp->Abandon();
  for (const std::string& temp : linked_temps_)
    IgnoreError(DeleteIfThere(temp));
  IgnoreError(RemoveDirectoryTree(kNewCommitFolderName));
}

IoStatus CommitMaker::Begin() {
  if (FileNameExists(kCommitFolderName)) {
    IoStatus there = ErrorStatus(dos_error::kAccessDenied, "make",
                                 ResolveFileName(kCommitFolderName));
    there.detail = "a commit is there already";
    return there;
  }
  IoStatus status = RemoveDirectoryTree(kNewCommitFolderName);
  if (status.ok()) status = MakeDirectory(kNewCommitFolderName);
  if (!status.ok()) return status;
  begun_ = true;
  record_ = CommitRecord{};
  return OkStatus();
}

IoStatus CommitMaker::Hold(const std::string& name, std::string* cannot_hold) {
  cannot_hold->clear();
  const std::string target = ResolveFileName(name);
  if (!FileNameExists(target) || FindHeld(&held_, target) != nullptr) {
    return OkStatus();
  }
  auto file = std::make_unique<HeldFile>();
  IoStatus status = file->Hold(target, cannot_hold);
  if (!status.ok()) return status;
  held_.push_back(file.get());
  holds_.push_back({std::move(file), target, false});
  return OkStatus();
}

IoStatus CommitMaker::StateOf(const std::string& name, FileState* state,
                              ChecksumKind kind) {
  return StateThroughHolds(&held_, ResolveFileName(name), state, kind);
}

void CommitMaker::ReleaseHolds() {
  for (auto& hold : holds_) hold.file->Close();
  holds_.clear();
  held_.clear();
}

IoStatus CommitMaker::HoldNewFiles() {
  if (!HoldOutlastsRename()) return OkStatus();
  for (const CommitStep& step : record_.steps) {
    if (step.kind != Kind::kReplace ||
        FindHeld(&held_, step.target) == nullptr) {
      continue;
    }
    // Nothing else has the new file open; a hold that cannot be had
    // (another user's folder, no leases) only sees less.
    auto file = std::make_unique<HeldFile>();
    std::string cannot_hold;
    if (!file->Hold(step.name, &cannot_hold).ok() || !file->held()) continue;
    held_.push_back(file.get());
    holds_.push_back({std::move(file), step.target, true});
  }
  return OkStatus();
}

namespace {

IoStatus OpenedDuringCommit(const std::string& name) {
  IoStatus opened = ErrorStatus(dos_error::kSharingViolation, "replace", name);
  opened.detail = "another program opened it during the commit";
  return opened;
}

}  // namespace

IoStatus CommitMaker::FirstOpened(bool before_commit_point) {
  for (HoldEntry& hold : holds_) {
    if (hold.is_new || hold.file->Intact()) continue;
    // After the commit point the logs are only added to: a program that
    // opens one then waits, and writes after the night's lines.
    const bool appended = std::any_of(
        record_.steps.begin(), record_.steps.end(), [&](const CommitStep& s) {
          return s.kind == Kind::kAppend &&
                 SameIgnoringCase(s.target, hold.target);
        });
    if (before_commit_point || !appended)
      return OpenedDuringCommit(hold.target);
  }
  return OkStatus();
}

IoStatus CommitMaker::SettleOpenedFiles() {
  IoStatus old_opened = FirstOpened(false);
  if (old_opened.ok()) return OkStatus();
  const bool new_opened = std::any_of(
      holds_.begin(), holds_.end(),
      [](HoldEntry& hold) { return hold.is_new && !hold.file->Intact(); });
  // A program that opened an old file waits to write it; taken back, the
  // night puts that file in its place again, and the program's writes land
  // in the game's file. Unless another program opened a new file of the
  // night meanwhile: taken back, its writes would be lost, so the night
  // stays, and the writes to the old files are in the undo set's copies.
  if (!new_opened) return old_opened;
  for (HoldEntry& hold : holds_) {
    if (hold.is_new || hold.file->Intact()) continue;
    for (const CommitStep& step : record_.steps) {
      if (step.kind != Kind::kAppend && !step.kept.empty() &&
          SameIgnoringCase(step.target, hold.target)) {
        written_to_kept_.push_back(step.target);
      }
    }
  }
  std::string list;
  for (const std::string& target : written_to_kept_) {
    list += target + "\r\n";
  }
  File file;
  IoStatus status = file.Open(InCommit(kOpenedListName), OpenMode::kCreate);
  if (status.ok()) status = file.Write(list.data(), list.size());
  if (status.ok()) status = file.Sync();
  if (status.ok()) status = file.Close();
  // The list's name on the disk too before the holds go and the program
  // writes the kept copy: nothing flushes the commit's folder after this,
  // and an undo refuses a copy that differs from its record unless the
  // list names it.
  if (status.ok()) status = SyncDirectory(kCommitFolderName);
  return status;
}

IoStatus CommitMaker::Keep(const std::string& target, const FileState* before,
                           CommitStep* step) {
  if (!FileNameExists(target)) {
    step->before = FileState::Missing();
    return OkStatus();
  }
  step->kept = BaseName(target);
  for (int n = 2;
       FileNameExists(std::string(kNewCommitFolderName) + "/" + step->kept);
       ++n) {
    step->kept = BaseName(target) + "." + std::to_string(n);
  }
  const std::string kept = std::string(kNewCommitFolderName) + "/" + step->kept;
  HeldFile* held = FindHeld(&held_, target);
  IoStatus status = LinkOrCopyFile(target, kept, held);
  if (!status.ok()) return status;
  if (before != nullptr) {
    step->before = *before;
    return OkStatus();
  }
  // A second name of a held file is the held file: read through the hold.
  return held != nullptr ? held->State(&step->before)
                         : StateOfFile(kept, &step->before);
}

IoStatus CommitMaker::Replace(
    const std::string& target, Durability durability, bool keep,
    const std::function<IoStatus(ReplacementFile&)>& write,
    const FileState* before) {
  auto file = std::make_unique<ReplacementFile>();
  IoStatus status = file->Create(target);
  // A work file is put in place as it is: a power cut may damage it.
  if (durability == Durability::kSystem) file->SkipChecksum();
  if (status.ok()) status = write(*file);
  // A new game file is put on the disk in Make(), with the others: each
  // starts on its way now.
  if (status.ok()) {
    status = durability == Durability::kDisk ? file->StartPrepare()
                                             : file->Prepare(durability);
  }
  if (!status.ok()) return status;
  CommitStep step;
  step.kind = durability == Durability::kDisk ? Kind::kReplace : Kind::kMove;
  step.name = file->temp_name();
  step.target = file->target();
  step.after =
      durability == Durability::kDisk ? file->written() : FileState::Missing();
  if (step.kind == Kind::kReplace) {
    if (keep) {
      status = Keep(step.target, before, &step);
    } else if (before != nullptr) {
      step.before = *before;
    } else {
      status = StateOf(step.target, &step.before);
    }
    if (!status.ok()) return status;
    durable_folders_.push_back(ParentOf(step.name));
  }
  temps_.push_back(std::move(file));
  record_.steps.push_back(std::move(step));
  return OkStatus();
}

IoStatus CommitMaker::ReplaceWith(const std::string& target,
                                  const std::string& source,
                                  const FileState& state) {
  CommitStep step;
  step.kind = Kind::kReplace;
  step.target = ResolveFileName(target);
  step.name = step.target + kTempSuffix;
  step.after = state;
  IoStatus status = DeleteIfThere(step.name);
  if (status.ok()) status = LinkOrCopyFile(source, step.name);
  if (!status.ok()) return status;
  linked_temps_.push_back(step.name);
  status = Keep(step.target, nullptr, &step);
  if (!status.ok()) return status;
  durable_folders_.push_back(ParentOf(step.name));
  record_.steps.push_back(std::move(step));
  return OkStatus();
}

IoStatus CommitMaker::Delete(const std::string& name, bool keep) {
  CommitStep step;
  step.kind = Kind::kDelete;
  step.target = ResolveFileName(name);
  IoStatus status = keep ? Keep(step.target, nullptr, &step)
                         : StateOf(step.target, &step.before);
  if (!status.ok()) return status;
  record_.steps.push_back(std::move(step));
  return OkStatus();
}

IoStatus CommitMaker::Append(const std::string& name, const std::string& data) {
  if (data.empty()) return OkStatus();
  CommitStep step;
  step.kind = Kind::kAppend;
  step.target = ResolveFileName(name);
  step.data = data;
  HeldFile opened;
  HeldFile* file = FindHeld(&held_, step.target);
  IoStatus status = OkStatus();
  if (file == nullptr) {
    status = opened.Open(step.target);
    file = &opened;
  }
  if (status.ok()) status = PlaceAppend(*file, &step);
  if (!status.ok()) return status;
  record_.steps.push_back(std::move(step));
  return OkStatus();
}

IoStatus CommitMaker::Make(std::chrono::milliseconds retry,
                           CommitOutcome* outcome) {
  *outcome = CommitOutcome::kNotMade;
  written_to_kept_.clear();
  work_files_left_.clear();
  // Every change is known to be possible before the record is written, so
  // that a commit never stops half made for a reason it could have seen. A
  // held file was opened for writing when it was taken hold of (and must
  // not be opened anew).
  IoStatus status = OkStatus();
  for (const CommitStep& step : record_.steps) {
    if ((step.kind == Kind::kReplace || step.kind == Kind::kMove) &&
        FindHeld(&held_, step.target) == nullptr) {
      status = CheckReplaceable(step.target);
    }
    if (!status.ok()) break;
  }
  // Every new file on the disk before the record that names it.
  for (auto& temp : temps_) {
    if (status.ok() && temp->is_open()) status = temp->FinishPrepare();
  }
  if (status.ok()) status = HoldNewFiles();
  if (status.ok()) status = CheckRemovable(kUndoFolderName);
  if (status.ok()) status = RemoveIfThere(kOldUndoFolderName);
  if (status.ok()) status = RemoveIfThere(kOldCommitFolderName);
  // The record, and every name that it counts on, on the disk: the new
  // files' names in their folders (the game's folder among them) before
  // the rename that makes the commit, or a power cut could keep that rename
  // and lose the names.
  const std::string list =
      std::string(kNewCommitFolderName) + "/" + kCommitListName;
  if (status.ok()) {
    // Closed on every way out: an open file cannot be removed everywhere.
    const std::string bytes = record_.Encode();
    File file;
    status = file.Open(list, OpenMode::kCreate);
    if (status.ok()) status = file.Write(bytes.data(), bytes.size());
    if (status.ok()) status = file.Sync();
    if (status.ok()) status = file.Close();
  }
  if (status.ok()) status = SyncDirectory(kNewCommitFolderName);
  const std::set<std::string> folders(durable_folders_.begin(),
                                      durable_folders_.end());
  if (status.ok()) status = SyncFolders(folders);
  // The last look before the commit is made: a program that opened a held
  // file finds it as it was once the night is dropped.
  if (status.ok()) status = FirstOpened(true);
  if (status.ok()) status = RenameFile(kNewCommitFolderName, kCommitFolderName);
  if (!status.ok()) {
    ReleaseHolds();
    Abandon();
    return status;
  }
  // Made: the temporary files are the record's now, whatever happens to
  // this process.
  begun_ = false;
  for (auto& temp : temps_) temp->Keep();
  status = SyncDirectory("");
  if (status.ok())
    status = ApplyForward(record_, nullptr, retry, &held_, &work_files_left_);
  if (status.ok()) status = SyncFolders(TargetFolders(record_));
  if (status.ok()) status = SettleOpenedFiles();
  if (status.ok()) {
    // The last rename is made: a program that waits for a held file may go
    // on.
    ReleaseHolds();
    status = FinishForward(record_, retry);
  }
  if (status.ok()) {
    *outcome = CommitOutcome::kMade;
    return OkStatus();
  }
  // A change that cannot be made now is taken back now: the game is never
  // left half changed for the board.
  IgnoreError(TurnBack(record_, false, retry, outcome, &held_));
  ReleaseHolds();
  // The commit's folder on its way out keeps second names of files that
  // were held until now, which Windows removes only once they are closed.
  if (*outcome == CommitOutcome::kTakenBack) {
    IgnoreError(RemoveIfThere(kOldCommitFolderName));
  }
  return status;
}
