// A night's commit as a sysop meets it after a stop: killed right after it
// was made, then found as it was left, with the game's play on one of its
// files, or with its own files damaged one way each; and undo sets whose
// list or kept files are damaged. Each start either finishes exactly or
// changes nothing and says which files and what to do.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "demo_game.h"
#include "driver/run.h"
#include "night_in_child.h"
#include "platform/commit_files.h"
#include "run/night_files.h"
#include "support/child_process.h"
#include "support/test_util.h"

namespace fs = std::filesystem;

namespace {

using Files = std::map<std::string, std::vector<std::uint8_t>>;

Files GameFilesOf(const fs::path& game) {
  Files files;
  for (const std::string& name : UndoFileNames()) {
    files[name] = fs::exists(game / name) ? ReadFileBytes(game / name)
                                          : std::vector<std::uint8_t>{'-'};
  }
  return files;
}

// Every file of the folder but the run's own error log and lock.
Files TreeOf(const fs::path& game) {
  Files tree;
  for (const auto& entry : fs::recursive_directory_iterator(game)) {
    const std::string name =
        entry.path().lexically_relative(game).generic_string();
    if (name == "VEXOR.ERR" || name == "VEXORED.LCK") continue;
    tree[name] = entry.is_directory() ? std::vector<std::uint8_t>{'/'}
                                      : ReadFileBytes(entry.path());
  }
  return tree;
}

struct Outcome {
  int status;
  std::string output;
};

// Runs vexored in `game` with the words of `args` as its arguments.
Outcome Vexored(const fs::path& game, const std::string& args = "") {
  ChildOptions options;
  options.directory = game;
  options.argv = {VEXORED_BIN};
  std::istringstream words(args);
  for (std::string word; words >> word;) options.argv.push_back(word);
  options.output = game.parent_path() / "run.out";
  const ChildRun run = RunChild(options);
  return {run.status, JoinWrappedMessages(run.output)};
}

bool Says(const Outcome& run, const std::string& text) {
  return run.output.find(text) != std::string::npos;
}

class StoppedCommit : public testing::Test {
 protected:
  void SetUp() override {
    game_ = temp_.path() / "game";
    DemoGameOptions options;
    options.directory = game_;
    options.sectors = 300;
    options.ports = 60;
    options.seed = 7;
    options.kelvexro = KELVEXRO_BIN;
    std::string err;
    ASSERT_TRUE(MakeDemoGame(options, &err)) << err;
    // A night, then the next one killed right after its commit was made.
    ASSERT_EQ(InChild(game_, [] { return RunVexored({}); }), 0);
    before_ = GameFilesOf(game_);
    InChild(game_, [] {
      KillAfter kill(MakesTheCommit);
      return RunVexored({});
    });
    ASSERT_TRUE(fs::is_directory(game_ / kCommitFolderName));
  }

  fs::path game_;
  Files before_;
  ScopedTempDir temp_;
};

TEST_F(StoppedCommit, IsFinishedByTheNextStart) {
  const Outcome run = Vexored(game_, "--version");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Says(run,
                   "finished the commit of a night that was stopped during "
                   "it; the game has all of that night's changes"))
      << run.output;
  EXPECT_FALSE(fs::exists(game_ / kCommitFolderName));
  EXPECT_NE(GameFilesOf(game_), before_);
  // The history has both nights, the second from its commit, and then the
  // start that finished it.
  const std::string history = ReadFileText(game_ / "LOGS/VEXORED.LOG");
  const std::size_t second = history.rfind("  night committed, exit 0\r\n");
  ASSERT_NE(second, std::string::npos) << history;
  EXPECT_NE(history.rfind("  night committed, exit 0\r\n", second - 1),
            std::string::npos)
      << history;
  EXPECT_NE(history.find("  finished the commit of a night that was", second),
            std::string::npos)
      << history;
  // Its undo set holds the files as they were before it.
  const Outcome undo = Vexored(game_, "--undo");
  EXPECT_EQ(undo.status, 0) << undo.output;
  EXPECT_EQ(GameFilesOf(game_), before_);
}

