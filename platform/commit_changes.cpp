// The changes that a commit record makes and takes back, shared by the run
// that makes the commit and by a start that finds one: each file renamed
// into place (or deleted, or appended to), each change taken back from the
// files kept in the commit's folder, and the folder's end as the undo set
// or on its way out. Every change can be made again without harm, so that
// whatever stops a run, the next start carries the record out from where
// it stood.
#include <memory>
#include <string>

#include "platform/commit_parts.h"
#include "platform/files_os.h"
#include "platform/process.h"

namespace {

using Kind = CommitStep::Kind;

// Renames `from` over `to`, trying again while the failure is one that may
// pass (a file held open by another program) and `retry` has not passed.
IoStatus RenameWithRetry(const std::string& from, const std::string& to,
                         std::chrono::milliseconds retry) {
  const auto give_up = std::chrono::steady_clock::now() + retry;
  for (;;) {
    IoStatus status = RenameFile(from, to);
    if (status.ok() || !RenameFailureMayPass(status.number) ||
        std::chrono::steady_clock::now() >= give_up) {
      return status;
    }
    SleepMilliseconds(100);
  }
}

// The logs that the changes of a record append to, each open once: held by
// the commit, or opened here.
class OpenLogs {
 public:
  explicit OpenLogs(const HeldFiles* holds) : holds_(holds) {}
  // The open log `name`; fails as its open does.
  IoStatus Get(const std::string& name, HeldFile** file) {
    *file = FindHeld(holds_, name);
    if (*file == nullptr) *file = FindHeld(&opened_, name);
    if (*file != nullptr) return OkStatus();
    auto log = std::make_unique<HeldFile>();
    IoStatus status = log->Open(name);
    if (!status.ok()) return status;
    *file = log.get();
    opened_.push_back(log.get());
    owned_.push_back(std::move(log));
    return OkStatus();
  }
  // Puts every log appended to on the disk, each once.
  IoStatus SyncAll(const std::vector<HeldFile*>& files) {
    std::set<HeldFile*> synced;
    for (HeldFile* file : files) {
      if (!synced.insert(file).second) continue;
      IoStatus status = file->Sync();
      if (!status.ok()) return status;
    }
    return OkStatus();
  }

