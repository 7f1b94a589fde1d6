// The table of the commit's own names.
#include "platform/commit_files.h"

namespace {

// Answers lookups on one constant table: a single row by its id, or a list of names picked by one
// flag or by a pair of them. Each lookup goes through Rows(), so an edit to a row reaches every
// answer, and the lists keep the table's order.
constexpr CommitPlace kGame = CommitPlace::kGameFolder;
constexpr CommitPlace kInCommit = CommitPlace::kCommitFolder;
constexpr CommitPlace kInUndoSet = CommitPlace::kUndoSet;

// Built on the first call and kept until the program ends, so references to rows stay valid. The
// rows are filled by position: the seven flags must follow the field order of CommitName, since
// two swapped ones would still compile.
const std::vector<CommitName>& Rows() {
  // Columns: place, folder, released only, named by records, before the
  // commit point, left for a start, marks a game, removed by a night. The
  // folders come in the order in which a night's start checks them.
  static const std::vector<CommitName> rows = {
      {CommitNameId::kUndoSet, kUndoFolderName, kGame, true, false, true, false,
       false, true, true,
       "the undo set: the last night's finished commit, for --undo"},
      {CommitNameId::kOldUndoSet, kOldUndoFolderName, kGame, true, false, true,
       false, false, false, true,
       "the undo set that a new one replaced, on its way out: the next "
       "night removes it"},
      {CommitNameId::kOldCommit, kOldCommitFolderName, kGame, true, false, true,
       false, true, false, true,
       "a finished commit that leaves no undo set, on its way out"},
      {CommitNameId::kNewCommit, kNewCommitFolderName, kGame, true, false, true,
       true, true, true, true,
       "the commit being made: the kept files and the record, until its "
       "rename to the commit's name makes the commit"},
      {CommitNameId::kCommit, kCommitFolderName, kGame, true, false, true,
       false, true, true, false,
       "the commit made: a start finishes it or takes it back (a released "
       "version's record is a file of this name)"},
      {CommitNameId::kRecord, kCommitListName, kInCommit, false, false, true,
       false, false, false, false,
       "the record: every change with each file's length and checksum "
       "before and after"},
      {CommitNameId::kOpenedList, kOpenedListName, kInCommit, false, false,
       false, false, false, false, false,
       "the game files whose old version another program opened during the "
       "commit, one a line"},
      {CommitNameId::kReleasedTemp, kReleasedCommitTempName, kGame, false, true,
       false, true, false, false, false,
       "a released version's record before its rename to the commit's name"},
      {CommitNameId::kReleasedUndoSet, kReleasedUndoFolderName, kGame, true,
       true, false, true, false, false, false,
       "a released version's undo set before its rename to the undo set's "
       "name"},
      {CommitNameId::kReleasedUndoList, kReleasedUndoListName, kInUndoSet,
       false, true, false, false, false, false, false,
       "a released version's list of its undo set, which cannot be checked"},
  };
  return rows;
}

}  // namespace

const std::vector<CommitName>& CommitNames() { return Rows(); }

// A new id needs a row of its own: without one, the search falls through to the undo set's row.
const CommitName& CommitNameOf(CommitNameId id) {
  for (const CommitName& row : Rows()) {
    if (row.id == id) return row;
  }
  return Rows().front();  // every id has its row
}

// The caller picks the flag by member pointer: &CommitName::marks_a_game gives VEXUNDO,
// VEXORED.NEW and VEXORED.CMT. The names come without their place, so COMMIT.LST carries no
// folder.
std::vector<std::string> CommitNamesWhere(bool CommitName::*column) {
  std::vector<std::string> names;
  for (const CommitName& row : Rows()) {
    if (row.*column) names.push_back(row.name);
  }
  return names;
}

std::vector<std::string> ReleasedTemporaries() {
  std::vector<std::string> names;
  for (const CommitName& row : Rows()) {
    // Both flags are needed: released_only alone would add UNDO.LST, which lies inside the undo
    // set, and before_commit alone would add VEXORED.NEW. What remains is a file, VEXORED.CMT.$$$,
    // and a folder, VEXUNDO.NEW.
    if (row.released_only && row.before_commit) names.push_back(row.name);
  }
  return names;
}