// The board played on after the stop, writing a file in place as the game
// does: one the commit had replaced already, or one it had not.
void PlayOn(const fs::path& file) {
  std::vector<std::uint8_t> played = ReadFileBytes(file);
  played[played.size() / 2] ^= 0x01;
  WriteFileBytes(file, played);
}

TEST_F(StoppedCommit, ChangedSinceStopsTheStartUntilTheSysopChooses) {
  fs::rename(game_ / "HVSTW.CFG.$$$", game_ / "HVSTW.CFG");
  PlayOn(game_ / "HVSTW.CFG");
  const Files tree = TreeOf(game_);

  for (const char* arg : {"", "--version", "--check"}) {
    SCOPED_TRACE(arg);
    const Outcome run = Vexored(game_, arg);
    if (std::string(arg) == "") {
      EXPECT_EQ(run.status, 23) << run.output;
      EXPECT_TRUE(Says(run, "HVSTW.CFG")) << run.output;
      EXPECT_TRUE(Says(run, "VEXORED --undo")) << run.output;
      EXPECT_TRUE(Says(run, "VEXORED --discard")) << run.output;
      const std::string errors = ReadFileText(game_ / "VEXOR.ERR");
      EXPECT_NE(errors.find("HVSTW.CFG"), std::string::npos);
      // The advice's lines carry VEXOR.ERR's prefix alone.
      EXPECT_EQ(errors.find("VEXORED ERROR :VEXORED:"), std::string::npos)
          << errors;
    } else if (std::string(arg) == "--check") {
      EXPECT_EQ(run.status, 2) << run.output;
    } else {
      EXPECT_EQ(run.status, 0) << "asking always answers\n" << run.output;
    }
    EXPECT_EQ(TreeOf(game_), tree) << "nothing was touched";
  }

  // An undo asks to be forced: it would drop the play.
  Outcome undo = Vexored(game_, "--undo");
  EXPECT_EQ(undo.status, 23) << undo.output;
  EXPECT_EQ(TreeOf(game_), tree);
  undo = Vexored(game_, "--undo --force");
  EXPECT_EQ(undo.status, 0) << undo.output;
  EXPECT_EQ(GameFilesOf(game_), before_);
  EXPECT_FALSE(fs::exists(game_ / kCommitFolderName));
  EXPECT_EQ(Vexored(game_).status, 0) << "the next night runs";
}

TEST_F(StoppedCommit, ForcedUndoPutsBackWhatItKeptOfAStoppedCommit) {
  // The commit keeps a second name of the file it had not replaced yet:
  // the game's writes in place reach that one too, so the file stays as the
  // game left it, and every other file goes back as it was.
  PlayOn(game_ / "HVSTWSEC.D8A");
  const Files tree = TreeOf(game_);
  const Outcome asked = Vexored(game_, "--undo");
  EXPECT_EQ(asked.status, 23) << asked.output;
  EXPECT_TRUE(Says(asked, "HVSTWSEC.D8A")) << asked.output;
  EXPECT_EQ(TreeOf(game_), tree);

  Files expected = before_;
  expected["HVSTWSEC.D8A"] = ReadFileBytes(game_ / "HVSTWSEC.D8A");
  const Outcome undo = Vexored(game_, "--undo --force");
  EXPECT_EQ(undo.status, 0) << undo.output;
  EXPECT_EQ(GameFilesOf(game_), expected);
  EXPECT_FALSE(fs::exists(game_ / kCommitFolderName));
  EXPECT_FALSE(fs::exists(game_ / "HVSTWSEC.D8A.$$$"));
  EXPECT_EQ(Vexored(game_).status, 0) << "the next night runs";
}

TEST_F(StoppedCommit, DiscardKeepsTheGameAsItIs) {
  PlayOn(game_ / "HVSTWSEC.D8A");
  const Files files = GameFilesOf(game_);
  const Outcome discard = Vexored(game_, "--discard");
  EXPECT_EQ(discard.status, 0) << discard.output;
  EXPECT_EQ(GameFilesOf(game_), files);
  for (const auto& [name, bytes] : TreeOf(game_)) {
    EXPECT_EQ(name.find(kTempSuffix), std::string::npos) << name;
    EXPECT_NE(name, kCommitFolderName);
  }
  EXPECT_EQ(Vexored(game_, "--discard").status, 18)
      << "nothing left to discard";
  EXPECT_EQ(Vexored(game_).status, 0) << "the next night runs";
}

