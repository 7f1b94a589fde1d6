// A commit: file changes in the current directory that reach the disk
// together or not at all, whatever stops the program and whenever the
// power goes.
//
// A commit is prepared in a folder of its own (kNewCommitFolderName; the
// names are the rows of commit_files.h): every new file complete under its
// temporary name (the file's own name with kTempSuffix) and, unless it is
// a work file, flushed to the disk; the files it replaces kept under second
// names in the folder (hard links, or flushed copies); and its record
// (kCommitListName), which names every change with the length and checksum
// of each file before and after it. When the record and every folder that
// holds a new name are on the disk, the folder is renamed to the commit's
// name (kCommitFolderName): from that rename on the commit is made, and a
// start that finds it finishes it. Then each change is made (each one can
// be made again without harm), the folders are flushed, and the folder is
// renamed to the undo set of the last night (kUndoFolderName), or
// removed. A change that cannot
// be made in the run that made the commit is taken back in that run from
// the kept files, through the record turned back.
//
// A start checks every file against the record before it changes one: it
// finishes only a commit whose files are what the record says, drops one
// whose new files are gone while nothing of it is made, and stops, naming
// the files, where the game changed a file since or a new file is lost
// after part of the commit was made.
//
// The commit's parts: the record's
// bytes (commit_record.cpp, a released version's record in
// commit_record_v1.cpp), where an append goes (commit_append.cpp), the
// changes made and taken back (commit_changes.cpp), the maker
// (commit_maker.cpp) and what a start does with a commit it finds
// (commit_recovery.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/checksum.h"
#include "platform/commit_files.h"
#include "platform/files.h"
#include "platform/held_file.h"

// One change of a commit record.
struct CommitStep {
  enum class Kind : char {
    kReplace = 'R',        // rename the new file `name` over `target`
    kMove = 'M',           // work file: delete `target`, rename `name` to it
    kDelete = 'D',         // delete the file `target`
    kAppend = 'A',         // append `data` to the text file `target`
    kInstallFolder = 'I',  // records of version 1: the folder `name`
                           // takes the place of `target`
    kRemoveFolder = 'X',   // records of version 1: remove the folder `name`
  };
  Kind kind = Kind::kReplace;
  std::string name;
  std::string target;
  // kReplace, kDelete: the target as the commit found it; kReplace: the new
  // file (a work file's is not recorded: nothing checks it).
  FileState before;
  FileState after;
  // kReplace, kDelete: the name in the commit's folder under which the
  // target as it was is kept; empty when it is not kept.
  std::string kept;
  // kAppend: the file's length with its end mark cut, and the bytes from
  // there to its end (a Ctrl-Z and what follows it) when the record was
  // made, so that an append already made, or made in part, is seen.
  std::uint64_t offset = 0;
  std::string tail;
  std::string data;
};

class CommitRecord {
 public:
  enum class Direction : char {
    kForward = 'F',  // the changes are to be made
    kBack = 'B',     // the changes are to be taken back
  };
  enum class End : char {
    kUndoSet = 'U',    // the finished commit becomes the undo set
    kNoUndoSet = 'N',  // the finished commit goes, and the undo set with it
  };

  // 3 for the records made now; 2 and 1 for those that earlier versions
  // may have left, which are read, carried out and turned back as they are.
  int version = 3;
  // Free text for whoever finishes the record (the name of the log that
  // reports a finished commit).
  std::string note;
  Direction direction = Direction::kForward;
  End end = End::kUndoSet;
  std::vector<CommitStep> steps;

  // The checksum of the record's file states: a file is compared with them
  // through this one.
  ChecksumKind checksum_kind() const {
    return version >= 3 ? ChecksumKind::kKeyed : ChecksumKind::kWords;
  }

  // The record's bytes, in its version's form (2 or 3), ending in a
  // checksum line.
  std::string Encode() const;
  // False for bytes that are not a whole record with a matching checksum.
  // Reads records of versions 2 and 1 too (version 1: no states, no kept
  // files).
  static bool Decode(const std::string& bytes, CommitRecord* record);
  // Reads the record `name`. A file that is there but is not a whole record
  // fails with error 106.
  static IoStatus Read(const std::string& name, CommitRecord* record);
};

