// Tests of the commit: its record and the detection of a damaged one; a
// commit made whole, or, when any one of its changes fails, taken back in
// the same run; and what a start does with a commit it finds, as a stop
// left it or as a person damaged it.
#include "platform/commit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/commit_files.h"
#include "platform/file_changes.h"
#include "support/test_util.h"

namespace fs = std::filesystem;

namespace {

// No time is left for trying a refused rename again, so an injected refusal ends as the commit's
// own failure instead of being overcome by a later try that the observer lets through.
constexpr std::chrono::milliseconds kNoRetry{0};

using Kind = CommitStep::Kind;

// Every file under the current directory with its content, "/" for a
// folder; the names of `skip` left out.
using Tree = std::map<std::string, std::string>;
// The map sorts by name, so two trees compare equal whatever order the directory walk took.
Tree TreeHere() {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(".")) {
    // The walk yields paths such as "./logs/GAME.LOG"; taking them relative to "." and with
    // forward slashes gives "logs/GAME.LOG", the form of key that the tests look up and compare.
    const std::string name =
        entry.path().lexically_relative(".").generic_string();
    tree[name] = entry.is_directory() ? "/" : ReadFileText(entry.path());
  }
  return tree;
}

// True when `name` is one of the commit's own folders or in one of them.
bool InCommitsOwnFolder(const std::string& name) {
  const std::string first = name.substr(0, name.find('/'));
  for (const CommitName& row : CommitNames()) {
    if (row.folder && first == row.name) return true;
  }
  return false;
}

// The game's files of a tree: everything but the commit's own folders.
Tree GameFiles(const Tree& tree) {
  Tree game;
  for (const auto& [name, content] : tree) {
    if (!InCommitsOwnFolder(name)) game[name] = content;
  }
  return game;
}

Tree UndoSet(const Tree& tree) {
  Tree set;
  for (const auto& [name, content] : tree) {
    if (name.rfind(std::string(kUndoFolderName) + "/", 0) == 0) {
      set[name] = content;
    }
  }
  return set;
}

// A game of a few files and the undo set of the night before.
void MakeGame() {
  WriteFileText("GAME.CFG", "old settings");
  WriteFileText("SECTORS.DAT", "old sectors");
  WriteFileText("WORK.DAT", "old work file");
  WriteFileText("OLDWORK.DAT", "a work file that goes");
  fs::create_directory("logs");
  WriteFileText("logs/GAME.LOG", "first night\r\n\x1a");
  fs::create_directory(kUndoFolderName);
  WriteFileText(std::string(kUndoFolderName) + "/GAME.CFG",
                "the night before's settings");
  WriteFileText(std::string(kUndoFolderName) + "/" + kCommitListName,
                "the night before's list");
}

// Every file of that game that a commit may name, as a night names them:
// the game's and their temporary names.
std::vector<std::string> GameFileNames() {
  std::vector<std::string> names;
  for (const char* name : {"GAME.CFG", "SECTORS.DAT", "WORM.DAT", "WORK.DAT",
                           "OLDWORK.DAT", "GAME.LOG", "logs/GAME.LOG"}) {
    names.push_back(name);
    names.push_back(std::string(name) + kTempSuffix);
  }
  return names;
}

// A night's changes to that game: two game files kept for undo, a new file,
// a work file, a deletion and an append.
IoStatus PrepareNight(CommitMaker* commit) {
  auto text = [](const std::string& content) {
    // The writer captures its own copy of the content, so it does not depend on how long the
    // argument of `text` lives.
    return [content](ReplacementFile& file) {
      return file.Write(content.data(), content.size());
    };
  };
  IoStatus status = commit->Begin();
  // Each step runs only while the ones before it succeeded, so the status returned is that of the
  // first failure.
  if (status.ok()) {
    status = commit->Replace("GAME.CFG", Durability::kDisk, true,
                             text("new settings"));
  }
  if (status.ok()) {
    status = commit->Replace("SECTORS.DAT", Durability::kDisk, true,
                             text("new sectors"));
  }
  if (status.ok()) {
    // MakeGame() writes no WORM.DAT, so `keep` finds nothing to keep here. This is the step whose
    // taking back must remove a file rather than restore one.
    status = commit->Replace("WORM.DAT", Durability::kDisk, true,
                             text("a new file"));
  }
  if (status.ok()) {
    // Without `keep` there is no copy of the old work file, and the same goes for the deletion of
    // OLDWORK.DAT. Tests that take a commit back leave these files out of the comparison where the
    // changes to them may already have been made.
    status = commit->Replace("WORK.DAT", Durability::kSystem, false,
                             text("new work file"));
  }
  if (status.ok()) status = commit->Delete("OLDWORK.DAT", false);
  if (status.ok()) status = commit->Append("logs/GAME.LOG", "second night\r\n");
  commit->set_note("logs/GAME.LOG");
  return status;
}

