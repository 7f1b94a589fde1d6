// The power-cut model: hand-written runs whose crash states are known, under
// POSIX and Windows rules; the same runs made on a real disk, which must
// leave what the model calls nothing lost; labels, paths and errors; and
// folder trees written to a real folder and read back.
#include "support/power_cut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "support/test_util.h"

namespace fs = std::filesystem;

namespace {

using Kind = FileChange::Kind;

// A tree in a line a file or folder: a path ending in '/' is a folder.
struct Entry {
  std::string path;
  // Not read for a folder, since Tree takes only the path of an entry that ends in a slash.
  std::string bytes;
};
using Listing = std::vector<Entry>;

// A file does not bring its folder along: "LOGS/L" alone gives a tree without the folder LOGS,
// which compares unequal to one read from a disk. So a listing names each folder itself. The
// executable flag stays false, as a listing has no place for it, and a file listed twice keeps its
// last bytes.
FileTree Tree(const Listing& listing) {
  FileTree tree;
  for (const Entry& entry : listing) {
    if (!entry.path.empty() && entry.path.back() == '/') {
      // The slash is only the mark of a folder in a listing; "LOGS/OLD/" goes in as "LOGS/OLD",
      // the form that FileTree keeps.
      tree.folders.insert(entry.path.substr(0, entry.path.size() - 1));
    } else {
      tree.files[entry.path].bytes = entry.bytes;
    }
  }
  return tree;
}

// Goes through the stream operator, so that a long file shows up in a failure message as its size
// and not as thousands of bytes.
std::string Text(const FileTree& tree) {
  std::ostringstream out;
  out << tree;
  return out.str();
}

// The helpers below all go through here. Offset, data and the write-through flag keep their
// defaults, and a helper whose kind needs one of them sets it afterwards.
FileChange Change(Kind kind, std::string path, std::string to = "") {
  FileChange change;
  change.kind = kind;
  change.path = std::move(path);
  change.to = std::move(to);
  return change;
}
FileChange Create(std::string path) { return Change(Kind::kCreate, path); }
// The offset may lie past the end of the file. The gap is then zeros, and its pages count as
// changed: a byte written at 8197 of a one-byte file changes pages 0, 1 and 2.
FileChange Write(std::string path, std::uint64_t offset, std::string data) {
  FileChange change = Change(Kind::kWrite, path);
  change.offset = offset;
  change.data = std::move(data);
  return change;
}
// A resize carries the new length of the file in the offset field; it has no field of its own.
FileChange Resize(std::string path, std::uint64_t size) {
  FileChange change = Change(Kind::kResize, path);
  change.offset = size;
  return change;
}
// Makes the file's data durable but not its name: after a create and this flush, the file may
// still be missing from its folder until FlushDir, or under Windows rules until a later rename is
// written through.
FileChange Flush(std::string path) { return Change(Kind::kSync, path); }
FileChange Rename(std::string from, std::string to) {
  return Change(Kind::kRename, from, to);
}
// The flag makes a difference under Windows rules only. There this rename and each name change
// before it are on the disk at once; under POSIX rules it may still be undone.
FileChange RenameThrough(std::string from, std::string to) {
  FileChange change = Change(Kind::kRename, from, to);
  change.write_through = true;
  return change;
}
FileChange Link(std::string from, std::string to) {
  return Change(Kind::kLink, from, to);
}
FileChange Delete(std::string path) { return Change(Kind::kDelete, path); }
FileChange MakeDir(std::string path) { return Change(Kind::kMakeDir, path); }
FileChange RemoveDir(std::string path) {
  return Change(Kind::kRemoveDir, path);
}
// Makes the entries of this one folder durable, not those of the folders inside it. Under Windows
// rules it changes nothing, so runs that end in it have more Windows states than POSIX ones.
FileChange FlushDir(std::string path) { return Change(Kind::kSyncDir, path); }
// Leaves the tree as it was, yet still takes a change number and counts in changes_applied.
FileChange Child(std::string path) { return Change(Kind::kChild, path); }

// Built from a count because a literal of zero bytes turned into a string would end at the first
// of them.
std::string Zeros(std::size_t count) { return std::string(count, '\0'); }

// A run and every tree a power cut after its last change may leave.
struct CrashCase {
  const char* name;
  Listing initial;
  // Numbered from 1 in labels and errors, flushes and child runs included.
  std::vector<FileChange> changes;
  Listing left;  // nothing lost
  // The worst case first, then the rest in any order.
  std::vector<Listing> posix;
  // The first tree has to be the worst case here too. It can differ from the POSIX one: after a
  // rename written through, it is the tree with the rename made.
  std::vector<Listing> windows;
  // When not 0: how many states there are, those above among them.
  std::size_t posix_states = 0;
  std::size_t windows_states = 0;
};

// Both tests that go through the runs share one table, built on the first call and kept to the end
// of the program, so the reference stays good. The strings below stand before the table because
// its entries copy them.
const std::vector<CrashCase>& CrashCases() {
  // The zeroed-pages case: each page changed since the flush as it was
  // flushed, zeros past the flushed end. A: three pages and a bit; page 1
  // and page 3 written, then the file extended to 20000 bytes (pages 3 and
  // 4 changed). B: made anew on its inode and written. C: one byte, then a
  // byte written in page 2 (the gap, pages 0 and 1, changed too). D: two
  // pages, cut to 100 bytes and extended again (both pages changed).
  static const std::string kPages =
      std::string(3 * 4096, 'a') + std::string(100, 't');
  // Starts from 12388 bytes. Byte 4106 lies in page 1 and byte 12338 in page 3; the resize to
  // 20000 then fills the rest of page 3 and the start of page 4 with zeros. Pages 0 and 2 stay as
  // flushed.
  static const std::string kPagesLeft = [] {
    std::string bytes = kPages;
    bytes[4096 + 10] = 'b';
    bytes[3 * 4096 + 50] = 'c';
    bytes.resize(20000, '\0');
    return bytes;
  }();
  // The flushed 12388 bytes and 7612 zeros. Both written letters are gone, since a changed page
  // goes back to its flushed bytes and only the length is new.
  static const std::string kPagesZeroed = kPages + Zeros(20000 - kPages.size());

  static const std::string kTwoPages(2 * 4096, 'd');
  // The 8092 bytes after the cut are zeros although the file has its old length again: extending a
  // file does not bring back what the cut took off.
  static const std::string kCutAndExtended =
      std::string(100, 'd') + Zeros(2 * 4096 - 100);
  // D as flushed: the cut and the extension both lost.
  static const std::string& kTwoPagesZeroed = kTwoPages;
  // D torn: the second half of page 1 as flushed.
  static const std::string kCutAndTorn =
      std::string(100, 'd') + Zeros(4096 + 2048 - 100) + std::string(2048, 'd');

  // A name change sets and removes entries by itself, so one can be kept without those before it.
  // With A renamed to B and then B to C, keeping only the second adds C and removes a B that is
  // not on the disk, which leaves both A and C naming the file. Windows rules keep prefixes only,
  // so that tree is in the POSIX list alone. For torn data, a new file of 7000 bytes has page 1 as
  // its last changed page: bytes up to 6144 are as written and the other 856 are zeros.
  static const std::vector<CrashCase> cases = {
      {"an unflushed write is lost",
       {{"A", "old"}},
       {Write("A", 0, "newer")},
       {{"A", "newer"}},
       {{{"A", "old"}}, {{"A", "old" + Zeros(2)}}, {{"A", "newer"}}},
       {{{"A", "old"}}, {{"A", "old" + Zeros(2)}}, {{"A", "newer"}}}},
      {"a flushed write is kept",
       {{"A", "old"}},
       {Write("A", 0, "newer"), Flush("A")},
       {{"A", "newer"}},
       {{{"A", "newer"}}},
       {{{"A", "newer"}}}},
      {"a rename without a folder flush may be undone",
       {{"A", "a"}},
       {Rename("A", "B")},
       {{"B", "a"}},
       {{{"A", "a"}}, {{"B", "a"}}},
       {{{"A", "a"}}, {{"B", "a"}}}},
      {"a rename written through is on the disk under Windows only",
       {{"A", "a"}},
       {RenameThrough("A", "B")},
       {{"B", "a"}},
       {{{"A", "a"}}, {{"B", "a"}}},
       {{{"B", "a"}}}},
      {"a temp file written, flushed and renamed, its folder not flushed",
       {{"CFG", "old"}},
       {Create("CFG.$$$"), Write("CFG.$$$", 0, "new"), Flush("CFG.$$$"),
        Rename("CFG.$$$", "CFG")},
       {{"CFG", "new"}},
       {{{"CFG", "old"}},
        {{"CFG", "old"}, {"CFG.$$$", "new"}},
        {{"CFG", "new"}}},
       {{{"CFG", "old"}},
        {{"CFG", "old"}, {"CFG.$$$", "new"}},
        {{"CFG", "new"}}}},
      {"a folder flush makes the rename durable under POSIX only",
       {{"CFG", "old"}},
       {Create("CFG.$$$"), Write("CFG.$$$", 0, "new"), Flush("CFG.$$$"),
        Rename("CFG.$$$", "CFG"), FlushDir(".")},
       {{"CFG", "new"}},
       {{{"CFG", "new"}}},
       {{{"CFG", "old"}},
        {{"CFG", "old"}, {"CFG.$$$", "new"}},
        {{"CFG", "new"}}}},
      {"a temp file renamed before its flush may come back empty",
       {{"CFG", "old"}},
       {Create("T"), Write("T", 0, "new"), Rename("T", "CFG"), FlushDir(".")},
       {{"CFG", "new"}},
       {{{"CFG", ""}}, {{"CFG", Zeros(3)}}, {{"CFG", "new"}}},
       {{{"CFG", "old"}},
        {{"CFG", "old"}, {"T", ""}},
        {{"CFG", "old"}, {"T", Zeros(3)}},
        {{"CFG", "old"}, {"T", "new"}},
        {{"CFG", ""}},
        {{"CFG", Zeros(3)}},
        {{"CFG", "new"}}}},
      {"a hard link into a subfolder that was never flushed",
       {{"A", "a"}},
       {MakeDir("U"), FlushDir("."), Link("A", "U/A"), Delete("A"),
        FlushDir(".")},
       {{"U/", ""}, {"U/A", "a"}},
       {{{"U/", ""}}, {{"U/", ""}, {"U/A", "a"}}},
       {{{"A", "a"}},
        {{"A", "a"}, {"U/", ""}},
        {{"A", "a"}, {"U/", ""}, {"U/A", "a"}},
        {{"U/", ""}, {"U/A", "a"}}}},
      {"a folder made, filled, flushed and renamed",
       {},
       {MakeDir("N"), Create("N/F"), Write("N/F", 0, "x"), Flush("N/F"),
        FlushDir("N"), Rename("N", "M")},
       {{"M/", ""}, {"M/F", "x"}},
       {{}, {{"N/", ""}, {"N/F", "x"}}, {{"M/", ""}, {"M/F", "x"}}},
       {{},
        {{"N/", ""}},
        {{"N/", ""}, {"N/F", "x"}},
        {{"M/", ""}, {"M/F", "x"}}}},
      {"a delete may be undone",
       {{"A", "a"}, {"B", "b"}},
       {Delete("A")},
       {{"B", "b"}},
       {{{"A", "a"}, {"B", "b"}}, {{"B", "b"}}},
       {{{"A", "a"}, {"B", "b"}}, {{"B", "b"}}}},
      {"a removed folder may come back with what it held",
       {{"D/", ""}, {"D/X", "x"}},
       {Delete("D/X"), RemoveDir("D")},
       {},
       {{{"D/", ""}, {"D/X", "x"}}, {{"D/", ""}}, {}},
       {{{"D/", ""}, {"D/X", "x"}}, {{"D/", ""}}, {}}},
      {"a move across folders lands whole or not at all",
       {{"CFG", "c"}, {"LOGS/", ""}, {"LOGS/L", "l"}},
       {Rename("CFG", "LOGS/CFG")},
       {{"LOGS/", ""}, {"LOGS/CFG", "c"}, {"LOGS/L", "l"}},
       {{{"CFG", "c"}, {"LOGS/", ""}, {"LOGS/L", "l"}},
        {{"LOGS/", ""}, {"LOGS/CFG", "c"}, {"LOGS/L", "l"}}},
       {{{"CFG", "c"}, {"LOGS/", ""}, {"LOGS/L", "l"}},
        {{"LOGS/", ""}, {"LOGS/CFG", "c"}, {"LOGS/L", "l"}}}},
      {"a later rename written through makes the name changes before it "
       "durable",
       {{"A", "a"}},
       {Create("T"), Write("T", 0, "t"), Flush("T"), Rename("T", "X"),
        Delete("A"), Create("U"), Write("U", 0, "u"), Flush("U"),
        RenameThrough("U", "Y"), Create("Z"), Write("Z", 0, "zz")},
       {{"X", "t"}, {"Y", "u"}, {"Z", "zz"}},
       // POSIX: T, X or neither; A or not; U, Y or neither; no Z or Z in
       // one of three variants.
       {{{"A", "a"}},
        {{"A", "a"}, {"T", "t"}, {"U", "u"}},
        {{"X", "t"}, {"Y", "u"}, {"Z", ""}},
        {{"X", "t"}, {"Y", "u"}, {"Z", Zeros(2)}},
        {{"A", "a"}, {"Z", "zz"}}},
       {{{"X", "t"}, {"Y", "u"}},
        {{"X", "t"}, {"Y", "u"}, {"Z", ""}},
        {{"X", "t"}, {"Y", "u"}, {"Z", Zeros(2)}},
        {{"X", "t"}, {"Y", "u"}, {"Z", "zz"}}},
       3 * 2 * 3 * 4},
      {"pages written or changed since the flush are zeroed, a cut file too",
       {{"A", kPages}, {"B", "before"}, {"C", "c"}, {"D", kTwoPages}},
       {Write("A", 4096 + 10, "b"), Write("A", 3 * 4096 + 50, "c"),
        Resize("A", 20000), Create("B"), Write("B", 0, "xy"),
        Write("C", 2 * 4096 + 5, "z"), Resize("D", 100), Resize("D", 2 * 4096)},
       {{"A", kPagesLeft},
        {"B", "xy"},
        {"C", "c" + Zeros(2 * 4096 + 4) + "z"},
        {"D", kCutAndExtended}},
       {{{"A", kPages}, {"B", "before"}, {"C", "c"}, {"D", kTwoPages}},
        {{"A", kPagesZeroed},
         {"B", "be"},
         {"C", "c" + Zeros(2 * 4096 + 5)},
         {"D", kTwoPagesZeroed}},
        {{"A", kPagesLeft},
         {"B", "xy"},
         {"C", "c" + Zeros(2 * 4096 + 4) + "z"},
         {"D", kCutAndExtended}},
        {{"A", kPages}, {"B", "xy"}, {"C", "c"}, {"D", kCutAndTorn}}},
       {{{"A", kPages}, {"B", "before"}, {"C", "c"}, {"D", kTwoPages}},
        {{"A", kPagesZeroed},
         {"B", "be"},
         {"C", "c" + Zeros(2 * 4096 + 5)},
         {"D", kTwoPagesZeroed}}},
       // Each file in three variants of its own: A, B and C torn are as
       // written (no changed byte in the second half of their last page),
       // D zeroed is as cut back (its flushed pages are all there was).
       3 * 3 * 3 * 3,
       3 * 3 * 3 * 3},
      {"folders flushed at different times may hold each other",
       {},
       {MakeDir("A"), MakeDir("A/B"), FlushDir("."), FlushDir("A"),
        Rename("A/B", "B"), Rename("A", "B/A"), FlushDir("B")},
       {{"B/", ""}, {"B/A/", ""}},
       // The rename of A/B kept alone shows the folder A twice.
       {{{"A/", ""}, {"A/B/", ""}},
        {{"B/", ""}, {"B/A/", ""}},
        {},
        {{"A/", ""}, {"B/", ""}, {"B/A/", ""}}},
       {{},
        {{"A/", ""}},
        {{"A/", ""}, {"A/B/", ""}},
        {{"A/", ""}, {"B/", ""}},
        {{"B/", ""}, {"B/A/", ""}}}},
      {"choices that give the same tree give it once",
       {},
       {MakeDir("N"), Child("kelvexro"), Create("N/F")},
       {{"N/", ""}, {"N/F", ""}},
       {{}, {{"N/", ""}}, {{"N/", ""}, {"N/F", ""}}},
       {{}, {{"N/", ""}}, {{"N/", ""}, {"N/F", ""}}}},
      {"a rename kept while an earlier create is lost",
       {{"B", "b"}},
       {Create("A"), Rename("B", "C")},
       {{"A", ""}, {"C", "b"}},
       {{{"B", "b"}},
        {{"A", ""}, {"B", "b"}},
        {{"C", "b"}},
        {{"A", ""}, {"C", "b"}}},
       {{{"B", "b"}}, {{"A", ""}, {"B", "b"}}, {{"A", ""}, {"C", "b"}}}},
      {"two renames in one folder land as either, both or none",
       {{"A", "a"}, {"B", "b"}},
       {Rename("A", "X"), Rename("B", "Y")},
       {{"X", "a"}, {"Y", "b"}},
       {{{"A", "a"}, {"B", "b"}},
        {{"X", "a"}, {"B", "b"}},
        {{"A", "a"}, {"Y", "b"}},
        {{"X", "a"}, {"Y", "b"}}},
       {{{"A", "a"}, {"B", "b"}},
        {{"X", "a"}, {"B", "b"}},
        {{"X", "a"}, {"Y", "b"}}}},
      {"the second of two renames of a file kept without the first",
       {{"A", "a"}},
       {Rename("A", "B"), Rename("B", "C")},
       {{"C", "a"}},
       {{{"A", "a"}}, {{"B", "a"}}, {{"A", "a"}, {"C", "a"}}, {{"C", "a"}}},
       {{{"A", "a"}}, {{"B", "a"}}, {{"C", "a"}}}},
      {"each file's unflushed data in its own variant",
       {{"A", "aa"}, {"B", "bb"}},
       {Write("A", 0, "xyz"), Write("B", 0, "uvw")},
       {{"A", "xyz"}, {"B", "uvw"}},
       {{{"A", "aa"}, {"B", "bb"}},
        {{"A", "aa" + Zeros(1)}, {"B", "bb"}},
        {{"A", "xyz"}, {"B", "bb"}},
        {{"A", "aa"}, {"B", "bb" + Zeros(1)}},
        {{"A", "aa" + Zeros(1)}, {"B", "bb" + Zeros(1)}},
        {{"A", "xyz"}, {"B", "bb" + Zeros(1)}},
        {{"A", "aa"}, {"B", "uvw"}},
        {{"A", "aa" + Zeros(1)}, {"B", "uvw"}},
        {{"A", "xyz"}, {"B", "uvw"}}},
       {{{"A", "aa"}, {"B", "bb"}},
        {{"A", "aa" + Zeros(1)}, {"B", "bb"}},
        {{"A", "xyz"}, {"B", "bb"}},
        {{"A", "aa"}, {"B", "bb" + Zeros(1)}},
        {{"A", "aa" + Zeros(1)}, {"B", "bb" + Zeros(1)}},
        {{"A", "xyz"}, {"B", "bb" + Zeros(1)}},
        {{"A", "aa"}, {"B", "uvw"}},
        {{"A", "aa" + Zeros(1)}, {"B", "uvw"}},
        {{"A", "xyz"}, {"B", "uvw"}}}},
      {"a rewritten page torn in its middle",
       {{"A", std::string(2 * 4096, 'a')}},
       {Write("A", 0, std::string(2 * 4096, 'b'))},
       {{"A", std::string(2 * 4096, 'b')}},
       // Zeroed is as cut back: the file had its length.
       {{{"A", std::string(2 * 4096, 'a')}},
        {{"A", std::string(2 * 4096, 'b')}},
        {{"A", std::string(4096 + 2048, 'b') + std::string(2048, 'a')}}},
       {{{"A", std::string(2 * 4096, 'a')}},
        {{"A", std::string(2 * 4096, 'b')}},
        {{"A", std::string(4096 + 2048, 'b') + std::string(2048, 'a')}}}},
      {"a new file's torn page ends in zeros",
       {},
       {Create("N"), Write("N", 0, std::string(7000, 'n')), FlushDir(".")},
       {{"N", std::string(7000, 'n')}},
       {{{"N", ""}},
        {{"N", Zeros(7000)}},
        {{"N", std::string(7000, 'n')}},
        {{"N", std::string(6144, 'n') + Zeros(7000 - 6144)}}},
       {{},
        {{"N", ""}},
        {{"N", Zeros(7000)}},
        {{"N", std::string(7000, 'n')}},
        {{"N", std::string(6144, 'n') + Zeros(7000 - 6144)}}}},
      {"data as written while the names are undone",
       {{"A", "a"}},
       {Write("A", 0, "bb"), Rename("A", "B")},
       {{"B", "bb"}},
       {{{"A", "a"}},
        {{"A", "a" + Zeros(1)}},
        {{"A", "bb"}},
        {{"B", "a"}},
        {{"B", "a" + Zeros(1)}},
        {{"B", "bb"}}},
       {{{"A", "a"}},
        {{"A", "a" + Zeros(1)}},
        {{"A", "bb"}},
        {{"B", "a"}},
        {{"B", "a" + Zeros(1)}},
        {{"B", "bb"}}}},
  };
  return cases;
}

// Checks the states of one rule set against the trees wanted: as many (or
// `count`),
// none repeated, the worst case first, each tree wanted among them.
void ExpectStates(const std::string& name,
                  const std::vector<PowerCutState>& got,
                  const std::vector<Listing>& want, std::size_t count) {
  // Made before the checks so that a failure of the count, or a wanted tree that is not found, can
  // show every state with its label.
  std::string listing;
  for (const PowerCutState& state : got) {
    listing += "\n  " + state.label + ": " + Text(state.tree);
  }
  // Has to stop this function when the count is wrong, because the next check reads got[0]. An
  // empty `got` ends here as long as `want` holds at least one tree, which each case has to see
  // to.
  ASSERT_EQ(got.size(), count == 0 ? want.size() : count)
      << name << ", the states:" << listing;
  // Only the place of the worst case is checked; the other states may come in any order.
  EXPECT_EQ(got[0].tree, Tree(want[0]))
      << name << ", the worst case:\n"
      << TreeDifference(Tree(want[0]), got[0].tree);
  // Compares the trees themselves and not their digests, so a repeat is found without relying on
  // the hashing that the model uses to drop repeats. The largest exact lists are small enough for
  // every pair: 81 states give 3240 comparisons.
  for (std::size_t i = 0; i < got.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      EXPECT_NE(got[i].tree, got[j].tree)
          << name << ": " << got[i].label << " repeats " << got[j].label;
    }
  }
  // When `count` is 0 this completes an exact match: as many states as wanted trees, none repeated
  // and each wanted one found leave no room for an extra state. With a count given, the wanted
  // trees are samples, and only their number and presence are checked.
  for (const Listing& wanted : want) {
    const FileTree tree = Tree(wanted);
    EXPECT_TRUE(
        std::any_of(got.begin(), got.end(),
                    [&](const PowerCutState& s) { return s.tree == tree; }))
        << name << ": no state " << tree << " among" << listing;
  }
}