// How a commit that was to be made has ended.
enum class CommitOutcome {
  kNotMade,         // stopped before the commit point: nothing changed
  kMade,            // every change made
  kTakenBack,       // a change failed: the others were taken back, nothing
                    // changed
  kLeftToFinish,    // a change failed and could not be taken back: the
                    // commit stays, and the next start makes the rest
  kLeftToTakeBack,  // as kLeftToFinish, but the record is turned back: the
                    // next start takes the changes back
};

// Prepares a commit and makes it. Until Make() has renamed its folder, a
// failure or the object's end leaves every file as it was (the temporary
// files and the folder are removed).
class CommitMaker {
 public:
  CommitMaker();
  ~CommitMaker();
  CommitMaker(const CommitMaker&) = delete;
  CommitMaker& operator=(const CommitMaker&) = delete;

  // Makes the prepared commit's folder anew. Fails when a commit is there
  // already.
  IoStatus Begin();
  // Holds the file `name` (see held_file.h), when it is there, from now
  // until its change is made: call it before any step names the file, so
  // that the commit reads and keeps the file through its hold. A program
  // that opens a held file before the commit is made makes Make() drop the
  // commit and fail with error 32 naming the file; one that opens an old
  // file after it (it then waits) makes Make() take the commit back, unless
  // another program opened a new file meanwhile (see written_to_kept()).
  // Fails with error 32, holding nothing, when another program holds it
  // now. `*cannot_hold` says why a file is open but not held (see
  // HeldFile::Hold).
  IoStatus Hold(const std::string& name, std::string* cannot_hold);
  // The state of `name` (read whole), through its hold when it is held; its
  // checksum of `kind`.
  IoStatus StateOf(const std::string& name, FileState* state,
                   ChecksumKind kind = ChecksumKind::kKeyed);
  // The new version of `target`, written by `write` under its temporary
  // name and flushed as `durability` says. With `keep`, the target as it is
  // now (when it is there) is kept in the commit's folder. A work file
  // (Durability::kSystem) is put in place after its old file is deleted.
  // `before`, when given, is the target's state as known (read whole
  // earlier, and not written since): it is not read again.
  IoStatus Replace(const std::string& target, Durability durability, bool keep,
                   const std::function<IoStatus(ReplacementFile&)>& write,
                   const FileState* before = nullptr);
  // `source`, a file on the disk whose state is `state`, takes the place of
  // `target` (kept in the commit's folder): its temporary name is a second
  // name of `source`, or a flushed copy.
  IoStatus ReplaceWith(const std::string& target, const std::string& source,
                       const FileState& state);
  // Deletes `name` when it is there; with `keep`, kept in the folder.
  IoStatus Delete(const std::string& name, bool keep);
  // Appends `data` to the text file `name`, which must be there, after its
  // end mark is cut; a line that the file's end leaves open is ended first.
  IoStatus Append(const std::string& name, const std::string& data);

  void set_note(const std::string& note) { record_.note = note; }
  void set_end(CommitRecord::End end) { record_.end = end; }
  const CommitRecord& record() const { return record_; }

  // Checks that every change can be made (each target replaceable or
  // appendable, the folders of the end removable), writes the record, makes
  // the commit and its changes, and ends as `*outcome` says. A rename of a
  // game file that another program holds fails at once with error 32; a
  // rename of the commit's own folders refused so is tried again until
  // `retry` has passed. The status is the first failure. The holds are
  // given up whatever the outcome.
  IoStatus Make(std::chrono::milliseconds retry, CommitOutcome* outcome);

  // After a Make() that succeeded: the game files whose old version another
  // program opened after the commit was made, while another program opened
  // a new file of it, so that the commit was kept: what the first program
  // wrote went to the file's kept copy in the undo set (see
  // kOpenedListName). Empty after nearly every commit.
  const std::vector<std::string>& written_to_kept() const {
    return written_to_kept_;
  }
  // After Make(): the work files that another program held where that stops
  // a replacement (Windows), left as they were.
  const std::vector<std::string>& work_files_left() const {
    return work_files_left_;
  }

 private:
  struct HoldEntry {
    std::unique_ptr<HeldFile> file;
    std::string target;  // the file's name when it was taken hold of
    bool is_new;         // a new file of the commit, held before its rename
  };
  IoStatus Keep(const std::string& target, const FileState* before,
                CommitStep* step);
  // Holds the new file of every held target, where a hold follows a file
  // through its rename (see HoldOutlastsRename).
  IoStatus HoldNewFiles();
  // The first held file (not a new one) that another program opened, as
  // error 32; after the commit point a log only added to does not count.
  IoStatus FirstOpened(bool before_commit_point);
  // After the changes: whether a program opened a held file, and what
  // becomes of the commit then (see Hold()).
  IoStatus SettleOpenedFiles();
  void ReleaseHolds();
  void Abandon();