// The game after that night.
Tree NightDone() {
  // The result starts from the directory as it is now: entries not set below are taken as found.
  // Called while temporary files are there, it would count them as part of the finished game, so
  // tests that need a full expectation call it before preparing the commit.
  Tree tree = GameFiles(TreeHere());
  tree["GAME.CFG"] = "new settings";
  tree["SECTORS.DAT"] = "new sectors";
  tree["WORM.DAT"] = "a new file";
  tree["WORK.DAT"] = "new work file";
  tree.erase("OLDWORK.DAT");
  tree["logs/GAME.LOG"] = "first night\r\nsecond night\r\n";
  return tree;
}

// Refuses the `nth` change of the file layer (from 0) with error 5, or all
// of them from then on.
class RefuseChange : public FileChangeObserver {
 public:
  // The observer is one global slot: a new object takes it over, and the destructor clears it
  // instead of restoring an earlier one, so these objects must not be nested. An `nth` of -1
  // without `from_then_on` matches no change and only counts them.
  explicit RefuseChange(int nth, bool from_then_on = false)
      : nth_(nth), from_then_on_(from_then_on) {
    SetFileChangeObserver(this);
  }
  ~RefuseChange() override { SetFileChangeObserver(nullptr); }
  IoStatus Before(const FileChange& change) override {
    // Refused changes are counted as well, so `n` is the position of the change among all those
    // attempted. With `nth` 3, three changes pass, the fourth fails, and later ones pass again
    // unless `from_then_on` is set.
    const int n = seen_++;
    if (n == nth_ || (from_then_on_ && n > nth_)) {
      refused_ = change.path;
      return ErrorStatus(5, "change", change.path);
    }
    return OkStatus();
  }
  void After(const FileChange&) override {}
  int seen() const { return seen_; }
  const std::string& refused() const { return refused_; }

 private:
  int nth_;
  bool from_then_on_;
  int seen_ = 0;
  std::string refused_;
};

// ---- the record ----

CommitRecord EveryKind() {
  // Holds the four step kinds that are not marked as belonging to records of version 1.
  CommitRecord record;
  record.note = "C:\\My BBS\\LOGS\\HVSTW.LOG";
  // Direction and end both differ from their defaults; a field dropped by the encoding would
  // otherwise come back as its default and go unnoticed.
  record.direction = CommitRecord::Direction::kBack;
  record.end = CommitRecord::End::kNoUndoSet;
  CommitStep replace;
  replace.kind = Kind::kReplace;
  replace.name = "HVSTW.CFG.$$$";
  replace.target = "HVSTW.CFG";
  // The states before and after have the same length but different content, so a mix-up of the two
  // shows in the comparison.
  replace.before = FileState::Of("old", 3);
  replace.after = FileState::Of("new", 3);
  replace.kept = "HVSTW.CFG";
  CommitStep move;
  move.kind = Kind::kMove;
  move.name = "my logs/HVSTWSEC.D8A.$$$";
  move.target = "my logs/HVSTWSEC.D8A";
  move.after = FileState::Of("x", 1);
  // This step leaves `name`, both states and `kept` at their defaults, so the encoding must also
  // bring back fields that are not set.
  CommitStep remove;
  remove.kind = Kind::kDelete;
  remove.target = "KELPOR.DAT";
  CommitStep append;
  append.kind = Kind::kAppend;
  append.target = "HVSTW.LOG";
  append.offset = 10;
  append.tail = "\x1a\x1a";
  // Fields that a careless encoding would trip over: blanks, line ends and
  // the end line's own text.
  append.data = "END 0123\r\nline: 5:x\r\n\x1a";
  record.steps = {replace, move, remove, append};
  return record;
}