// The states of `model` under `rules`; none, with a failure, when the model
// gives none.
std::vector<PowerCutState> States(const std::string& name,
                                  const PowerCutModel& model, CutRules rules) {
  std::vector<PowerCutState> states;
  std::string error;
  // Adds a failure and goes on instead of using ASSERT, which GoogleTest allows only in functions
  // that return nothing.
  if (!model.PowerCutStates(rules, &states, &error)) {
    ADD_FAILURE() << name << ": " << error;
  }
  return states;
}

std::vector<PowerCutState> AllStates(const std::string& name,
                                     const PowerCutModel& model) {
  std::vector<PowerCutState> states;
  std::string error;
  if (!model.AllPowerCutStates(&states, &error)) {
    ADD_FAILURE() << name << ": " << error;
  }
  return states;
}

// Applies `changes` to `model`; false after a failure, which it reports.
bool ApplyAll(const std::string& name, const std::vector<FileChange>& changes,
              PowerCutModel* model) {
  for (const FileChange& change : changes) {
    std::string error;
    // Stops at the first change refused, since the later ones build on it: a write to a file whose
    // create failed would only add a second, misleading error.
    if (!model->Apply(change, &error)) {
      ADD_FAILURE() << name << ": " << error;
      return false;
    }
  }
  return true;
}

