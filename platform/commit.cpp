// The commit: its record, its preparation, the changes it makes and takes
// back, and what a start does with one it finds.
//
// The record, one line per entry, every text field length-counted so that
// any byte may stand in a name or in appended data:
//   VEXORED COMMIT 2
//   N <len>:<note>
//   W <direction F|B> <end U|N>
//   R <len>:<temp name> <len>:<target> <len>:<before> <len>:<after>
//   <len>:<kept> M <len>:<temp name> <len>:<target> <len>:<after> D
//   <len>:<target> <len>:<before> <len>:<kept> A <len>:<target> <offset>
//   <len>:<tail> <len>:<data> END <FNV-1a 64 of every byte before this line, 16
//   hex digits>
// A state is "-" (no file) or "<length>:<checksum>". Records of version 1
// (a file VEXORED.CMT) have no W line, no states and no kept files; their
// steps are R, M, D, A, I and X with the names only.
#include "platform/commit.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "platform/commit_names.h"
#include "platform/dos_text.h"
#include "platform/files_os.h"
#include "platform/held_file.h"
#include "platform/process.h"

namespace {

constexpr const char* kHeader1 = "VEXORED COMMIT 1\r\n";
constexpr const char* kHeader2 = "VEXORED COMMIT 2\r\n";
constexpr const char* kEnd = "END ";

using Kind = CommitStep::Kind;

std::uint64_t Fnv1a(const std::string& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string Hex16(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx",
                static_cast<unsigned long long>(value));
  return text;
}

void PutField(std::string& out, const std::string& field) {
  out += ' ';
  out += std::to_string(field.size());
  out += ':';
  out += field;
}

// Reads the fields of one entry from `bytes` at `*pos`.
class FieldReader {
 public:
  FieldReader(const std::string& bytes, std::size_t pos)
      : bytes_(bytes), pos_(pos) {}
  std::size_t pos() const { return pos_; }