// Compares everything except `version`, which callers check themselves. The step counts are
// compared first, so the loop below never indexes past the end of `b.steps`.
bool SameRecord(const CommitRecord& a, const CommitRecord& b) {
  if (a.note != b.note || a.direction != b.direction || a.end != b.end ||
      a.steps.size() != b.steps.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.steps.size(); ++i) {
    const CommitStep& x = a.steps[i];
    const CommitStep& y = b.steps[i];
    if (x.kind != y.kind || x.name != y.name || x.target != y.target ||
        x.before != y.before || x.after != y.after || x.kept != y.kept ||
        x.offset != y.offset || x.tail != y.tail || x.data != y.data) {
      return false;
    }
  }
  return true;
}

TEST(CommitRecord, EncodingKeepsEveryField) {
  // A record made now, and one of version 2 as a start turns it back: each
  // in its own version, its states of that version's checksum.
  const struct Case {
    int version;
    ChecksumKind kind;
    const char* header;
  } cases[] = {{3, ChecksumKind::kKeyed, "VEXORED COMMIT 3\r\n"},
               {2, ChecksumKind::kWords, "VEXORED COMMIT 2\r\n"}};
  for (const Case& c : cases) {
    CommitRecord record = EveryKind();
    record.version = c.version;
    for (CommitStep& step : record.steps) {
      if (step.before.exists) step.before = FileState::Of("old", 3, c.kind);
      if (step.after.exists) step.after = FileState::Of("new", 3, c.kind);
    }
    const std::string bytes = record.Encode();
    EXPECT_EQ(bytes.compare(0, std::strlen(c.header), c.header), 0)
        << c.version;
    CommitRecord decoded;
    ASSERT_TRUE(CommitRecord::Decode(bytes, &decoded)) << c.version;
    EXPECT_TRUE(SameRecord(decoded, record)) << c.version;
    EXPECT_EQ(decoded.version, c.version);
    EXPECT_EQ(decoded.checksum_kind(), c.kind) << c.version;
  }
  EXPECT_EQ(CommitRecord{}.version, 3) << "the version a commit writes";
}

TEST(CommitRecord, DamagedRecordIsNoRecord) {
  const std::string bytes = EveryKind().Encode();
  CommitRecord decoded;
  // A record cut anywhere, as a write stopped part way leaves it.
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    EXPECT_FALSE(CommitRecord::Decode(bytes.substr(0, size), &decoded))
        << "cut to " << size << " bytes";
  }
  // Any byte changed, and bytes after its end.
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    // Each pass starts from the undamaged bytes, so exactly one byte is wrong at a time.
    std::string damaged = bytes;
    // Flipping this bit always changes the byte, and for a letter it changes only the case: 'E'
    // (0x45) becomes 'e' (0x65). The loop also runs over the checksum line, so a hex digit 'a'
    // turned into 'A' must be refused too, although it has the same numeric value.
    damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
    EXPECT_FALSE(CommitRecord::Decode(damaged, &decoded)) << "byte " << at;
  }
  // A whole record followed by one more byte must fail as well: the checksum line has to be the
  // very end.
  EXPECT_FALSE(CommitRecord::Decode(bytes + "x", &decoded));
}

TEST(CommitRecord, ReadsTheRecordsOfTheFirstVersion) {
  // As the first version wrote them: names only, and its own step kinds.
  const std::string bytes = SealedFirstVersionRecord(
      "VEXORED COMMIT 1\r\nN 9:HVSTW.LOG\r\n"
      "I 11:VEXUNDO.NEW 7:VEXUNDO\r\nR 13:HVSTW.CFG.$$$ 9:HVSTW.CFG\r\n"
      "D 10:KELPOR.DAT\r\nA 9:HVSTW.LOG 4 0: 5:line\n\r\n");
  CommitRecord record;
  ASSERT_TRUE(CommitRecord::Decode(bytes, &record));
  EXPECT_EQ(record.version, 1);
  ASSERT_EQ(record.steps.size(), 4u);
  EXPECT_EQ(record.steps[0].kind, Kind::kInstallFolder);
  EXPECT_EQ(record.steps[2].target, "KELPOR.DAT");
  EXPECT_EQ(record.steps[3].target, "HVSTW.LOG");
  EXPECT_EQ(record.steps[3].offset, 4u);
}