TEST(PowerCutModel, HandWrittenRunsGiveTheirKnownStates) {
  for (const CrashCase& c : CrashCases()) {
    // The folder need not exist. The model works in memory, and the runs name their files relative
    // to the root, so any absolute path would do.
    PowerCutModel model(Tree(c.initial), fs::path("/game"));
    // A run that cannot be applied has already reported its failure; the loop goes on so that the
    // other runs are still checked.
    if (!ApplyAll(c.name, c.changes, &model)) continue;
    // Flushes, folder flushes and child runs count as well as changes of names and data, which
    // keeps the numbers in the labels in step with the recorded run.
    EXPECT_EQ(model.changes_applied(), c.changes.size()) << c.name;
    const FileTree left = model.NothingLost().tree;
    EXPECT_EQ(left, Tree(c.left)) << c.name << ", nothing lost:\n"
                                  << TreeDifference(Tree(c.left), left);
    ExpectStates(std::string(c.name) + ", POSIX",
                 States(c.name, model, CutRules::kPosix), c.posix,
                 c.posix_states);
    ExpectStates(std::string(c.name) + ", Windows",
                 States(c.name, model, CutRules::kWindows), c.windows,
                 c.windows_states);
    // Both rule sets together: each tree once.
    const std::vector<PowerCutState> all = AllStates(c.name, model);
    // The two rule sets share many trees. The unflushed write of "newer" over "old" has the same
    // three under both, so the joint list must hold three and not six. Only repeats are looked for
    // here, as the trees of each set were checked above.
    for (std::size_t i = 0; i < all.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        EXPECT_NE(all[i].tree, all[j].tree) << c.name << ": " << all[i].label;
      }
    }
  }
}