 private:
  const HeldFiles* holds_;
  HeldFiles opened_;
  std::vector<std::unique_ptr<HeldFile>> owned_;
};

// The name under which the commit keeps the target of `step` as it was, or
// "" when it keeps none.
std::string KeptName(const CommitStep& step) {
  return step.kept.empty() ? std::string() : InCommit(step.kept);
}

// Renames the new file of `step` over its target (deletes the target of a
// deletion). A held target is let go first where a held file cannot be
// replaced; its kept copy tells later whether another program reached the
// old file meanwhile. No try again: a program that holds the file is the
// game being played, and waiting it out would replace the file it wrote.
IoStatus PutIntoPlace(const CommitStep& step, const HeldFiles* holds) {
  HeldFile* old_file = FindHeld(holds, step.target);
  HeldFile* new_file =
      step.kind == Kind::kReplace ? FindHeld(holds, step.name) : nullptr;
  if (old_file != nullptr) old_file->LetGoForRename(KeptName(step));
  IoStatus status = step.kind == Kind::kReplace
                        ? RenameFile(step.name, step.target)
                        : DeleteIfThere(step.target);
  if (!status.ok()) return status;
  if (old_file != nullptr) old_file->FollowRename(KeptName(step));
  if (new_file != nullptr) new_file->FollowRename(step.target);
  return OkStatus();
}

// Puts the kept file of `step` back in place of its target, the files the
// commit holds following their names. The kept file stays in the commit's
// folder until the folder goes (after the target's folder is flushed): a
// further name of it takes the target's place, by way of the temporary
// name of the replacement, which is free once the replacement is made.
IoStatus PutBack(const CommitStep& step, const HeldFiles* holds) {
  HeldFile* new_file = FindHeld(holds, step.target);
  HeldFile* old_file = FindHeld(holds, KeptName(step));
  IoStatus status;
  if (!FileNameExists(step.target)) {
    status = LinkOrCopyFile(KeptName(step), step.target, old_file);
  } else {
    const std::string waiting = step.target + kTempSuffix;
    status = DeleteIfThere(waiting);
    if (status.ok()) status = LinkOrCopyFile(KeptName(step), waiting, old_file);
    if (new_file != nullptr) new_file->LetGoForRename("");
    if (status.ok()) status = RenameFile(waiting, step.target);
  }
  if (!status.ok()) return status;
  if (new_file != nullptr) new_file->FollowRename("");
  if (old_file != nullptr) old_file->FollowRename(step.target);
  return OkStatus();
}

// Takes the change `step` of a record whose states are of `kind` back (see
// ApplyBack).
IoStatus TakeBackStep(const CommitStep& step, ChecksumKind kind, bool force,
                      const HeldFiles* holds, OpenLogs& logs) {
  IoStatus status;
  FileState now;
  switch (step.kind) {
    case Kind::kAppend:
      if (FileNameExists(step.target)) {
        HeldFile* log = nullptr;
        status = logs.Get(step.target, &log);
        if (status.ok()) status = TakeBackAppend(step, *log);
      }
      break;
    case Kind::kReplace:
    case Kind::kDelete: {
      // A replacement whose new file is still there was never made: the
      // target is as the commit found it, or as someone made it since.
      bool made = step.kind == Kind::kDelete || !FileNameExists(step.name);
      if (!made && PutBackWaiting(step, kind, holds, &status)) {
        status = RenameFile(step.name, step.target);
        break;
      }
      if (!status.ok()) break;
      if (!made) {
        // Under the new file's name, a file that is neither the new file
        // (on the disk whole before the commit point) nor the old one is a
        // copy of the kept file that a take-back on a drive without links
        // began and a power cut cut short: the replacement was made, and
        // its target still has to go back.
        FileState waiting;
        status = StateThroughHolds(holds, step.name, &waiting, kind);
        if (!status.ok()) break;
        status = DeleteFile(step.name);
        made = waiting != step.after && waiting != step.before;
      }
      if (!status.ok() || (!made && !force)) break;
      // A work file that the commit deletes without keeping it stays
      // deleted.
      if (step.kind == Kind::kDelete && step.kept.empty()) break;
      status = StateThroughHolds(holds, step.target, &now, kind);
      if (!status.ok() || now == step.before) break;
      if (!step.kept.empty()) {
        // Never replaced, and changed in place since: its kept second name
        // is the file itself (once its new file is deleted, it looks made),
        // and there is nothing else to put back.
        FileState kept;
        status = StateThroughHolds(holds, KeptName(step), &kept, kind);
        if (!status.ok() || kept == now) break;
      }
      if (made && now != step.after && !force) {
        status = ErrorStatus(dos_error::kDataError, "take back", step.target);
        status.detail = "changed since the commit";
        break;
      }
      if (!step.before.exists) {
        status = DeleteFile(step.target);
      } else if (!step.kept.empty()) {
        // The kept file itself goes back: it is what the target was.
        status = PutBack(step, holds);
      } else {
        status = ErrorStatus(dos_error::kDataError, "take back", step.target);
        status.detail = "the commit kept no copy of it";
      }
      break;
    }
    case Kind::kMove:
      status = DeleteIfThere(step.name);
      break;
    case Kind::kInstallFolder:
    case Kind::kRemoveFolder:
      break;
  }
  return status;
}

// Writes `record` as the commit's list: turned back, in place of the list
// it was made with.
IoStatus RewriteList(const CommitRecord& record) {
  const std::string bytes = record.Encode();
  ReplacementFile file;
  IoStatus status = file.Create(InCommit(kCommitListName));
  if (status.ok()) status = file.Write(bytes.data(), bytes.size());
  // The turned record's name on the disk before any change is taken back:
  // a forward record found with a new file already deleted would count
  // that change as made. Commit(kDisk) flushes the commit's folder after
  // its rename, so no flush of the folder of its own follows.
  if (status.ok()) status = file.Commit(Durability::kDisk);
  return status;
}

}  // namespace

std::string InCommit(const std::string& name) {
  return std::string(kCommitFolderName) + "/" + name;
}