// ---- making a commit ----

TEST(Commit, MakesEveryChangeAndKeepsTheReplacedFilesAsTheUndoSet) {
  ScopedTempDir dir;
  MakeGame();
  const Tree before = GameFiles(TreeHere());
  const Tree done = NightDone();
  CommitMaker commit;
  ASSERT_TRUE(PrepareNight(&commit).ok());
  CommitOutcome outcome;
  ASSERT_TRUE(commit.Make(kNoRetry, &outcome).ok());
  EXPECT_EQ(outcome, CommitOutcome::kMade);
  const Tree after = TreeHere();
  EXPECT_EQ(GameFiles(after), done);
  // The undo set: the old game files, under their names, and the record.
  const Tree set = UndoSet(after);
  EXPECT_EQ(set.at(std::string(kUndoFolderName) + "/GAME.CFG"),
            before.at("GAME.CFG"));
  EXPECT_EQ(set.at(std::string(kUndoFolderName) + "/SECTORS.DAT"),
            before.at("SECTORS.DAT"));
  EXPECT_EQ(set.count(std::string(kUndoFolderName) + "/WORM.DAT"), 0u)
      << "it was not there before";
  EXPECT_EQ(set.count(std::string(kUndoFolderName) + "/WORK.DAT"), 0u)
      << "work files are not kept";
  CommitRecord record;
  ASSERT_TRUE(CommitRecord::Read(
                  std::string(kUndoFolderName) + "/" + kCommitListName, &record)
                  .ok());
  EXPECT_EQ(record.steps.size(), 6u);
  for (const char* gone :
       {kCommitFolderName, kNewCommitFolderName, kOldCommitFolderName,
        "GAME.CFG.$$$", "WORK.DAT.$$$"}) {
    EXPECT_FALSE(fs::exists(gone)) << gone;
  }
  // The undo set it replaced, aside whole for the next night to remove.
  const std::string old_set = kOldUndoFolderName;
  EXPECT_EQ(ReadFileText(old_set + "/GAME.CFG"), "the night before's settings");
  EXPECT_EQ(ReadFileText(old_set + "/" + kCommitListName),
            "the night before's list");
  ASSERT_TRUE(RemoveOldUndoSet().ok());
  EXPECT_FALSE(fs::exists(old_set));
  EXPECT_TRUE(RemoveOldUndoSet().ok()) << "none is there";
}

TEST(Commit, AppendedLinesStartALineOfTheirOwn) {
  // An open line gets a line end before the new text, also when a Ctrl-Z follows it: "a\x1a" loses
  // the mark, becomes "a\r\n" and then takes "b\r\n". An empty log has no open line, so no blank
  // line is put in front.
  const struct {
    const char* name;
    std::string log;
    std::string after;
  } cases[] = {
      {"ended line", "a\r\n", "a\r\nb\r\n"},
      {"open line", "a", "a\r\nb\r\n"},
      {"open line before the end mark", "a\x1a", "a\r\nb\r\n"},
      {"empty log", "", "b\r\n"},
  };
  for (const auto& c : cases) {
    ScopedTempDir dir;
    WriteFileText("GAME.LOG", c.log);
    CommitMaker commit;
    ASSERT_TRUE(commit.Begin().ok());
    ASSERT_TRUE(commit.Append("GAME.LOG", "b\r\n").ok());
    CommitOutcome outcome;
    ASSERT_TRUE(commit.Make(kNoRetry, &outcome).ok()) << c.name;
    EXPECT_EQ(ReadFileText("GAME.LOG"), c.after) << c.name;
  }
}