// Makes a recorded change on the real disk, relative to the current folder.
void MakeChange(const FileChange& change, std::error_code* ec) {
  // The paths are used as recorded, with no root put before them, so the current folder must be
  // the one that holds the run's tree. Flags such as write_through are not looked at: they decide
  // what survives a cut, not what a reader sees now.
  switch (change.kind) {
    case Kind::kCreate:
      // The unnamed stream is closed at the end of this statement, so the file is there before the
      // next change. Truncating empties an existing file in place, which matches a create over a
      // name that the model already has, as for B in the zeroed-pages run.
      std::ofstream(change.path, std::ios::binary | std::ios::trunc);
      break;
    case Kind::kWrite: {
      // Opening for reading and writing keeps the bytes already there; opening for writing alone
      // would empty the file, and a write in its middle would lose the rest. A file that is
      // missing is not made.
      std::fstream file(change.path,
                        std::ios::binary | std::ios::in | std::ios::out);
      // May go past the end. In the zeroed-pages run C holds one byte and the write lands at 8197,
      // which must leave 8196 zeros between the two letters.
      file.seekp(static_cast<std::streamoff>(change.offset));
      file.write(change.data.data(),
                 static_cast<std::streamsize>(change.data.size()));
      // Streams report no error code of their own, so a file that did not open is turned into one
      // here, for the caller to check in the same way as the filesystem calls.
      if (!file) *ec = std::make_error_code(std::errc::io_error);
      break;
    }
    case Kind::kResize:
      // The offset field is the new length. A longer file is filled up with zeros, which the cut
      // and extended file D relies on.
      fs::resize_file(change.path, change.offset, *ec);
      break;
    case Kind::kRename:
      // Replaces a file that already has the new name, as the runs that rename a temp file over
      // CFG need.
      fs::rename(change.path, change.to, *ec);
      break;
    case Kind::kLink:
      fs::create_hard_link(change.path, change.to, *ec);
      break;
    case Kind::kDelete:
    case Kind::kRemoveDir:
      // One call serves both kinds, as it removes a file or an empty folder. A folder that still
      // holds something gives an error, just as the model refuses it.
      fs::remove(change.path, *ec);
      break;
    case Kind::kMakeDir:
      fs::create_directory(change.path, *ec);
      break;
    case Kind::kSync:
    case Kind::kSyncDir:
    case Kind::kChild:
      break;  // nothing that a reader sees
  }
}