  bool Number(std::uint64_t* value) {
    if (!Char(' ')) return false;
    return Digits(value);
  }
  bool Text(std::string* text) {
    std::uint64_t size = 0;
    if (!Number(&size) || !Char(':')) return false;
    if (size > bytes_.size() - pos_) return false;
    *text = bytes_.substr(pos_, static_cast<std::size_t>(size));
    pos_ += static_cast<std::size_t>(size);
    return true;
  }
  bool State(FileState* state) {
    std::string text;
    return Text(&text) && FileState::Parse(text, state);
  }
  bool LineEnd() { return Char('\r') && Char('\n'); }
  bool Char(char c) {
    if (pos_ >= bytes_.size() || bytes_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  bool AnyChar(char* c) {
    if (pos_ >= bytes_.size()) return false;
    *c = bytes_[pos_++];
    return true;
  }

 private:
  bool Digits(std::uint64_t* value) {
    *value = 0;
    const std::size_t start = pos_;
    while (pos_ < bytes_.size() && bytes_[pos_] >= '0' && bytes_[pos_] <= '9' &&
           pos_ - start < 19) {
      *value = *value * 10 + std::uint64_t(bytes_[pos_] - '0');
      ++pos_;
    }
    return pos_ > start;
  }

  const std::string& bytes_;
  std::size_t pos_;
};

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

// The end of the text in `file` of `size` bytes: `*end` is where its end
// mark stands (see DosTextEnd), or its size, and `*mark` the bytes from
// there on.
IoStatus FindEndMark(HeldFile& file, std::uint64_t size, std::uint64_t* end,
                     std::string* mark) {
  const std::uint64_t from = size > kEndMarkScan ? size - kEndMarkScan : 0;
  std::string last;
  IoStatus status =
      file.ReadAt(from, static_cast<std::size_t>(size - from), &last);
  if (!status.ok()) return status;
  const std::size_t at = DosTextEnd(last, kEndMarkScan);
  *end = from + at;
  *mark = last.substr(at);
  return OkStatus();
}

// Moves `*end` back over the zeros before it (see BeforeLostZeros).
IoStatus SkipLostZeros(HeldFile& file, std::uint64_t* end) {
  const std::uint64_t from = *end > kLostZeroScan ? *end - kLostZeroScan : 0;
  std::string last;
  IoStatus status =
      file.ReadAt(from, static_cast<std::size_t>(*end - from), &last);
  if (!status.ok()) return status;
  *end = from + BeforeLostZeros(last, last.size());
  return OkStatus();
}

// True when the byte before `end` of `file` ends a line, or there is none.
IoStatus EndsALine(HeldFile& file, std::uint64_t end, bool* ends) {
  *ends = true;
  if (end == 0) return OkStatus();
  std::string last;
  IoStatus status = file.ReadAt(end - 1, 1, &last);
  if (status.ok()) *ends = last[0] == '\n';
  return status;
}

// Where an append goes, as far as an earlier try made it.
struct AppendPlace {
  enum Kind {
    kDone,    // the data are there already
    kAt,      // write the data from `offset` on
    kAtEnd,   // after another program's lines, its end mark cut
  } kind;
  std::size_t offset;
};

// True when `seen`, the bytes from where the record found the file's end,
// hold nothing but what the append or the end mark it cut left there, with
// some of it zeros where a power cut lost what was not flushed.
bool OursOrLost(const std::string& seen, const std::string& tail,
                const std::string& data) {
  if (seen.size() > std::max(tail.size(), data.size())) return false;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const char c = seen[i];
    if (c != '\0' && (i >= data.size() || c != data[i]) &&
        (i >= tail.size() || c != tail[i])) {
      return false;
    }
  }
  return true;
}

// The place of the append of `data`, from `seen`, the bytes from where the
// record found the file's end (`tail` then). Nothing but that end mark or a
// part of the data there (or zeros that a power cut left of them): an
// earlier try stopped part way, and the data go there. The data there, or
// after another program's lines: done. A part of them at the end, starting
// a line: the rest goes after it.
AppendPlace PlaceOfAppend(const std::string& seen, const std::string& tail,
                          const std::string& data) {
  if (seen.compare(0, data.size(), data) == 0) return {AppendPlace::kDone, 0};
  if (seen == tail || OursOrLost(seen, tail, data)) {
    return {AppendPlace::kAt, 0};
  }
  if (seen.find(data) != std::string::npos) return {AppendPlace::kDone, 0};
  for (std::size_t part = std::min(seen.size(), data.size() - 1); part > 0;
       --part) {
    const std::size_t at = seen.size() - part;
    if ((at == 0 || seen[at - 1] == '\n') &&
        seen.compare(at, part, data, 0, part) == 0) {
      return {AppendPlace::kAt, at};
    }
  }
  return {AppendPlace::kAtEnd, 0};
}

// The append of `step` to `file`, the open log: made once whatever has been
// made of it before. It is on the disk after the file's Sync (ApplyForward
// waits for the appends all at once: one flush of the file system's journal
// then serves them all).
IoStatus ApplyAppend(const CommitStep& step, HeldFile& file) {
  std::uint64_t size = 0;
  IoStatus status = file.Size(&size);
  if (!status.ok()) return status;
  std::uint64_t write_at = size;
  std::string seen;
  bool after_others = true;
  if (size >= step.offset) {
    status = file.ReadAt(step.offset,
                         static_cast<std::size_t>(size - step.offset), &seen);
    if (!status.ok()) return status;
    const AppendPlace place = PlaceOfAppend(seen, step.tail, step.data);
    if (place.kind == AppendPlace::kDone) return OkStatus();
    if (place.kind == AppendPlace::kAt) {
      write_at = step.offset + place.offset;
      after_others = false;
    }
  }
  std::string data = step.data;
  if (after_others && size > 0) {
    // Appending after another program's lines: cut its end mark first, as
    // every append to a DOS text file does, and end its last line.
    std::string mark;
    status = FindEndMark(file, size, &write_at, &mark);
    if (status.ok()) status = SkipLostZeros(file, &write_at);
    bool ends = true;
    if (status.ok()) status = EndsALine(file, write_at, &ends);
    if (!status.ok()) return status;
    if (!ends && data.compare(0, 2, "\r\n") != 0) data = "\r\n" + data;
  }
  if (write_at < size) status = file.Resize(write_at);
  if (status.ok()) status = file.WriteAt(write_at, data);
  return status;
}

// Takes the append of `step` to `file`, the open log, back: when the file
// holds, from where the record found its end, the data or a part of them
// and nothing else, it is cut there and its end mark put back, and put on
// the disk. Lines that others wrote after the data stay, and the data with
// them.
IoStatus TakeBackAppend(const CommitStep& step, HeldFile& file) {
  std::uint64_t size = 0;
  IoStatus status = file.Size(&size);
  if (!status.ok() || size < step.offset) return status;
  std::string seen;
  status = file.ReadAt(step.offset,
                       static_cast<std::size_t>(size - step.offset), &seen);
  if (!status.ok()) return status;
  // As the record found it, or with lines of others after the data: stays.
  if (seen == step.tail || !OursOrLost(seen, step.tail, step.data)) {
    return OkStatus();
  }
  status = file.Resize(step.offset);
  if (status.ok()) status = file.WriteAt(step.offset, step.tail);
  if (status.ok()) status = file.Sync();
  return status;
}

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

IoStatus DeleteIfThere(const std::string& name) {
  return FileNameExists(name) ? DeleteFile(name) : OkStatus();
}

// Flushes each folder in `folders`.
IoStatus SyncFolders(const std::set<std::string>& folders) {
  for (const std::string& folder : folders) {
    IoStatus status = SyncDirectory(folder);
    if (!status.ok()) return status;
  }
  return OkStatus();
}

// The folders that hold the targets of the record's replacements and
// deletions: flushed before the commit's end, so that no change of names
// reaches the disk after the end does.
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

// The end of a commit whose changes are made: VEXORED.CMT becomes the undo
// set VEXUNDO, or goes with the undo set. The old set is moved aside first
// and removed last; a start removes what a stop left of it.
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
    // cut could bring VEXORED.CMT back without it.
    if (status.ok()) status = SyncDirectory("");
  }
  if (!status.ok()) return status;
  // Past the end: what is left to remove is no part of any commit.
  IgnoreError(RemoveIfThere(kOldUndoFolderName));
  IgnoreError(RemoveIfThere(kOldCommitFolderName));
  return OkStatus();
}