TEST(Commit, AFailedChangeBeforeOrAfterTheCommitLeavesTheGameAsItWas) {
  // How many changes of the file layer a whole commit makes.
  int changes = 0;
  {
    ScopedTempDir dir;
    MakeGame();
    CommitMaker commit;
    ASSERT_TRUE(PrepareNight(&commit).ok());
    RefuseChange count(-1);
    CommitOutcome outcome;
    ASSERT_TRUE(commit.Make(kNoRetry, &outcome).ok());
    changes = count.seen();
  }
  ASSERT_GT(changes, 10);
  int taken_back = 0;
  for (int k = 0; k < changes; ++k) {
    ScopedTempDir dir;
    MakeGame();
    const Tree before = TreeHere();
    CommitMaker commit;
    ASSERT_TRUE(PrepareNight(&commit).ok());
    CommitOutcome outcome;
    IoStatus status;
    std::string refused;
    {
      RefuseChange refuse(k);
      status = commit.Make(kNoRetry, &outcome);
      refused = refuse.refused();
    }
    const Tree after = TreeHere();
    const std::string where =
        "change " + std::to_string(k) + " (" + refused + ")";
    if (outcome == CommitOutcome::kMade) {
      // A change past the commit's end: what is left to remove.
      EXPECT_EQ(GameFiles(after), NightDone()) << where;
      continue;
    }
    EXPECT_FALSE(status.ok()) << where;
    ASSERT_TRUE(outcome == CommitOutcome::kNotMade ||
                outcome == CommitOutcome::kTakenBack)
        << where << ": outcome " << int(outcome);
    if (outcome == CommitOutcome::kTakenBack) ++taken_back;
    // The game as before; the work files may be new.
    Tree game = GameFiles(after);
    Tree expected = GameFiles(before);
    game.erase("WORK.DAT");
    expected.erase("WORK.DAT");
    game.erase("OLDWORK.DAT");
    expected.erase("OLDWORK.DAT");
    EXPECT_EQ(game, expected) << where;
    EXPECT_EQ(UndoSet(after), UndoSet(before)) << where;
    EXPECT_FALSE(fs::exists(kCommitFolderName)) << where;
    EXPECT_FALSE(fs::exists(kNewCommitFolderName)) << where;
    for (const auto& entry : after) {
      EXPECT_EQ(entry.first.find(kTempSuffix), std::string::npos)
          << where << ": " << entry.first;
    }
  }
  EXPECT_GT(taken_back, 5) << "refusals came after the commit was made";
}

TEST(Commit, ATakeBackThatFailsIsFinishedByTheNextStart) {
  ScopedTempDir dir;
  MakeGame();
  const Tree before = TreeHere();
  CommitMaker commit;
  ASSERT_TRUE(PrepareNight(&commit).ok());
  // The commit is made (its folder renamed), then every change refused:
  // the first rename, the record turned back, the take-back itself. The
  // change that makes the commit is the rename of the prepared folder.
  int made_at = -1;
  class FindRename : public FileChangeObserver {
   public:
    void After(const FileChange& change) override {
      if (change.kind == FileChange::Kind::kRename &&
          change.path == kNewCommitFolderName) {
        at = n;
      }
      ++n;
    }
    int n = 0;
    int at = -1;
  } find;
  {
    ScopedTempDir probe_dir;
    MakeGame();
    CommitMaker probe;
    ASSERT_TRUE(PrepareNight(&probe).ok());
    SetFileChangeObserver(&find);
    CommitOutcome outcome;
    ASSERT_TRUE(probe.Make(kNoRetry, &outcome).ok());
    SetFileChangeObserver(nullptr);
  }
  made_at = find.at;
  ASSERT_GE(made_at, 0);
  CommitOutcome outcome;
  {
    // The sync of the game folder after the rename, and all after it.
    RefuseChange refuse(made_at + 1, true);
    EXPECT_FALSE(commit.Make(kNoRetry, &outcome).ok());
  }
  EXPECT_TRUE(outcome == CommitOutcome::kLeftToFinish ||
              outcome == CommitOutcome::kLeftToTakeBack)
      << int(outcome);
  EXPECT_TRUE(fs::is_directory(kCommitFolderName));
  CommitRecoveryReport report;
  ASSERT_TRUE(RecoverCommit({}, GameFileNames(), kNoRetry, &report).ok());
  const Tree after = TreeHere();
  if (outcome == CommitOutcome::kLeftToFinish) {
    EXPECT_EQ(report.what, CommitRecovery::kFinished);
    EXPECT_EQ(GameFiles(after), NightDone());
  } else {
    EXPECT_EQ(report.what, CommitRecovery::kTakenBack);
    Tree game = GameFiles(after);
    Tree expected = GameFiles(before);
    game.erase("WORK.DAT");
    expected.erase("WORK.DAT");
    EXPECT_EQ(game, expected);
    EXPECT_EQ(UndoSet(after), UndoSet(before));
  }
  EXPECT_FALSE(fs::exists(kCommitFolderName));
}