// Guards the model's idea of each change against the real file system. The wanted trees of the
// other test are written by hand, so a mistake made both there and in the model would pass it, but
// not this comparison.
TEST(PowerCutModel, NothingLostIsWhatTheSameChangesLeaveOnADisk) {
  for (const CrashCase& c : CrashCases()) {
    // A new folder for each run, because WriteFileTree takes only an empty one and files left by
    // one run would show up in the next. MakeChange relies on this folder being the current one.
    ScopedTempDir dir;
    std::string error;
    ASSERT_TRUE(WriteFileTree(Tree(c.initial), dir.path(), &error))
        << c.name << ": " << error;
    // Takes the real folder as its root, though the recorded paths are relative and would resolve
    // the same under another.
    PowerCutModel model(Tree(c.initial), dir.path());
    // The whole run is made on the disk first and on the model afterwards. Neither reads the
    // other, so only the final trees have to agree.
    for (const FileChange& change : c.changes) {
      std::error_code ec;
      MakeChange(change, &ec);
      // Ends the whole test, not just this run: later changes would work on a tree that is not the
      // one the run describes.
      ASSERT_FALSE(ec) << c.name << ": " << DescribeFileChange(change) << ": "
                       << ec.message();
    }
    if (!ApplyAll(c.name, c.changes, &model)) continue;
    FileTree disk;
    ASSERT_TRUE(ReadFileTree(dir.path(), &disk, &error))
        << c.name << ": " << error;
    // The disk is the reference, so it goes first into TreeDifference as the tree wanted. The
    // executable flags are compared too, and files made by a run must have none on either side.
    EXPECT_EQ(model.NothingLost().tree, disk)
        << c.name << ":\n"
        << TreeDifference(disk, model.NothingLost().tree);
  }
}

