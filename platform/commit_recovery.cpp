// What a start does with a commit it finds, and the undo of one: every
// file the record names checked against it before any is changed, then the
// commit finished, taken back, dropped or left for the sysop; `--undo` of a
// stopped commit, `--discard`, and the look for leftovers.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/commit_names.h"
#include "platform/commit_parts.h"

namespace {

using Kind = CommitStep::Kind;

}  // namespace

namespace {

// Whether the replacement or deletion `step` is still to make, from the
// states of its files (checksums of `kind`, its record's); adds what is
// wrong to `check`.
bool CheckStep(const CommitStep& step, ChecksumKind kind, CommitCheck* check,
               IoStatus* status) {
  FileState target;
  FileState temp;
  *status = StateOfFile(step.target, &target, kind);
  if (status->ok() && step.kind == Kind::kReplace) {
    *status = StateOfFile(step.name, &temp, kind);
  }
  if (!status->ok()) return false;
  if (!step.kept.empty()) {
    FileState kept;
    *status = StateOfFile(InCommit(step.kept), &kept, kind);
    if (!status->ok()) return false;
    if (kept != step.before) check->kept_bad.push_back(step.target);
  }
  const bool is_before = target == step.before;
  const bool is_after =
      step.kind == Kind::kReplace ? target == step.after : !target.exists;
  const bool new_file_whole = step.kind == Kind::kDelete || temp == step.after;
  if (is_before && new_file_whole) {
    // Equal old and new files count as still to make: making them is the
    // same.
    check->any_pending = true;
    return true;
  }
  if (is_after) {
    check->any_made = true;
  } else if (is_before) {
    check->lost.push_back(step.target);
  } else {
    check->changed.push_back(step.target);
    if (new_file_whole) {
      check->any_pending = true;
    } else {
      check->any_made = true;
    }
  }
  return false;
}

// The record of the commit made, read: error 106 for one that is damaged or
// names a file outside `game_files` (see ReadRecordOfTheGame).
IoStatus ReadCommit(const std::vector<std::string>& game_files,
                    CommitRecord* record) {
  return ReadRecordOfTheGame(InCommit(kCommitListName), game_files, record);
}

void AddUnique(std::vector<std::string>* names, const std::string& name) {
  if (std::find(names->begin(), names->end(), name) == names->end()) {
    names->push_back(name);
  }
}

// The states of a record turned back: each target as before, or as after
// with its kept file whole, can be put back.
// With `whole` (an undo's), every target must come back as it was before
// the commit: one that the commit never replaced but someone changed since
// counts as changed too. Without (a take-back's), such a file stays as it
// is.
void CheckBack(const CommitRecord& record, bool whole, CommitCheck* check,
               IoStatus* status) {
  const ChecksumKind kind = record.checksum_kind();
  for (const CommitStep& step : record.steps) {
    if (step.kind != Kind::kReplace && step.kind != Kind::kDelete) continue;
    if (step.kind == Kind::kDelete && step.kept.empty()) continue;
    const bool made = step.kind == Kind::kDelete ||
                      !FileNameExists(step.name) ||
                      PutBackWaiting(step, kind, nullptr, status);
    if (!status->ok()) return;
    if (!whole && !made) continue;
    FileState now;
    *status = StateOfFile(step.target, &now, kind);
    if (!status->ok()) return;
    if (now == step.before) continue;
    const bool is_after =
        made && (step.kind == Kind::kReplace ? now == step.after : !now.exists);
    if (!is_after) AddUnique(&check->changed, step.target);
    if (step.before.exists) {
      FileState kept;
      if (!step.kept.empty()) {
        *status = StateOfFile(InCommit(step.kept), &kept, kind);
        if (!status->ok()) return;
      }
      // A file never replaced and changed in place since is its own kept
      // copy (a second name of it): it stays as it is.
      if (kept != step.before && kept != now) {
        AddUnique(&check->kept_bad, step.target);
      }
    }
  }
}

IoStatus Stuck(const CommitCheck& check) {
  const std::vector<std::string>& first = !check.changed.empty() ? check.changed
                                          : !check.lost.empty()
                                              ? check.lost
                                              : check.kept_bad;
  IoStatus stuck = ErrorStatus(dos_error::kDataError, "finish the commit of",
                               first.empty() ? "" : first.front());
  stuck.detail = !check.changed.empty() ? "changed since that commit"
                 : !check.lost.empty()  ? "its new file is missing or damaged"
                                        : "its kept copy is missing or damaged";
  return stuck;
}

}  // namespace