// The commit's own files damaged one way each.
struct Damage {
  const char* name;
  std::function<void(const fs::path& game)> make;
  int status;        // of the next start
  bool as_before;    // the game then as before the stopped night
  const char* says;  // a line of its output holds it
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class DamagedStoppedCommit : public StoppedCommit,
                             public testing::WithParamInterface<Damage> {};

TEST_P(DamagedStoppedCommit, FinishesExactlyOrChangesNothing) {
  const Damage& d = GetParam();
  d.make(game_);
  const Files tree = TreeOf(game_);
  const Outcome run = Vexored(game_, "--version");
  if (d.status != 0) {
    // --version answers, and the commit is left as it is.
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(TreeOf(game_), tree);
    const Outcome night = Vexored(game_);
    EXPECT_EQ(night.status, d.status) << night.output;
    EXPECT_TRUE(Says(night, d.says)) << night.output;
    EXPECT_EQ(TreeOf(game_), tree);
    return;
  }
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Says(run, d.says)) << run.output;
  EXPECT_FALSE(fs::exists(game_ / kCommitFolderName));
  if (d.as_before) {
    EXPECT_EQ(GameFilesOf(game_), before_);
  }
  for (const auto& [name, bytes] : TreeOf(game_)) {
    EXPECT_EQ(name.find(kTempSuffix), std::string::npos) << name;
  }
  EXPECT_EQ(Vexored(game_).status, 0) << "the next night runs";
}

std::vector<Damage> Damages() {
  std::vector<Damage> damages;
  for (const std::string& file : UndoFileNames()) {
    const std::string temp = std::string(file) + kTempSuffix;
    damages.push_back({"", [temp](const fs::path& g) { fs::remove(g / temp); },
                       0, true, "dropped a commit whose new"});
    damages.push_back({"",
                       [temp](const fs::path& g) {
                         std::vector<std::uint8_t> bytes =
                             ReadFileBytes(g / temp);
                         bytes[bytes.size() / 2] ^= 0x40;
                         WriteFileBytes(g / temp, bytes);
                       },
                       0, true, "dropped a commit whose new"});
  }
  static const char* const kNames[] = {
      "HvstwCfgMissing",     "HvstwCfgChanged",    "SectorFileMissing",
      "SectorFileChanged",   "PortFileMissing",    "PortFileChanged",
      "WormHoleFileMissing", "WormHoleFileChanged"};
  for (std::size_t i = 0; i < damages.size(); ++i) damages[i].name = kNames[i];
  damages.push_back({"NewFileLostAfterAChangeWasMade",
                     [](const fs::path& g) {
                       fs::rename(g / "HVSTW.CFG.$$$", g / "HVSTW.CFG");
                       fs::remove(g / "HVSTWSEC.D8A.$$$");
                     },
                     23, false, "HVSTWSEC.D8A"});
  damages.push_back({"RecordCut",
                     [](const fs::path& g) {
                       fs::resize_file(g / kCommitFolderName / kCommitListName,
                                       100);
                     },
                     106, false, "COMMIT.LST (not a whole commit record)"});
  damages.push_back({"KeptFilesGone",
                     [](const fs::path& g) {
                       for (const std::string& file : UndoFileNames()) {
                         fs::remove(g / kCommitFolderName / file);
                       }
                     },
                     0, false, "finished the commit"});
  return damages;
}

INSTANTIATE_TEST_SUITE_P(Commit, DamagedStoppedCommit,
                         testing::ValuesIn(Damages()),
                         [](const testing::TestParamInfo<Damage>& info) {
                           return std::string(info.param.name);
                         });

// ---- the undo set ----