TEST(PowerCutModel, LabelsNameTheChangeTheRulesAndTheVariant) {
  PowerCutModel model(Tree({{"CFG", "c"}, {"LOGS/", ""}}), fs::path("/game"));
  std::string error;
  // A write past the flushed end: the zeroed data differ from those cut
  // back and from those written.
  ASSERT_TRUE(model.Apply(Write("CFG", 0, "de"), &error)) << error;
  // An absolute path and one with a leading "./" are given on purpose: the labels below must still
  // say CFG and LOGS/CFG. The rename touches two folders but counts as one name change, kept or
  // lost whole.
  ASSERT_TRUE(model.Apply(Rename("/game/CFG", "./LOGS/CFG"), &error)) << error;
  // The new file is empty and was never written, so its variants are all the same and no label
  // below mentions its data.
  ASSERT_TRUE(model.Apply(Create("LOGS/N"), &error)) << error;
  // The number counts all three changes, the write too, while "2 unflushed" in the labels counts
  // only the rename and the create.
  const std::string change = "after change 3 (create LOGS/N), ";
  std::vector<std::string> labels;
  for (const PowerCutState& state : AllStates("labels", model)) {
    labels.push_back(state.label);
  }
  // A sample of the twelve POSIX states: four subsets of two name changes, times three variants of
  // the one written file. A file goes by the path it has in that state's tree, so the same data is
  // labelled CFG where the rename is undone and LOGS/CFG where it is kept. In "name change 3 kept
  // of 2 unflushed" the 3 is a change number and the 2 is a count.
  const std::string wanted[] = {
      change + "POSIX, unflushed name changes undone, data cut back",
      change +
          "POSIX, unflushed name changes undone, data cut back but CFG "
          "zeroed",
      change +
          "POSIX, name change 3 kept of 2 unflushed, data cut back but "
          "CFG as written",
      change +
          "POSIX, name change 2 kept of 2 unflushed, data cut back but "
          "LOGS/CFG zeroed",
      change + "POSIX, every unflushed name change kept, data cut back",
  };
  for (const std::string& label : wanted) {
    EXPECT_NE(std::find(labels.begin(), labels.end(), label), labels.end())
        << "no state labelled " << label;
  }
  EXPECT_EQ(model.NothingLost().label,
            "after change 3 (create LOGS/N), nothing lost");

  // Asked for on their own, since every Windows tree of this run is also a POSIX one and the joint
  // list, which gives each tree once, keeps the POSIX label.
  std::vector<std::string> windows;
  for (const PowerCutState& state :
       States("labels", model, CutRules::kWindows)) {
    windows.push_back(state.label);
  }
  const std::string none = change + "Windows, 0 of 2 name changes kept";
  // "Through change 2" is the number of the last change kept, which differs from the count of 1
  // because change 1 was a write and no name change.
  const std::string one =
      change + "Windows, 1 of 2 name changes kept (through change 2)";
  const std::string two =
      change + "Windows, 2 of 2 name changes kept (through change 3)";
  // Compares the whole list, so the order is fixed too: shorter prefixes first, and in each the
  // data cut back, then zeroed, then as written. No torn label appears, as two bytes do not reach
  // the second half of their page and torn data equal those written.
  EXPECT_EQ(
      windows,
      (std::vector<std::string>{
          none + ", data cut back", none + ", data cut back but CFG zeroed",
          none + ", data cut back but CFG as written", one + ", data cut back",
          one + ", data cut back but LOGS/CFG zeroed",
          one + ", data cut back but LOGS/CFG as written",
          two + ", data cut back", two + ", data cut back but LOGS/CFG zeroed",
          two + ", data cut back but LOGS/CFG as written"}));
}