// The end of a commit taken back: the undo set as before it, and
// VEXORED.CMT gone.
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

// The changes of a forward record, in order. With `to_make` (a start's), a
// replacement is made only where the check found it still to make, and a
// stale temporary file is deleted; without (the run that made the commit),
// every one is made. `holds`, when given, are the targets the commit holds.
// A work file that another program holds is left as it was, and named in
// `work_files_left` when given.
IoStatus ApplyForward(const CommitRecord& record,
                      const std::vector<bool>* to_make,
                      std::chrono::milliseconds retry, const HeldFiles* holds,
                      std::vector<std::string>* work_files_left = nullptr) {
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

// True when the temporary file of the replacement `step` is its kept file
// on its way back (a take-back stopped between PutBack's second name and
// its rename), not its new file: it holds the target as it was, and the
// target is the new file.
bool PutBackWaiting(const CommitStep& step, const HeldFiles* holds,
                    IoStatus* status) {
  if (step.kind != Kind::kReplace || step.before == step.after) return false;
  FileState waiting;
  *status = StateThroughHolds(holds, step.name, &waiting);
  if (!status->ok() || waiting != step.before) return false;
  FileState now;
  *status = StateThroughHolds(holds, step.target, &now);
  return status->ok() && now == step.after;
}

// Takes the change `step` back (see ApplyBack).
IoStatus TakeBackStep(const CommitStep& step, bool force,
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
      const bool made =
          step.kind == Kind::kDelete || !FileNameExists(step.name);
      if (!made && PutBackWaiting(step, holds, &status)) {
        status = RenameFile(step.name, step.target);
        break;
      }
      if (!status.ok()) break;
      if (!made) status = DeleteFile(step.name);
      if (!status.ok() || (!made && !force)) break;
      // A work file that the commit deletes without keeping it stays
      // deleted.
      if (step.kind == Kind::kDelete && step.kept.empty()) break;
      status = StateThroughHolds(holds, step.target, &now);
      if (!status.ok() || now == step.before) break;
      if (!step.kept.empty()) {
        // Never replaced, and changed in place since: its kept second name
        // is the file itself (once its new file is deleted, it looks made),
        // and there is nothing else to put back.
        FileState kept;
        status = StateThroughHolds(holds, KeptName(step), &kept);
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

// Takes the changes of `record` back, last first, from the kept files: a
// target that is as before stays, one as after (or, with `force`, changed
// since) is put back. The work files stay as they are. A change that cannot
// be taken back stops none of the others: the first failure is returned,
// and the record stays for the next start.
IoStatus ApplyBack(const CommitRecord& record, bool force,
                   std::chrono::milliseconds retry, const HeldFiles* holds) {
  OpenLogs logs(holds);
  IoStatus first = OkStatus();
  for (std::size_t i = record.steps.size(); i-- > 0;) {
    IoStatus status = TakeBackStep(record.steps[i], force, holds, logs);
    if (first.ok()) first = status;
  }
  if (!first.ok()) return first;
  IoStatus status = SyncFolders(TargetFolders(record));
  // The kept copies moved out of the commit's folder are on the disk
  // before the folder goes.
  if (status.ok()) status = SyncDirectory(kCommitFolderName);
  if (status.ok()) status = FinishBack(retry);
  return status;
}

// Writes `record` as the commit's list: turned back, in place of the list
// it was made with.
IoStatus RewriteList(const CommitRecord& record) {
  const std::string bytes = record.Encode();
  ReplacementFile file;
  IoStatus status = file.Create(InCommit(kCommitListName));
  if (status.ok()) status = file.Write(bytes.data(), bytes.size());
  if (status.ok()) status = file.Commit(Durability::kDisk);
  // The turned record's name on the disk before any change is taken back:
  // a forward record found with a new file already deleted would count
  // that change as made.
  if (status.ok()) status = SyncDirectory(kCommitFolderName);
  return status;
}

// Turns `record` back on the disk and takes its changes back.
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

// A record of version 1, the file VEXORED.CMT: its changes made, its
// folders flushed, the record deleted.
IoStatus FinishVersion1(const CommitRecord& record,
                        std::chrono::milliseconds retry) {
  IoStatus status = ApplyForward(record, nullptr, retry, nullptr);
  if (!status.ok()) return status;
  std::set<std::string> folders = {""};
  for (const CommitStep& step : record.steps) {
    folders.insert(
        ParentOf(step.kind == Kind::kRemoveFolder ? step.name : step.target));
  }
  status = SyncFolders(folders);
  if (status.ok()) status = DeleteFile(kCommitFolderName);
  return status;
}

}  // namespace

// ---- the record ----

std::string CommitRecord::Encode() const {
  std::string out = kHeader2;
  out += 'N';
  PutField(out, note);
  out += "\r\nW ";
  out += static_cast<char>(direction);
  out += ' ';
  out += static_cast<char>(end);
  out += "\r\n";
  for (const CommitStep& step : steps) {
    out += static_cast<char>(step.kind);
    switch (step.kind) {
      case Kind::kReplace:
        PutField(out, step.name);
        PutField(out, step.target);
        PutField(out, step.before.Text());
        PutField(out, step.after.Text());
        PutField(out, step.kept);
        break;
      case Kind::kMove:
        PutField(out, step.name);
        PutField(out, step.target);
        PutField(out, step.after.Text());
        break;
      case Kind::kDelete:
        PutField(out, step.target);
        PutField(out, step.before.Text());
        PutField(out, step.kept);
        break;
      case Kind::kAppend:
        PutField(out, step.target);
        out += ' ';
        out += std::to_string(step.offset);
        PutField(out, step.tail);
        PutField(out, step.data);
        break;
      case Kind::kInstallFolder:
      case Kind::kRemoveFolder:
        // Made by version 1 only.
        PutField(out, step.name);
        if (step.kind == Kind::kInstallFolder) PutField(out, step.target);
        break;
    }
    out += "\r\n";
  }
  out += kEnd + Hex16(Fnv1a(out)) + "\r\n";
  return out;
}

namespace {

bool DecodeStep1(FieldReader& in, CommitStep* step) {
  switch (step->kind) {
    case Kind::kReplace:
    case Kind::kMove:
    case Kind::kInstallFolder:
      return in.Text(&step->name) && in.Text(&step->target);
    case Kind::kDelete:
    case Kind::kRemoveFolder:
      if (!in.Text(&step->name)) return false;
      if (step->kind == Kind::kDelete) step->target = step->name;
      return true;
    case Kind::kAppend:
      if (!in.Text(&step->target)) return false;
      step->name = step->target;
      return in.Number(&step->offset) && in.Text(&step->tail) &&
             in.Text(&step->data);
  }
  return false;
}

bool DecodeStep2(FieldReader& in, CommitStep* step) {
  switch (step->kind) {
    case Kind::kReplace:
      return in.Text(&step->name) && in.Text(&step->target) &&
             in.State(&step->before) && in.State(&step->after) &&
             in.Text(&step->kept);
    case Kind::kMove:
      return in.Text(&step->name) && in.Text(&step->target) &&
             in.State(&step->after);
    case Kind::kDelete:
      return in.Text(&step->target) && in.State(&step->before) &&
             in.Text(&step->kept);
    case Kind::kAppend:
      return in.Text(&step->target) && in.Number(&step->offset) &&
             in.Text(&step->tail) && in.Text(&step->data);
    case Kind::kInstallFolder:
    case Kind::kRemoveFolder:
      return false;
  }
  return false;
}

}  // namespace

bool CommitRecord::Decode(const std::string& bytes, CommitRecord* record) {
  *record = CommitRecord{};
  const std::string header1 = kHeader1;
  const std::string header2 = kHeader2;
  std::size_t pos = 0;
  if (bytes.compare(0, header2.size(), header2) == 0) {
    record->version = 2;
    pos = header2.size();
  } else if (bytes.compare(0, header1.size(), header1) == 0) {
    record->version = 1;
    pos = header1.size();
  } else {
    return false;
  }
  FieldReader in(bytes, pos);
  if (!in.Char('N') || !in.Text(&record->note) || !in.LineEnd()) return false;
  if (record->version == 2) {
    char direction = 0;
    char end = 0;
    if (!in.Char('W') || !in.Char(' ') || !in.AnyChar(&direction) ||
        !in.Char(' ') || !in.AnyChar(&end) || !in.LineEnd()) {
      return false;
    }
    if ((direction != 'F' && direction != 'B') || (end != 'U' && end != 'N')) {
      return false;
    }
    record->direction = static_cast<Direction>(direction);
    record->end = static_cast<End>(end);
  }
  for (;;) {
    const std::size_t line = in.pos();
    if (bytes.compare(line, 4, kEnd) == 0) {
      const std::string expected =
          kEnd + Hex16(Fnv1a(bytes.substr(0, line))) + "\r\n";
      return bytes.compare(line, std::string::npos, expected) == 0;
    }
    char kind = 0;
    if (!in.AnyChar(&kind)) return false;
    if (std::string("RMDAIX").find(kind) == std::string::npos) return false;
    CommitStep step;
    step.kind = static_cast<Kind>(kind);
    const bool ok =
        record->version == 1 ? DecodeStep1(in, &step) : DecodeStep2(in, &step);
    if (!ok || !in.LineEnd()) return false;
    record->steps.push_back(std::move(step));
  }
}

IoStatus CommitRecord::Read(const std::string& name, CommitRecord* record) {
  std::vector<std::uint8_t> bytes;
  IoStatus status = ReadWholeFile(name, &bytes);
  if (status.number == dos_error::kFileNotFound ||
      (status.ok() &&
       !Decode(std::string(bytes.begin(), bytes.end()), record))) {
    IoStatus damaged =
        ErrorStatus(dos_error::kInvalidNumber, "read", ResolveFileName(name));
    damaged.detail = "not a whole commit record";
    return damaged;
  }
  return status;
}

// ---- the maker ----

CommitMaker::CommitMaker() = default;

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

IoStatus CommitMaker::StateOf(const std::string& name, FileState* state) {
  return StateThroughHolds(&held_, ResolveFileName(name), state);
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
  std::uint64_t size = 0;
  bool ends = true;
  if (status.ok()) status = file->Size(&size);
  if (status.ok()) status = FindEndMark(*file, size, &step.offset, &step.tail);
  // The bytes that the append replaces: the end mark, and zeros before it
  // that a power cut left.
  if (status.ok()) status = SkipLostZeros(*file, &step.offset);
  if (status.ok()) {
    status = file->ReadAt(
        step.offset, static_cast<std::size_t>(size - step.offset), &step.tail);
  }
  if (status.ok()) status = EndsALine(*file, step.offset, &ends);
  if (!status.ok()) return status;
  // Whatever the last run left at the end, the night's lines start lines.
  if (!ends) step.data = "\r\n" + step.data;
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

// ---- what a start finds ----

namespace {

// Whether the replacement or deletion `step` is still to make, from the
// states of its files; adds what is wrong to `check`.
bool CheckStep(const CommitStep& step, CommitCheck* check, IoStatus* status) {
  FileState target;
  FileState temp;
  *status = StateOfFile(step.target, &target);
  if (status->ok() && step.kind == Kind::kReplace) {
    *status = StateOfFile(step.name, &temp);
  }
  if (!status->ok()) return false;
  if (!step.kept.empty()) {
    FileState kept;
    *status = StateOfFile(InCommit(step.kept), &kept);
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

// The commit in VEXORED.CMT, read: error 106 for one that is damaged or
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
  for (const CommitStep& step : record.steps) {
    if (step.kind != Kind::kReplace && step.kind != Kind::kDelete) continue;
    if (step.kind == Kind::kDelete && step.kept.empty()) continue;
    const bool made = step.kind == Kind::kDelete ||
                      !FileNameExists(step.name) ||
                      PutBackWaiting(step, nullptr, status);
    if (!status->ok()) return;
    if (!whole && !made) continue;
    FileState now;
    *status = StateOfFile(step.target, &now);
    if (!status->ok()) return;
    if (now == step.before) continue;
    const bool is_after =
        made && (step.kind == Kind::kReplace ? now == step.after : !now.exists);
    if (!is_after) AddUnique(&check->changed, step.target);
    if (step.before.exists) {
      FileState kept;
      if (!step.kept.empty()) {
        *status = StateOfFile(InCommit(step.kept), &kept);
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
    CheckStep(step, check, &status);
    if (!status.ok()) return status;
  }
  return OkStatus();
}

namespace {

// What a start will do with the commit in VEXORED.CMT, from the states of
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
      (*to_make)[i] = CheckStep(step, &check, &status);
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
  // Past any commit: the folders on their way out, and, when no commit was
  // found, whatever a commit never made left.
  status = RemoveIfThere(kOldUndoFolderName);
  if (status.ok()) status = RemoveIfThere(kOldCommitFolderName);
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
  for (const char* name : {kCommitFolderName, kNewCommitFolderName,
                           kOldUndoFolderName, kOldCommitFolderName}) {
    if (FileNameExists(name)) return true;
  }
  for (const std::string& name : temporaries) {
    if (FileNameExists(name)) return true;
  }
  return false;
}