std::string ParentOf(const std::string& name) {
  const std::size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? "" : name.substr(0, slash + 1);
}

std::string BaseName(const std::string& name) {
  return name.substr(ParentOf(name).size());
}

IoStatus DeleteIfThere(const std::string& name) {
  return FileNameExists(name) ? DeleteFile(name) : OkStatus();
}

IoStatus SyncFolders(const std::set<std::string>& folders) {
  for (const std::string& folder : folders) {
    IoStatus status = SyncDirectory(folder);
    if (!status.ok()) return status;
  }
  return OkStatus();
}

std::set<std::string> TargetFolders(const CommitRecord& record) {
  std::set<std::string> folders = {""};
  for (const CommitStep& step : record.steps) {
    if (step.kind == Kind::kReplace || step.kind == Kind::kDelete) {
      folders.insert(ParentOf(step.target));
    }
  }
  return folders;
}

IoStatus RemoveIfThere(const std::string& folder) {
  return RemoveDirectoryTree(folder);
}

IoStatus FinishForward(const CommitRecord& record,
                       std::chrono::milliseconds retry) {
  // A list that a take-back began to write before a stop is no part of the
  // undo set.
  IoStatus status =
      DeleteIfThere(InCommit(std::string(kCommitListName) + kTempSuffix));
  if (!status.ok()) return status;
  if (FileNameExists(kUndoFolderName)) {
    status = RemoveIfThere(kOldUndoFolderName);
    if (status.ok()) {
      status = RenameWithRetry(kUndoFolderName, kOldUndoFolderName, retry);
    }
    // A commit that leaves no undo set (an undo's own) must not end on the
    // disk while the undo set it undid is still in its place: a power cut
    // that kept the end and lost this rename would leave the undone
    // night's undo set for a second --undo. A night's commit takes the
    // place with its own folder, which needs no flush between.
    if (status.ok() && record.end != CommitRecord::End::kUndoSet) {
      status = SyncDirectory("");
    }
    if (!status.ok()) return status;
  }
  if (record.end == CommitRecord::End::kUndoSet) {
    status = RenameWithRetry(kCommitFolderName, kUndoFolderName, retry);
  } else {
    status = RemoveIfThere(kOldCommitFolderName);
    if (status.ok()) {
      status = RenameWithRetry(kCommitFolderName, kOldCommitFolderName, retry);
    }
    // The folder's rename on the disk before its record goes: else a power
    // cut could bring the commit back without it.
    if (status.ok()) status = SyncDirectory("");
  }
  if (!status.ok()) return status;
  // Past the end: what is left to remove is no part of any commit. The
  // undo set that a night's own replaced stays for the next night, which
  // removes it while the dump tool runs (RemoveOldUndoSet): its removal,
  // the freeing of a whole copy of the game's files, would only hold up
  // the night's end. That of an undone night goes now, lest the sysop take
  // it for one to put back.
  if (record.end != CommitRecord::End::kUndoSet) {
    IgnoreError(RemoveIfThere(kOldUndoFolderName));
  }
  IgnoreError(RemoveIfThere(kOldCommitFolderName));
  return OkStatus();
}

IoStatus RemoveOldUndoSet() { return RemoveIfThere(kOldUndoFolderName); }

IoStatus FinishBack(std::chrono::milliseconds retry) {
  IoStatus status = OkStatus();
  if (!IsDirectory(kUndoFolderName) && IsDirectory(kOldUndoFolderName)) {
    status = RenameWithRetry(kOldUndoFolderName, kUndoFolderName, retry);
  }
  if (status.ok()) status = RemoveIfThere(kOldCommitFolderName);
  if (status.ok()) {
    status = RenameWithRetry(kCommitFolderName, kOldCommitFolderName, retry);
  }
  // On the disk before the record goes (see FinishForward).
  if (status.ok()) status = SyncDirectory("");
  if (!status.ok()) return status;
  IgnoreError(RemoveIfThere(kOldCommitFolderName));
  return OkStatus();
}