IoStatus CheckCommit(const CommitRecord& record, CommitCheck* check) {
  *check = CommitCheck{};
  for (const CommitStep& step : record.steps) {
    if (step.kind != Kind::kReplace && step.kind != Kind::kDelete) continue;
    IoStatus status;
    CheckStep(step, record.checksum_kind(), check, &status);
    if (!status.ok()) return status;
  }
  return OkStatus();
}

namespace {

// What a start will do with the commit made, from the states of
// its files, changing nothing; for a forward record, `*to_make` tells
// which of its steps are still to make.
IoStatus PlanRecovery(const std::vector<std::string>& game_files,
                      CommitRecoveryReport* report,
                      std::vector<bool>* to_make) {
  CommitRecord& record = report->record;
  if (!IsDirectory(kCommitFolderName)) {
    // A record of version 1, made by an earlier version of the program.
    IoStatus status =
        ReadRecordOfTheGame(kCommitFolderName, game_files, &record);
    if (status.ok()) report->what = CommitRecovery::kFinished;
    return status;
  }
  IoStatus status = ReadCommit(game_files, &record);
  if (!status.ok()) return status;
  CommitCheck& check = report->check;
  if (record.direction == CommitRecord::Direction::kBack) {
    CheckBack(record, false, &check, &status);
    if (!status.ok()) return status;
    const bool can = check.changed.empty() && check.kept_bad.empty();
    report->what = can ? CommitRecovery::kTakenBack : CommitRecovery::kStuck;
    return can ? OkStatus() : Stuck(check);
  }
  to_make->assign(record.steps.size(), true);
  bool work_to_move = false;
  for (std::size_t i = 0; i < record.steps.size(); ++i) {
    const CommitStep& step = record.steps[i];
    if (step.kind == Kind::kReplace || step.kind == Kind::kDelete) {
      (*to_make)[i] = CheckStep(step, record.checksum_kind(), &check, &status);
      if (!status.ok()) return status;
    } else if (step.kind == Kind::kMove) {
      const bool there = FileNameExists(step.name);
      (*to_make)[i] = there;
      work_to_move = work_to_move || there;
    }
  }
  if (check.lost.empty() && (check.changed.empty() || !check.any_pending)) {
    report->what = CommitRecovery::kFinished;
    report->changes_made = check.any_pending || work_to_move;
    return OkStatus();
  }
  if (check.changed.empty() && !check.any_made) {
    report->what = CommitRecovery::kDropped;
    return OkStatus();
  }
  report->what = CommitRecovery::kStuck;
  return Stuck(check);
}

}  // namespace

IoStatus ExamineCommit(const std::vector<std::string>& game_files,
                       CommitRecoveryReport* report) {
  *report = CommitRecoveryReport{};
  if (!FileNameExists(kCommitFolderName)) return OkStatus();
  std::vector<bool> to_make;
  return PlanRecovery(game_files, report, &to_make);
}

