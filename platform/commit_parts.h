// The parts that the commit's files share, for those files only
// (commit_record.cpp, commit_record_v1.cpp, commit_append.cpp,
// commit_changes.cpp, commit_maker.cpp, commit_recovery.cpp): the reading
// of a record's fields, the names in the commit's folder, where an append
// goes, and the changes that the maker and a start make and take back.
#pragma once

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/commit.h"
#include "platform/held_file.h"

// ---- the record (commit_record.cpp) ----

// Reads the fields of one entry from `bytes` at `*pos`; file states with
// checksums of `kind`.
class FieldReader {
 public:
  FieldReader(const std::string& bytes, std::size_t pos, ChecksumKind kind)
      : bytes_(bytes), pos_(pos), kind_(kind) {}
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
    return Text(&text) && FileState::Parse(text, kind_, state);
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
  ChecksumKind kind_;
};

// ---- the record of the first released version (commit_record_v1.cpp) ----

// True when `bytes` begin with the first line of a record of version 1;
// `*pos` is then where the line after it starts.
bool ReadVersion1Header(const std::string& bytes, std::size_t* pos);
// Reads the fields of a step of version 1, its kind already read.
bool DecodeVersion1Step(FieldReader& in, CommitStep* step);
// A record of version 1, a file under the commit's name: its changes made,
// its folders flushed, the record deleted.
IoStatus FinishVersion1(const CommitRecord& record,
                        std::chrono::milliseconds retry);

// ---- names (commit_changes.cpp) ----

// `name` in the folder of the commit made.
std::string InCommit(const std::string& name);
// The folder part of `name`, with its last separator; "" for none.
std::string ParentOf(const std::string& name);
// `name` without its folder part.
std::string BaseName(const std::string& name);

// ---- where an append goes (commit_append.cpp) ----

// Fills in where the append `step` (its target and data set) goes in
// `file`, the open log: the end of its text and the bytes from there, and
// a line end in front of the data where the log's last line is open.
IoStatus PlaceAppend(HeldFile& file, CommitStep* step);
// The append of `step` to `file`, the open log: made once whatever has been
// made of it before. It is on the disk after the file's Sync (ApplyForward
// waits for the appends all at once: one flush of the file system's journal
// then serves them all).
IoStatus ApplyAppend(const CommitStep& step, HeldFile& file);
// Takes the append of `step` to `file`, the open log, back: when the file
// holds, from where the record found its end, the data or a part of them
// and nothing else, it is cut there and its end mark put back, and put on
// the disk. Lines that others wrote after the data stay, and the data with
// them.
IoStatus TakeBackAppend(const CommitStep& step, HeldFile& file);

// ---- the changes (commit_changes.cpp) ----

// Deletes the file `name` when it is there.
IoStatus DeleteIfThere(const std::string& name);
// Flushes each folder in `folders`.
IoStatus SyncFolders(const std::set<std::string>& folders);
// The folders that hold the targets of the record's replacements and
// deletions: flushed before the commit's end, so that no change of names
// reaches the disk after the end does.
std::set<std::string> TargetFolders(const CommitRecord& record);
// Removes the folder `folder` and all in it when it is there.
IoStatus RemoveIfThere(const std::string& folder);
// The end of a commit whose changes are made: its folder becomes the undo
// set, or goes with the undo set. The old set is moved aside first; it is
// removed last after an undo, and left for the next night after a night
// (see RemoveOldUndoSet).
IoStatus FinishForward(const CommitRecord& record,
                       std::chrono::milliseconds retry);
// The end of a commit taken back: the undo set as before it, and
// the commit's folder gone.
IoStatus FinishBack(std::chrono::milliseconds retry);
// The changes of a forward record, in order. With `to_make` (a start's), a
// replacement is made only where the check found it still to make, and a
// stale temporary file is deleted; without (the run that made the commit),
// every one is made. `holds`, when given, are the targets the commit holds.
// A work file that another program holds is left as it was, and named in
// `work_files_left` when given.
IoStatus ApplyForward(const CommitRecord& record,
                      const std::vector<bool>* to_make,
                      std::chrono::milliseconds retry, const HeldFiles* holds,
                      std::vector<std::string>* work_files_left = nullptr);
// True when the temporary file of the replacement `step` is its kept file
// on its way back (a take-back stopped between PutBack's second name and
// its rename), not its new file: it holds the target as it was, and the
// target is the new file. `kind`: the checksum of the step's record.
bool PutBackWaiting(const CommitStep& step, ChecksumKind kind,
                    const HeldFiles* holds, IoStatus* status);
// Takes the changes of `record` back, last first, from the kept files: a
// target that is as before stays, one as after (or, with `force`, changed
// since) is put back. The work files stay as they are. A change that cannot
// be taken back stops none of the others: the first failure is returned,
// and the record stays for the next start.
IoStatus ApplyBack(const CommitRecord& record, bool force,
                   std::chrono::milliseconds retry, const HeldFiles* holds);
// Turns `record` back on the disk and takes its changes back.
IoStatus TurnBack(CommitRecord record, bool force,
                  std::chrono::milliseconds retry, CommitOutcome* outcome,
                  const HeldFiles* holds);