TEST(PowerCutModel, PastTheBoundTheSweepIsCoarseButKeepsItsCorners) {
  // 2^12 subsets of name changes are within the bound, 2^13 are not; nine
  // files in four variants each, 4^9, are not either. Past it, each name
  // change alone kept and alone undone, and every file in one variant or
  // one file apart from the rest.
  struct Case {
    const char* name;
    int files;
    bool written;        // each file rewritten, not made
    std::size_t states;  // POSIX states, each tree once
    // Checked against both SweepIsCoarse and the text of every label, so the two must agree.
    bool coarse;
  };
  // The bound is inclusive: 12 creates give exactly 4096 combinations and are covered in full, 13
  // give 8192 and are not. For the rewritten files, 4 trees have all files alike; then each of 9
  // files takes its 3 other variants against two backgrounds, 54 more, which makes 58.
  static const Case kCases[] = {
      {"12 files made", 12, false, std::size_t(1) << 12, false},
      // None, all, and each of 13 alone kept or alone undone.
      {"13 files made", 13, false, 2 + 2 * 13, true},
      // Every file in one of 4 variants, then one file in each of its 4
      // while the others are cut back, or as written (the same tree once).
      {"9 files rewritten", 9, true, 4 + 2 * 9 * 3, true},
  };
  for (const Case& c : kCases) {
    Listing initial;
    std::vector<FileChange> changes;
    for (int i = 0; i < c.files; ++i) {
      const std::string name = "F" + std::to_string(i);
      if (c.written) {
        initial.push_back({name, std::string(2 * 4096, 'a')});
        // Growing the file to three pages makes all four variants differ: 8192 old bytes cut back;
        // the same and 4096 zeros when zeroed; 12288 new bytes as written; and 10240 new bytes
        // with 2048 zeros when torn. Without the third page, zeroed would equal cut back.
        changes.push_back(Resize(name, 3 * 4096));
        changes.push_back(Write(name, 0, std::string(3 * 4096, 'b')));
      } else {
        // Left empty, so the file has a single data variant and the number of combinations comes
        // from the name changes alone.
        changes.push_back(Create(name));
      }
    }
    PowerCutModel model(Tree(initial), fs::path("/game"));
    if (!ApplyAll(c.name, changes, &model)) continue;
    EXPECT_EQ(model.SweepIsCoarse({CutRules::kPosix}), c.coarse) << c.name;
    std::vector<PowerCutState> states;
    std::string error;
    ASSERT_TRUE(model.PowerCutStates(CutRules::kPosix, &states, &error))
        << c.name << ": " << error;
    EXPECT_EQ(states.size(), c.states) << c.name;
    for (const PowerCutState& state : states) {
      // Holds in both directions: each label of a coarse sweep says so, and none of a full one
      // does.
      EXPECT_EQ(state.label.find("(coarse sweep)") != std::string::npos,
                c.coarse)
          << c.name << ": " << state.label;
    }
    // The rewritten files keep their names throughout, so their trees all hold nine files and the
    // sizes would say nothing.
    if (!c.written) {
      // The corners: nothing kept, everything kept.
      std::set<std::size_t> sizes;
      for (const PowerCutState& state : states) {
        // Each create that is kept adds one file, so the number of files in a tree tells how many
        // name changes were kept.
        sizes.insert(state.tree.files.size());
      }
      EXPECT_TRUE(sizes.count(0) && sizes.count(std::size_t(c.files)))
          << c.name;
    }
  }
}