// ---- what a start finds ----

// A commit made, none of its changes yet: as a stop right after the rename
// of its folder leaves it.
void MadeButNotChanged() {
  MakeGame();
  CommitMaker commit;
  ASSERT_TRUE(PrepareNight(&commit).ok());
  class StopAfterTheRename : public FileChangeObserver {
   public:
    IoStatus Before(const FileChange&) override {
      return made ? ErrorStatus(5, "stop", "") : OkStatus();
    }
    void After(const FileChange& change) override {
      made = made || (change.kind == FileChange::Kind::kRename &&
                      change.path == kNewCommitFolderName);
    }
    bool made = false;
  } stop;
  SetFileChangeObserver(&stop);
  // The take-back is refused too: everything stays as the stop left it.
  CommitOutcome outcome;
  (void)commit.Make(kNoRetry, &outcome);
  SetFileChangeObserver(nullptr);
  ASSERT_TRUE(fs::is_directory(kCommitFolderName));
}

struct FoundCase {
  const char* name;
  std::function<void()> damage;  // done to the commit as the stop left it
  CommitRecovery what;
  bool game_as_after;  // else as before (for kStuck: as the damage left it)
  const char* named;   // a file the check names, or ""
};

// GoogleTest finds this by overload and shows the case's name in its messages instead of the raw
// bytes of the struct.
void PrintTo(const FoundCase& c, std::ostream* os) { *os << c.name; }

class Found : public testing::TestWithParam<FoundCase> {};

