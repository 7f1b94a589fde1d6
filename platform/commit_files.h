// The commit's own names: every folder and file that a commit, the
// recovery at a start, an undo and `vexored --check` make, look for or
// remove beside the game's files, one row each, with the temporary name
// that a new file has before its rename. The commit, the start's look for
// leftovers, the recovery, the check of a record's names and the tests
// all read these rows, so that a name is one edit here and a new one is
// one row.
#pragma once

#include <string>
#include <vector>

// The names, in the game's folder unless a row says otherwise. A released
// version's names stay as that version wrote them: a start still meets
// what it left.
constexpr const char* kNewCommitFolderName = "VEXORED.NEW";
constexpr const char* kCommitFolderName = "VEXORED.CMT";
constexpr const char* kUndoFolderName = "VEXUNDO";
constexpr const char* kOldUndoFolderName = "VEXUNDO.OLD";
constexpr const char* kOldCommitFolderName = "VEXORED.OLD";
constexpr const char* kCommitListName = "COMMIT.LST";
constexpr const char* kOpenedListName = "OPENED.LST";
constexpr const char* kReleasedCommitTempName = "VEXORED.CMT.$$$";
constexpr const char* kReleasedUndoFolderName = "VEXUNDO.NEW";
constexpr const char* kReleasedUndoListName = "UNDO.LST";
// A new file's temporary name is the file's own with this added.
constexpr const char* kTempSuffix = ".$$$";

enum class CommitNameId {
  kUndoSet,          // VEXUNDO
  kOldUndoSet,       // VEXUNDO.OLD
  kOldCommit,        // VEXORED.OLD
  kNewCommit,        // VEXORED.NEW
  kCommit,           // VEXORED.CMT
  kRecord,           // COMMIT.LST
  kOpenedList,       // OPENED.LST
  kReleasedTemp,     // VEXORED.CMT.$$$
  kReleasedUndoSet,  // VEXUNDO.NEW
  kReleasedUndoList  // UNDO.LST
};

// Where a name stands.
enum class CommitPlace {
  kGameFolder,    // the game's folder, the current directory
  kCommitFolder,  // the commit's folder: VEXORED.NEW, VEXORED.CMT, and
                  // VEXUNDO once the commit is finished
  kUndoSet,       // the undo set VEXUNDO only
};

struct CommitName {
  CommitNameId id;
  const char* name;
  CommitPlace place;
  bool folder;  // a folder; else a file
  // Made only by a released version, which a start may still meet: this
  // version reads or removes it, and never makes it.
  bool released_only;
  // A commit record may name it (see IsNameOfTheGame): the commit's
  // folders and its record, as a record of a released version names them.
  bool named_by_records;
  // Made before the commit point: found without a commit, the night that
  // made it was stopped before its commit, and the game is as before it.
  bool before_commit;
  // What an earlier run left for a start to do something with: a commit,
  // a prepared one, or a finished commit on its way out (see
  // CommitLeftovers).
  bool left_for_start;
  // Its being there shows a game's folder, where the game's own files may
  // be missing (a commit on its way, or an undo set).
  bool marks_a_game;
  // A night's commit replaces or removes it: before the night begins, a
  // start checks that it can (see CheckRemovable).
  bool removed_by_night;
  // What it is for, in words.
  const char* role;
};

// Every row: the folders in the game's folder first, in the order in which
// a night's start checks them, then the files.
const std::vector<CommitName>& CommitNames();
const CommitName& CommitNameOf(CommitNameId id);
// The names of the rows where `column` is true, in the rows' order.
std::vector<std::string> CommitNamesWhere(bool CommitName::*column);
// The temporary names that a released version's commit may leave in the
// game's folder: a start removes them when it finds no commit.
std::vector<std::string> ReleasedTemporaries();