TEST(PowerCutModel, PathsAreTakenRelativeToTheRoot) {
  struct Case {
    const char* name;
    FileChange change;
    // Only a part is compared, as the full message starts with the number and the words of the
    // change.
    const char* error;  // a part of the error, or nullptr when it applies
  };
  // "/gamer" starts with the same characters as "/game" but is another folder, so a comparison of
  // characters instead of path parts would wrongly take it as inside. The refused renames and
  // links fail for different reasons, on the old name or on the new one, and each must be found
  // before anything is changed.
  const Case kCases[] = {
      {"plain", Write("D/A", 0, "!"), nullptr},
      {"with ./", Write("./D/A", 0, "!"), nullptr},
      {"with .. inside", Write("D/../D/./A", 0, "!"), nullptr},
      {"absolute under the root", Write("/game/D/A", 0, "!"), nullptr},
      {"the root with a trailing slash", FlushDir("/game/"), nullptr},
      {"above the root", Write("../A", 0, "!"), "../A is outside /game"},
      {"absolute elsewhere", Write("/gamer/D/A", 0, "!"),
       "/gamer/D/A is outside /game"},
      {"rename out of the root", Rename("D/A", "/elsewhere/A"),
       "/elsewhere/A is outside"},
      {"empty", Delete(""), "the path is empty"},
      {"a missing file", Write("D/B", 0, "!"), "there is no file D/B"},
      {"a missing folder", Create("E/A"), "there is no folder E"},
      {"a file as a folder", Create("D/A/B"), "there is no folder D/A"},
      {"a folder written", Write("D", 0, "!"), "there is no file D"},
      {"a folder deleted", Delete("D"), "there is no file D"},
      {"the top folder deleted", Delete("."), "the path is the top folder"},
      {"a folder made twice", MakeDir("D"), "D is there already"},
      {"a folder removed that holds a file", RemoveDir("D"),
       "the folder D is not empty"},
      {"a link over a name", Link("D/A", "B"), "B is there already"},
      {"a folder linked", Link("D", "E"), "there is no file D"},
      {"a file renamed over a folder", Rename("B", "D"), "D is a folder"},
      {"a folder renamed into itself", Rename("D", "D/E"),
       "the folder D would move into itself"},
      {"a file flushed as a folder", FlushDir("B"), "there is no folder B"},
  };
  for (const Case& c : kCases) {
    const FileTree initial = Tree({{"D/", ""}, {"D/A", "a"}, {"B", "b"}});
    // A new model for each case, so that the writes that succeed do not alter the tree that later
    // cases start from.
    PowerCutModel model(initial, fs::path("/game"));
    std::string error;
    const bool applied = model.Apply(c.change, &error);
    if (c.error == nullptr) {
      EXPECT_TRUE(applied) << c.name << ": " << error;
      continue;
    }
    EXPECT_FALSE(applied) << c.name;
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the message begins with the change's number. It is 1 although nothing was applied: the error
    // gives the number that the change would have had.
    EXPECT_EQ(error.rfind("change 1 (", 0), 0u) << c.name << ": " << error;
    EXPECT_NE(error.find(c.error), std::string::npos)
        << c.name << ": " << error;
    EXPECT_EQ(model.changes_applied(), 0u) << c.name;
    // A change that is refused must leave nothing half done. A rename out of the root, for one,
    // has a good old name and fails only on the new one, and the file has to keep its old name.
    EXPECT_EQ(model.NothingLost().tree, initial)
        << c.name << ": changed by a failure";
  }
  // The applied forms all wrote the same file.
  PowerCutModel model(Tree({{"D/", ""}, {"D/A", "a"}}), fs::path("/game/"));
  std::string error;
  // The root was given with a trailing slash and the path has a "." in it; both must be normalized
  // away for the two to match. Offset 1 is the end of the one-byte file, so the write appends and
  // "a" becomes "ab".
  ASSERT_TRUE(model.Apply(Write("/game/./D/A", 1, "b"), &error)) << error;
  EXPECT_EQ(model.NothingLost().tree, Tree({{"D/", ""}, {"D/A", "ab"}}));
}

TEST(FileTree, WrittenToAFolderAndReadBackIsTheSame) {
  ScopedTempDir dir;
  // Entries that a careless copy would lose: an empty folder, a folder in a folder, an empty file,
  // a carriage return and a control byte that text mode may change, and a file that begins with a
  // zero byte. That last one gives its length, 9, because the literal would otherwise end at once.
  FileTree tree = Tree({{"EMPTY/", ""},
                        {"LOGS/", ""},
                        {"LOGS/OLD/", ""},
                        {"LOGS/OLD/HVSTWSYS.LOG", "line\r\n\x1a"},
                        {"HVSTW.CFG", std::string("\0\xff\x01 bytes", 9)},
                        {"KELTEMP.DAT", ""},
                        {"kelvexro", "#!/bin/sh\n"}});
  // Set by hand, as a listing cannot carry the flag. It has to survive as the owner's execute
  // permission on the real file.
  tree.files["kelvexro"].executable = true;
  std::string error;
  // The folder "copy" does not exist yet and is made by the call.
  ASSERT_TRUE(WriteFileTree(tree, dir.path() / "copy", &error)) << error;
  FileTree read;
  ASSERT_TRUE(ReadFileTree(dir.path() / "copy", &read, &error)) << error;
  EXPECT_EQ(read, tree) << TreeDifference(tree, read);

  // Only into an empty folder.
  EXPECT_FALSE(WriteFileTree(tree, dir.path() / "copy", &error));
  EXPECT_NE(error.find("is not empty"), std::string::npos) << error;
  // Nor out of it.
  FileTree leaving = Tree({{"../OUT", "x"}});
  EXPECT_FALSE(WriteFileTree(leaving, dir.path() / "other", &error));
  EXPECT_NE(error.find("leaves the tree"), std::string::npos) << error;
  // Written under "other", the path would have landed here, one folder up. The error alone would
  // not show that the file had not been made first.
  EXPECT_FALSE(fs::exists(dir.path() / "OUT"));
}

TEST(FileTree, DifferenceNamesEachFileAndFolder) {
  // Between them the two trees have one difference of each kind: A differs in its bytes, B in its
  // flag only, C and E are extra and D is missing.
  const FileTree want = Tree({{"A", "abc"}, {"B", "b"}, {"D/", ""}});
  FileTree got = Tree({{"A", "abd"}, {"C", "c"}, {"E/", ""}, {"B", "b"}});
  got.files["B"].executable = true;
  EXPECT_EQ(TreeDifference(want, want), "");
  // Folders come before files. Bytes are counted from 0, so "abd" and "abc" first differ at byte
  // 2, and a file whose bytes are equal is reported for its flag alone.
  EXPECT_EQ(TreeDifference(want, got),
            "folder D/ missing\n"
            "folder E/ not wanted\n"
            "file A: 3 bytes \"abd\", want 3 bytes \"abc\"; first difference "
            "at byte 2\n"
            "file B: executable, want not\n"
            "file C not wanted (1 byte \"c\")\n");
  // The form that the failure messages above use for a tree: all on one line, a folder marked by
  // its slash and the flag named only where it is set.
  EXPECT_EQ(
      Text(got),
      "{A: 3 bytes \"abd\"; B: 1 byte \"b\", executable; C: 1 byte \"c\"; E/}");
}

}  // namespace