TEST_P(Found, IsFinishedDroppedOrLeftAsTheFilesSay) {
  const FoundCase& c = GetParam();
  ScopedTempDir dir;
  MakeGame();
  const Tree before = GameFiles(TreeHere());
  const Tree done = NightDone();
  MadeButNotChanged();
  c.damage();
  const Tree damaged = TreeHere();

  CommitRecoveryReport report;
  const IoStatus status = RecoverCommit({}, GameFileNames(), kNoRetry, &report);
  EXPECT_EQ(report.what, c.what);
  const Tree after = TreeHere();
  if (c.what == CommitRecovery::kStuck) {
    EXPECT_EQ(status.number, dos_error::kDataError);
    EXPECT_EQ(after, damaged) << "a commit left for the sysop is not touched";
  } else {
    ASSERT_TRUE(status.ok()) << FailureText(status);
    Tree game = GameFiles(after);
    Tree expected = c.game_as_after ? done : before;
    if (!c.game_as_after) {
      game.erase("WORK.DAT");
      expected.erase("WORK.DAT");
    }
    EXPECT_EQ(game, expected);
    EXPECT_FALSE(fs::exists(kCommitFolderName));
  }
  if (c.named[0] != '\0') {
    std::vector<std::string> named = report.check.changed;
    named.insert(named.end(), report.check.lost.begin(),
                 report.check.lost.end());
    named.insert(named.end(), report.check.kept_bad.begin(),
                 report.check.kept_bad.end());
    EXPECT_NE(std::find(named.begin(), named.end(), c.named), named.end())
        << c.named;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commit, Found,
    testing::Values(
        FoundCase{"AsTheStopLeftIt", [] {}, CommitRecovery::kFinished, true,
                  ""},
        FoundCase{"HalfMade", [] { fs::rename("GAME.CFG.$$$", "GAME.CFG"); },
                  CommitRecovery::kFinished, true, ""},
        FoundCase{"NewFileDeletedBeforeAnyChange",
                  [] { fs::remove("SECTORS.DAT.$$$"); },
                  CommitRecovery::kDropped, false, "SECTORS.DAT"},
        FoundCase{"NewFileDamagedBeforeAnyChange",
                  [] { WriteFileText("SECTORS.DAT.$$$", "new sectorz"); },
                  CommitRecovery::kDropped, false, "SECTORS.DAT"},
        FoundCase{"NewFileDeletedAfterAChange",
                  [] {
                    fs::rename("GAME.CFG.$$$", "GAME.CFG");
                    fs::remove("SECTORS.DAT.$$$");
                  },
                  CommitRecovery::kStuck, false, "SECTORS.DAT"},
        FoundCase{"TargetChangedBeforeItsRename",
                  [] { WriteFileText("SECTORS.DAT", "played on"); },
                  CommitRecovery::kStuck, false, "SECTORS.DAT"},
        FoundCase{"TargetChangedAfterItsRename",
                  [] {
                    fs::rename("GAME.CFG.$$$", "GAME.CFG");
                    WriteFileText("GAME.CFG", "played on");
                  },
                  CommitRecovery::kStuck, false, "GAME.CFG"},
        FoundCase{
            "EveryRenameMadeThenPlayedOn",
            [] {
              for (const char* name : {"GAME.CFG", "SECTORS.DAT", "WORM.DAT"}) {
                fs::rename(std::string(name) + kTempSuffix, name);
              }
              WriteFileText("SECTORS.DAT", "new sectors");
            },
            CommitRecovery::kFinished, true, ""},
        FoundCase{
            "KeptFileDeleted",
            [] { fs::remove(std::string(kCommitFolderName) + "/GAME.CFG"); },
            CommitRecovery::kFinished, true, ""}),
    [](const testing::TestParamInfo<FoundCase>& info) {
      return std::string(info.param.name);
    });

TEST(Commit, DamagedRecordStopsAndChangesNothing) {
  ScopedTempDir dir;
  MadeButNotChanged();
  const std::string list =
      ReadFileText(std::string(kCommitFolderName) + "/" + kCommitListName);
  for (std::size_t size : {std::size_t(0), std::size_t(20), list.size() - 1}) {
    WriteFileText(std::string(kCommitFolderName) + "/" + kCommitListName,
                  list.substr(0, size));
    const Tree damaged = TreeHere();
    CommitRecoveryReport report;
    EXPECT_EQ(RecoverCommit({}, GameFileNames(), kNoRetry, &report).number, 106)
        << size;
    EXPECT_EQ(TreeHere(), damaged) << size;
  }
}

TEST(Commit, TakeBackPutsTheGameAsBeforeAndDiscardKeepsItAsItIs) {
  for (const bool take_back : {true, false}) {
    SCOPED_TRACE(take_back ? "take back" : "discard");
    ScopedTempDir dir;
    MakeGame();
    const Tree before = TreeHere();
    MadeButNotChanged();
    fs::rename("GAME.CFG.$$$", "GAME.CFG");
    WriteFileText("GAME.CFG", "played on");
    Tree played;
    for (const auto& [name, content] : GameFiles(TreeHere())) {
      if (name.find(kTempSuffix) == std::string::npos) played[name] = content;
    }
    if (take_back) {
      CommitCheck check;
      EXPECT_EQ(TakeBackCommit(GameFileNames(), kNoRetry, false, &check).number,
                23)
          << "a file changed since is kept unless forced";
      ASSERT_EQ(check.changed, std::vector<std::string>{"GAME.CFG"});
      ASSERT_TRUE(TakeBackCommit(GameFileNames(), kNoRetry, true, &check).ok());
      Tree game = GameFiles(TreeHere());
      Tree expected = GameFiles(before);
      EXPECT_EQ(game, expected);
    } else {
      bool found = false;
      ASSERT_TRUE(DiscardCommit({}, GameFileNames(), &found).ok());
      EXPECT_TRUE(found);
      EXPECT_EQ(GameFiles(TreeHere()), played);
      EXPECT_EQ(UndoSet(TreeHere()), UndoSet(before));
    }
    EXPECT_FALSE(fs::exists(kCommitFolderName));
    for (const auto& entry : TreeHere()) {
      EXPECT_EQ(entry.first.find(kTempSuffix), std::string::npos)
          << entry.first;
    }
  }
}

TEST(Commit, AppendSeesHowFarAnEarlierTryCame) {
  // An old end mark just out of reach of the append's search (the last 128
  // bytes) stays where it is.
  const std::string old_log =
      "night 0\r\n\x1a" + std::string(118, '-') + "night 1\r\n";
  const std::string data = "night 2\r\nits report\r\n";
  const struct {
    const char* name;
    std::string log_before;  // the log when the record is carried out
    std::string log_after;
  } cases[] = {
      {"not begun", old_log + "\x1a", old_log + data},
      {"end mark cut", old_log, old_log + data},
      {"part written", old_log + data.substr(0, 5), old_log + data},
      {"all written", old_log + data, old_log + data},
      {"the game wrote after it", old_log + data + "game\r\n",
       old_log + data + "game\r\n"},
      {"the game wrote before it", old_log + "game\r\n\x1a",
       old_log + "game\r\n" + data},
      {"the game's line left open before it", old_log + "game\x1a",
       old_log + "game\r\n" + data},
      {"part written after the game's lines",
       old_log + "game\r\n" + data.substr(0, 12), old_log + "game\r\n" + data},
  };
  for (const auto& c : cases) {
    ScopedTempDir dir;
    WriteFileText("GAME.LOG", old_log + "\x1a");
    CommitMaker commit;
    ASSERT_TRUE(commit.Begin().ok());
    ASSERT_TRUE(commit.Append("GAME.LOG", data).ok());
    {
      // Stopped right after the commit is made.
      class StopAfterTheRename : public FileChangeObserver {
       public:
        IoStatus Before(const FileChange&) override {
          return made ? ErrorStatus(5, "stop", "") : OkStatus();
        }
        void After(const FileChange& change) override {
          made = made || change.kind == FileChange::Kind::kRename;
        }
        bool made = false;
      } stop;
      SetFileChangeObserver(&stop);
      CommitOutcome outcome;
      (void)commit.Make(kNoRetry, &outcome);
      SetFileChangeObserver(nullptr);
    }
    ASSERT_TRUE(fs::is_directory(kCommitFolderName)) << c.name;
    WriteFileText("GAME.LOG", c.log_before);
    CommitRecoveryReport report;
    ASSERT_TRUE(RecoverCommit({}, GameFileNames(), kNoRetry, &report).ok())
        << c.name;
    EXPECT_EQ(ReadFileText("GAME.LOG"), c.log_after) << c.name;
  }
}

TEST(Commit, LeftoversOfACommitNeverMadeAreRemoved) {
  ScopedTempDir dir;
  MakeGame();
  const Tree before = TreeHere();
  {
    CommitMaker commit;
    ASSERT_TRUE(PrepareNight(&commit).ok());
    // As a kill before the commit leaves them: the object's end would
    // remove them, a kill does not.
    fs::copy(kNewCommitFolderName, "KEEP.NEW", fs::copy_options::recursive);
    fs::copy("GAME.CFG.$$$", "KEEP.$$$");
  }
  fs::rename("KEEP.NEW", kNewCommitFolderName);
  fs::rename("KEEP.$$$", "GAME.CFG.$$$");
  EXPECT_TRUE(CommitLeftovers({"GAME.CFG.$$$"}));
  CommitRecoveryReport report;
  ASSERT_TRUE(RecoverCommit({"GAME.CFG.$$$", "SECTORS.DAT.$$$"},
                            GameFileNames(), kNoRetry, &report)
                  .ok());
  EXPECT_EQ(report.what, CommitRecovery::kCleared);
  EXPECT_EQ(TreeHere(), before);
  EXPECT_FALSE(CommitLeftovers({"GAME.CFG.$$$"}));
}

}  // namespace