class UndoSet : public testing::Test {
 protected:
  void SetUp() override {
    game_ = temp_.path() / "game";
    DemoGameOptions options;
    options.directory = game_;
    options.sectors = 200;
    options.ports = 40;
    options.kelvexro = KELVEXRO_BIN;
    std::string err;
    ASSERT_TRUE(MakeDemoGame(options, &err)) << err;
    ASSERT_EQ(Vexored(game_).status, 0);
    ASSERT_EQ(Vexored(game_).status, 0);
  }
  fs::path game_;
  ScopedTempDir temp_;
};

TEST_F(UndoSet, ListCutAtAnyByteIsRefusedWhole) {
  const fs::path list = game_ / kUndoFolderName / kCommitListName;
  const std::vector<std::uint8_t> whole = ReadFileBytes(list);
  for (std::size_t size = 0; size < whole.size(); ++size) {
    WriteFileBytes(
        list, std::vector<std::uint8_t>(whole.begin(),
                                        whole.begin() + std::ptrdiff_t(size)));
    const Files tree = TreeOf(game_);
    const Outcome undo = Vexored(game_, "--undo");
    ASSERT_NE(undo.status, 0) << "cut to " << size << "\n" << undo.output;
    ASSERT_EQ(TreeOf(game_), tree) << "cut to " << size;
  }
  WriteFileBytes(list, whole);
  EXPECT_EQ(Vexored(game_, "--undo").status, 0);
}

TEST_F(UndoSet, KeptFileChangedOrMissingIsRefusedWhole) {
  for (const bool missing : {false, true}) {
    SCOPED_TRACE(missing ? "missing" : "changed");
    const fs::path kept = game_ / kUndoFolderName / "HVSTWSEC.D8A";
    const std::vector<std::uint8_t> bytes = ReadFileBytes(kept);
    if (missing) {
      fs::remove(kept);
    } else {
      std::vector<std::uint8_t> changed = bytes;
      changed[100] ^= 0x01;
      WriteFileBytes(kept, changed);
    }
    const Files tree = TreeOf(game_);
    const Outcome undo = Vexored(game_, "--undo");
    EXPECT_EQ(undo.status, 23) << undo.output;
    EXPECT_TRUE(Says(undo, "HVSTWSEC.D8A")) << undo.output;
    EXPECT_EQ(TreeOf(game_), tree) << "nothing put back, nothing deleted";
    WriteFileBytes(kept, bytes);
  }
  EXPECT_EQ(Vexored(game_, "--undo").status, 0);
}

// The board played after the night: an undo would drop that play, so it
// asks first; with --force it puts the night's files back all the same.
TEST_F(UndoSet, PlaySinceTheNightIsKeptUnlessForced) {
  const Files night_left = GameFilesOf(game_);
  // What the files were before the last night, from a copy of the game.
  const fs::path copy = temp_.path() / "copy";
  fs::copy(game_, copy, fs::copy_options::recursive);
  ASSERT_EQ(Vexored(copy, "--undo").status, 0);
  const Files before_night = GameFilesOf(copy);

  PlayOn(game_ / "HVSTW.CFG");
  PlayOn(game_ / "HVSTWPOR.DAT");
  const Files tree = TreeOf(game_);
  const Outcome asked = Vexored(game_, "--undo");
  EXPECT_EQ(asked.status, 23) << asked.output;
  EXPECT_TRUE(Says(asked,
                   "HVSTW.CFG and HVSTWPOR.DAT (changed since the "
                   "night; their changes would be lost"))
      << asked.output;
  EXPECT_TRUE(Says(asked, "--undo --force")) << asked.output;
  EXPECT_EQ(TreeOf(game_), tree) << "nothing put back, nothing deleted";

  const Outcome forced = Vexored(game_, "--undo --force");
  EXPECT_EQ(forced.status, 0) << forced.output;
  EXPECT_EQ(GameFilesOf(game_), before_night);
  EXPECT_NE(GameFilesOf(game_), night_left);
  const std::string history = ReadFileText(game_ / "LOGS/VEXORED.LOG");
  EXPECT_NE(history.find("  forced: changed since the night: HVSTW.CFG and "
                         "HVSTWPOR.DAT"),
            std::string::npos)
      << history;
}

}  // namespace