IoStatus ApplyForward(const CommitRecord& record,
                      const std::vector<bool>* to_make,
                      std::chrono::milliseconds retry, const HeldFiles* holds,
                      std::vector<std::string>* work_files_left) {
  OpenLogs logs(holds);
  std::vector<HeldFile*> appended;
  for (std::size_t i = 0; i < record.steps.size(); ++i) {
    const CommitStep& step = record.steps[i];
    IoStatus status;
    switch (step.kind) {
      case Kind::kReplace:
        if (to_make != nullptr && !(*to_make)[i]) {
          status = DeleteIfThere(step.name);
        } else if (FileNameExists(step.name)) {
          status = PutIntoPlace(step, holds);
        }
        break;
      case Kind::kMove:
        if (to_make != nullptr && !(*to_make)[i]) {
          status = DeleteIfThere(step.name);
        } else if (FileNameExists(step.name)) {
          status = DeleteIfThere(step.target);
          if (status.ok()) status = RenameFile(step.name, step.target);
          // A work file that another program holds where that stops its
          // replacement (Windows) stays as it was: the game never reads
          // one, and the next night makes it anew.
          if (status.number == dos_error::kSharingViolation) {
            status = DeleteIfThere(step.name);
            if (work_files_left != nullptr) {
              work_files_left->push_back(step.target);
            }
          }
        }
        break;
      case Kind::kDelete:
        status = PutIntoPlace(step, holds);
        break;
      case Kind::kAppend: {
        HeldFile* log = nullptr;
        status = logs.Get(step.target, &log);
        if (status.ok()) status = ApplyAppend(step, *log);
        if (status.ok()) appended.push_back(log);
        break;
      }
      case Kind::kInstallFolder:
        // The new folder is there until its rename: until then the old one
        // may go, whatever an earlier try removed of it.
        if (FileNameExists(step.name)) {
          status = RemoveDirectoryTree(step.target);
          if (status.ok())
            status = RenameWithRetry(step.name, step.target, retry);
        }
        break;
      case Kind::kRemoveFolder:
        status = RemoveDirectoryTree(step.name);
        break;
    }
    if (!status.ok()) return status;
  }
  return logs.SyncAll(appended);
}

bool PutBackWaiting(const CommitStep& step, ChecksumKind kind,
                    const HeldFiles* holds, IoStatus* status) {
  if (step.kind != Kind::kReplace || step.before == step.after) return false;
  FileState waiting;
  *status = StateThroughHolds(holds, step.name, &waiting, kind);
  if (!status->ok() || waiting != step.before) return false;
  FileState now;
  *status = StateThroughHolds(holds, step.target, &now, kind);
  return status->ok() && now == step.after;
}

IoStatus ApplyBack(const CommitRecord& record, bool force,
                   std::chrono::milliseconds retry, const HeldFiles* holds) {
  OpenLogs logs(holds);
  IoStatus first = OkStatus();
  for (std::size_t i = record.steps.size(); i-- > 0;) {
    IoStatus status = TakeBackStep(record.steps[i], record.checksum_kind(),
                                   force, holds, logs);
    if (first.ok()) first = status;
  }
  if (!first.ok()) return first;
  // The targets' folders are flushed; the commit's is not: a take-back
  // changes no name in it. Each kept file goes back as a further name of
  // itself (or, where a drive has no links, a copy made in the target's
  // folder), and the turned record was flushed, name and all, before the
  // first step. The folder keeps its names until FinishBack renames it
  // away, a change of the game folder, which that flushes.
  IoStatus status = SyncFolders(TargetFolders(record));
  if (status.ok()) status = FinishBack(retry);
  return status;
}

IoStatus TurnBack(CommitRecord record, bool force,
                  std::chrono::milliseconds retry, CommitOutcome* outcome,
                  const HeldFiles* holds) {
  record.direction = CommitRecord::Direction::kBack;
  IoStatus status = RewriteList(record);
  if (!status.ok()) {
    *outcome = CommitOutcome::kLeftToFinish;
    return status;
  }
  status = ApplyBack(record, force, retry, holds);
  *outcome =
      status.ok() ? CommitOutcome::kTakenBack : CommitOutcome::kLeftToTakeBack;
  return status;
}