IoStatus RecoverCommit(const std::vector<std::string>& temporaries,
                       const std::vector<std::string>& game_files,
                       std::chrono::milliseconds retry,
                       CommitRecoveryReport* report) {
  *report = CommitRecoveryReport{};
  IoStatus status = OkStatus();
  if (FileNameExists(kCommitFolderName)) {
    std::vector<bool> to_make;
    status = PlanRecovery(game_files, report, &to_make);
    if (!status.ok()) return status;
    const CommitRecord& record = report->record;
    switch (report->what) {
      case CommitRecovery::kFinished:
        if (record.version == 1) {
          report->changes_made = true;
          status = FinishVersion1(record, retry);
          break;
        }
        status = ApplyForward(record, &to_make, retry, nullptr);
        if (status.ok()) status = SyncFolders(TargetFolders(record));
        if (status.ok()) status = FinishForward(record, retry);
        break;
      case CommitRecovery::kTakenBack:
        report->changes_made = true;
        status = ApplyBack(record, false, retry, nullptr);
        break;
      case CommitRecovery::kDropped:
        // Nothing of it is made: its temporary files and its folder go.
        report->changes_made = true;
        for (const CommitStep& step : record.steps) {
          if (status.ok() &&
              (step.kind == Kind::kReplace || step.kind == Kind::kMove)) {
            status = DeleteIfThere(step.name);
          }
        }
        if (status.ok()) status = FinishBack(retry);
        break;
      default:
        break;
    }
    if (!status.ok()) return status;
  }
  // Past any commit: the finished commit on its way out, and, when no
  // commit was found, whatever a commit never made left. The undo set
  // before the last one is no commit's any more: the night removes it
  // while the dump tool runs, and every commit before its record.
  status = RemoveIfThere(kOldCommitFolderName);
  if (!status.ok()) return status;
  if (report->what != CommitRecovery::kNothing) return OkStatus();
  std::vector<std::string> names = temporaries;
  names.push_back(kNewCommitFolderName);
  for (const std::string& name : names) {
    if (!FileNameExists(name)) continue;
    status = IsDirectory(name) ? RemoveDirectoryTree(name) : DeleteFile(name);
    if (!status.ok()) return status;
    report->what = CommitRecovery::kCleared;
    report->check.lost.push_back(name);
  }
  return OkStatus();
}

IoStatus TakeBackCommit(const std::vector<std::string>& game_files,
                        std::chrono::milliseconds retry, bool force,
                        CommitCheck* check) {
  *check = CommitCheck{};
  CommitRecord record;
  if (!IsDirectory(kCommitFolderName)) {
    // A record of version 1 keeps no copies to put back; the start
    // finishes it instead.
    IoStatus status =
        ReadRecordOfTheGame(kCommitFolderName, game_files, &record);
    if (!status.ok()) return status;
    IoStatus old = ErrorStatus(dos_error::kDataError, "take back",
                               ResolveFileName(kCommitFolderName));
    old.detail =
        "a commit of an earlier version, which keeps no copies; start "
        "VEXORED to finish it";
    return old;
  }
  IoStatus status = ReadCommit(game_files, &record);
  if (!status.ok()) return status;
  CheckBack(record, true, check, &status);
  if (!status.ok()) return status;
  if ((!check->changed.empty() && !force) || !check->kept_bad.empty()) {
    return Stuck(*check);
  }
  CommitOutcome outcome;
  return TurnBack(record, force, retry, &outcome, nullptr);
}

IoStatus DiscardCommit(const std::vector<std::string>& temporaries,
                       const std::vector<std::string>& game_files,
                       bool* found) {
  *found = FileNameExists(kCommitFolderName);
  if (!*found) return OkStatus();
  std::vector<std::string> names = temporaries;
  CommitRecord record;
  const std::string list = IsDirectory(kCommitFolderName)
                               ? InCommit(kCommitListName)
                               : std::string(kCommitFolderName);
  // A damaged record names nothing to delete; one that names files outside
  // the game is the sysop's to look at, and nothing of it is touched.
  if (CommitRecord::Read(list, &record).ok()) {
    IoStatus named =
        CheckRecordNames(record, game_files, ResolveFileName(list));
    if (!named.ok()) return named;
    for (const CommitStep& step : record.steps) {
      if (step.kind == Kind::kReplace || step.kind == Kind::kMove) {
        names.push_back(step.name);
      }
    }
  }
  for (const std::string& name : names) {
    IoStatus status =
        IsDirectory(name) ? RemoveDirectoryTree(name) : DeleteIfThere(name);
    if (!status.ok()) return status;
  }
  if (!IsDirectory(kCommitFolderName)) return DeleteFile(kCommitFolderName);
  // The undo set stays as the commit found it.
  return FinishBack(std::chrono::milliseconds(0));
}

bool CommitLeftovers(const std::vector<std::string>& temporaries) {
  for (const std::string& name :
       CommitNamesWhere(&CommitName::left_for_start)) {
    if (FileNameExists(name)) return true;
  }
  for (const std::string& name : temporaries) {
    if (FileNameExists(name)) return true;
  }
  return false;
}