  CommitRecord record_;
  std::vector<HoldEntry> holds_;
  HeldFiles held_;  // the files of holds_
  std::vector<std::string> written_to_kept_;
  std::vector<std::string> work_files_left_;
  std::vector<std::unique_ptr<ReplacementFile>> temps_;
  std::vector<std::string> linked_temps_;
  std::vector<std::string> durable_folders_;
  bool begun_ = false;
};

// ---- what a start does with a commit it finds ----

// Where each file of a commit stands against its record.
struct CommitCheck {
  std::vector<std::string> changed;   // neither as before nor as after: the
                                      // game (or someone) changed it since
  std::vector<std::string> lost;      // its new file is missing or damaged,
                                      // and it is still as before
  std::vector<std::string> kept_bad;  // a kept file that is missing or
                                      // not as it was
  bool any_made = false;              // some change of the record is made
  bool any_pending = false;           // some replacement is still to be made
};

// Reads the state of every file that the forward record names and says
// where they stand.
IoStatus CheckCommit(const CommitRecord& record, CommitCheck* check);

// What a start did with what an earlier run left.
enum class CommitRecovery {
  kNothing,    // nothing was there
  kFinished,   // a commit was finished: its changes are all made
  kTakenBack,  // a commit turned back was taken back: nothing of it is made
  kDropped,    // a commit whose new files were lost before any change was
               // made was removed: nothing of it is made
  kCleared,    // the leftovers of a commit never made were removed
  kStuck,      // a commit that cannot be finished nor dropped safely: left
               // as it is, for the sysop (see the CommitCheck)
};

struct CommitRecoveryReport {
  CommitRecovery what = CommitRecovery::kNothing;
  CommitRecord record;  // the record found, when there was one
  // For kStuck and kDropped: the files at fault; for kCleared, in `lost`,
  // the names removed.
  CommitCheck check;
  bool changes_made = false;  // this start made or took back a change
};

// `game_files` below: every file of the game that a commit may name, with
// its folder as the game names it (see IsNameOfTheGame in
// platform/commit_names.h). A record that names anything else is refused
// with error 106, as a damaged one is, and nothing of it is done.

// What RecoverCommit would do with the commit made, changing
// nothing: `report->what` is kNothing without one. Fails as RecoverCommit.
IoStatus ExamineCommit(const std::vector<std::string>& game_files,
                       CommitRecoveryReport* report);

// Finishes, takes back or drops the commit made, then removes the
// leftovers: the commit's folders on their way out and, when no commit was
// found, a prepared commit and the files named in `temporaries` (the temporary
// names a commit may leave). A record that cannot be read, or names a file
// outside `game_files`, fails with error 106 and changes nothing.
IoStatus RecoverCommit(const std::vector<std::string>& temporaries,
                       const std::vector<std::string>& game_files,
                       std::chrono::milliseconds retry,
                       CommitRecoveryReport* report);

// Turns the commit made back and takes its changes back, from its
// kept files: the game files as before it. Fails with error 23 naming the
// files when one was changed since or cannot be put back, and changes
// nothing then; with `force`, a file changed since is put back as well.
// Fails as RecoverCommit for a record it cannot use.
IoStatus TakeBackCommit(const std::vector<std::string>& game_files,
                        std::chrono::milliseconds retry, bool force,
                        CommitCheck* check);

// Removes the commit made without making or taking back any more
// of it: its temporary files and its folder go, every other file stays as
// it is. `*found` is false when there is none. A record that names a file
// outside `game_files` fails with error 106, and nothing is removed.
IoStatus DiscardCommit(const std::vector<std::string>& temporaries,
                       const std::vector<std::string>& game_files, bool* found);

// Removes the undo set before the last one (kOldUndoFolderName), which a
// night's commit leaves behind it, when it is there. No commit needs it:
// every commit removes it before its record, and a night does so earlier,
// while its dump tool runs. Fails as the removal does.
IoStatus RemoveOldUndoSet();

// True when a start has something to do: a commit, a prepared one, or one
// of `temporaries`. Reads, never writes.
bool CommitLeftovers(const std::vector<std::string>& temporaries);
