// Tests of the wandering worm hole over one and two runs: the state file,
// the new-game check and the slots that reach the sector file.
#include "events/worm_hole.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "events/reset.h"
#include "gamedata/night.h"
#include "gamedata/night_state.h"
#include "gamedata/sector_file.h"
#include "run/config.h"
#include "run/logs.h"
#include "run/run_state.h"
#include "support/sector_builder.h"
#include "support/test_util.h"

namespace fs = std::filesystem;

namespace {

// N for the whole test universe. MoveWormHole draws the joined sectors and Wormy's sector as 11
// plus a draw below N - 10, so here they lie in 11 to 20.
constexpr int kSectors = 20;

// Writes the words low byte first, the order ReadWords undoes. The casts keep the low 16 bits, so
// -2 becomes the bytes FE FF.
void WriteWords(const std::vector<int>& words) {
  std::vector<std::uint8_t> bytes;
  for (int word : words) {
    bytes.push_back(static_cast<std::uint8_t>(word));
    bytes.push_back(static_cast<std::uint8_t>(word >> 8));
  }
  WriteFileBytes(kWormHoleFileName, bytes);
}

std::vector<int> ReadWords() {
  const auto bytes = ReadFileBytes(kWormHoleFileName);
  std::vector<int> words;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // The cast gives the word its sign back: FE FF reads as -2. A signature of 32768 or more
    // therefore comes out negative, and expected values need the same cast.
    words.push_back(static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8));
  }
  return words;
}

// Every sector s of the test universe starts with warps to s+1 and s+2.
SectorFileBuilder Universe() {
  SectorFileBuilder builder(kSectors);
  for (int s = 1; s <= kSectors; ++s) {
    // The remainders wrap at the end of the universe: sector 19 gets warps to 20 and 1, sector 20
    // to 1 and 2.
    builder.Warps(s, {s % kSectors + 1, (s + 1) % kSectors + 1});
  }
  return builder;
}

// Runs the worm hole's steps against real files, with the console recorded and the draws scripted.
// A test writes a sector file, scripts nine draws, calls MoveWormHole and then Commit, since the
// steps themselves just stage their changes. StartRun may be called again within a test to play a
// later run on the files the earlier one left.
class WormHoleTest : public testing::Test {
 protected:
  // The night under test, made anew for each test.
  Night night;

  void SetUp() override {
    // The folder has to be there before StartRun opens the logs in it.
    fs::create_directory("logs");
    StartRun();
  }
  void TearDown() override {
    ResetRunRecords();
    ResetGameData();
    ResetEvents();
  }

  // The state a run starts with: nothing in memory, the logs open.
  void StartRun() {
    ResetRunRecords();
    ResetGameData();
    ResetEvents();
    night.Reset();
    UtilityConfig.LogDirectory = "logs/";
    UtilityConfig.WanderingWormHole = true;
    night.RunState.sector_count = kSectors;
    ASSERT_TRUE(night.SysopLog.OpenAppend(SysopLogName()).ok());
    ASSERT_TRUE(night.UserLog.OpenAppend(UserLogName()).ok());
    console_.text.clear();
    // The logs are opened for appending, so lines of earlier runs stay in the file; this count
    // lets RunLines skip them.
    log_lines_before_ = SysopLines().size();
  }

  // J1, W and J2 as drawn (11 to N), then six exits.
  void ScriptDraws(int j1, int w, int j2, const std::vector<int>& exits) {
    // The order must be the one in which MoveWormHole draws: J1, W, J2, then the exits. It adds 11
    // to a sector draw, so sector 14 is pushed as 3; an exit is the draw itself, 0 to 19.
    for (int sector : {j1, w, j2}) {
      random_.Push(static_cast<std::uint16_t>(sector - 11));
    }
    for (int exit : exits) random_.Push(static_cast<std::uint16_t>(exit));
  }

  // Puts what the steps staged on the disk, as the night's end does.
  void Commit() { ASSERT_TRUE(CommitNight(night).ok()); }

  std::uint16_t Signature() {
    std::uint16_t signature = 0;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that returns one.
    EXPECT_TRUE(SectorSignature(night, &signature).ok());
    return signature;
  }

  std::vector<std::string> SysopLines() {
    return SplitDosLines(ReadFileText("logs/HVSTW.LOG"));
  }
  // The sysop-log lines of the current run.
  std::vector<std::string> RunLines() {
    const auto lines = SysopLines();
    return std::vector<std::string>(
        lines.begin() + static_cast<std::ptrdiff_t>(log_lines_before_),
        lines.end());
  }
  // MoveWormHole makes a dot for a slot of the old Wormy sector even when the stored word is
  // refused, so the count is 6 when that sector lies in 1 to N and 0 otherwise.
  long Dots() {
    return std::count(console_.text.begin(), console_.text.end(), '.');
  }

  ScopedTempDir dir_;
  RecordingConsole console_;
  // Declared after the console it points to, and so destroyed before it; the same holds for the
  // random source below.
  ScopedRunConsole console_scope_{&console_};
  ScriptedRandom random_;
  ScopedRunRandom random_scope_{&random_};
  std::size_t log_lines_before_ = 0;
};

TEST_F(WormHoleTest, TwoRunsMoveWormyThroughTheSectorFile) {
  // Run 1: no KELVEXOR.DAT, so a new game.
  SectorFileBuilder universe = Universe();
  universe.Write();
  ScriptDraws(14, 16, 18, {1, 0, 19, 2, 3, 4});
  ASSERT_TRUE(MoveWormHole(night).ok());
  Commit();
  // Three sector draws out of N - 10 = 10, then six exit draws out of N = 20.
  EXPECT_EQ(random_.counts,
            (std::vector<std::uint16_t>{10, 10, 10, 20, 20, 20, 20, 20, 20}));
  EXPECT_EQ(
      RunLines(),
      (std::vector<std::string>{"New Game Noticed, resetting Wormy stuff!"}));
  EXPECT_EQ(console_.text, " New Wormy stuff ");
  // The builder still holds the universe from before the move here; the calls below turn it into
  // the expected result.
  EXPECT_EQ(ReadFileBytes(kSectorTempName), universe.Bytes());
  universe.Warps(16, {1, 0, 19, 2, 3, 4});
  universe.Sector(14).SetWarp(1, 18);
  universe.Sector(18).SetWarp(1, 14);
  EXPECT_EQ(ReadFileBytes(kSectorFileName), universe.Bytes());

  ASSERT_TRUE(SaveWormHole(night).ok());
  Commit();
  const int signature1 = static_cast<std::int16_t>(Signature());
  // Signature, J1, W, J2. The words after 14 and 18 are the ones that MoveWormHole fills in; just
  // Wormy's group has drawn words.
  EXPECT_EQ(ReadWords(),
            (std::vector<int>{signature1, 14, 1, 1, 1,  1, 1, 1, 16, 1, 0,
                              19,         2,  3, 4, 18, 1, 1, 1, 1,  1, 1}));
  EXPECT_EQ(
      RunLines(),
      (std::vector<std::string>{
          "New Game Noticed, resetting Wormy stuff!", "Wormy Is At : 16",
          "Wormy Warps To : 1", "Wormy Warps To : 0", "Wormy Warps To : 19",
          "Wormy Warps To : 2", "Wormy Warps To : 3", "Wormy Warps To : 4"}));

  // Between runs the game changes slots 2 to 6 of Wormy's sector: the
  // signature stays, so the same game goes on.
  universe.Warps(16, {1, 9, 9, 9, 9, 9});
  universe.Write();

  // Run 2: the old Wormy sector gets its six exits back.
  StartRun();
  ScriptDraws(11, 12, 13, {7, 7, 7, 7, 7, 7});
  ASSERT_TRUE(MoveWormHole(night).ok());
  Commit();
  EXPECT_TRUE(RunLines().empty());
  EXPECT_EQ(Dots(), 6);
  // Sectors 14 and 18 get no change here: the old joined sectors are not restored, so their link
  // from run 1 stays.
  universe.Warps(16, {1, 0, 19, 2, 3, 4});
  universe.Warps(12, {7, 7, 7, 7, 7, 7});
  universe.Sector(11).SetWarp(1, 13);
  universe.Sector(13).SetWarp(1, 11);
  EXPECT_EQ(ReadFileBytes(kSectorFileName), universe.Bytes());
}

TEST_F(WormHoleTest, NewGameLeavesOldWormySectorAlone) {
  SectorFileBuilder universe = Universe();
  universe.Write();
  // Flipping the lowest bit gives a signature that differs from the sector file's. MoveWormHole
  // then sets the old Wormy sector to 0, outside 1 to N, and the six fives are not written to
  // sector 16.
  WriteWords({Signature() ^ 1,
              14,
              1,
              1,
              1,
              1,
              1,
              1,
              16,
              5,
              5,
              5,
              5,
              5,
              5,
              18,
              1,
              1,
              1,
              1,
              1,
              1});
  ScriptDraws(11, 12, 13, {7, 7, 7, 7, 7, 7});
  ASSERT_TRUE(MoveWormHole(night).ok());
  Commit();
  EXPECT_EQ(
      RunLines(),
      (std::vector<std::string>{"New Game Noticed, resetting Wormy stuff!"}));
  EXPECT_EQ(Dots(), 0);
  EXPECT_EQ(WormHoleState.old_wormy.sector, 0);
  // Records count from 0, so index 15 is sector 16.
  EXPECT_EQ(WarpsOf(ReadSectorRecords()[15]), WarpsOf(universe.Sector(16)));
}

TEST_F(WormHoleTest, EighteenByteFileFillsNineWords) {
  Universe().Write();
  // Nine words reach as far as the old Wormy sector. Its exits keep the default 1 and are still
  // restored to sector 15, while the old J2 stays at -5.
  WriteWords({Signature(), 3, 9, 9, 9, 9, 9, 9, 15});
  ScriptDraws(11, 12, 13, {7, 7, 7, 7, 7, 7});
  ASSERT_TRUE(MoveWormHole(night).ok());
  Commit();
  EXPECT_TRUE(RunLines().empty());
  EXPECT_EQ(WormHoleState.old_joined1.sector, 3);
  EXPECT_EQ(WormHoleState.old_joined1.words[5], 9);
  EXPECT_EQ(WormHoleState.old_wormy.sector, 15);
  EXPECT_EQ(WormHoleState.old_wormy.words, SlotList({1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(WormHoleState.old_joined2.sector, -5);
  EXPECT_EQ(WormHoleState.old_joined2.words, SlotList({1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(WarpsOf(ReadSectorRecords()[14]), SlotList({1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(Dots(), 6);
}

TEST_F(WormHoleTest, LaterAssignmentsOverwriteEarlierOnes) {
  struct Expect {
    int sector;
    std::array<std::int16_t, 6> warps;
  };
  struct Case {
    const char* name;
    int old_wormy;
    std::vector<int> old_words;
    int j1, w, j2;
    std::vector<Expect> expect;  // every other sector keeps its warps
  };
  const std::vector<int> exits = {1, 2, 3, 4, 5, 6};
  // Slots are assigned in the order old Wormy, J2, J1, new Wormy. With J1 = J2 = 14, slot 1 leads
  // to 14 itself; with W = J1 = 14, exit 1 replaces the link to 18. Sector 15 starts with 16 and
  // 17, so the refused 21 leaves 17 in slot 2 and the refused -2 leaves 0 in slot 3.
  const Case cases[] = {
      {"J1 equal to J2",
       0,
       {},
       14,
       16,
       14,
       {{14, SlotList({14, 16})}, {16, SlotList({1, 2, 3, 4, 5, 6})}}},
      {"W equal to J1",
       0,
       {},
       14,
       14,
       18,
       {{14, SlotList({1, 2, 3, 4, 5, 6})}, {18, SlotList({14, 20})}}},
      {"old Wormy equal to J2",
       18,
       {5, 5, 5, 5, 5, 5},
       14,
       16,
       18,
       {{14, SlotList({18, 16})},
        {16, SlotList({1, 2, 3, 4, 5, 6})},
        {18, SlotList({14, 5, 5, 5, 5, 5})}}},
      {"old words outside 0 to N",
       15,
       {3, 21, -2, 0, 20, 4},
       14,
       16,
       18,
       {{14, SlotList({18, 16})},
        {15, SlotList({3, 17, 0, 0, 20, 4})},
        {16, SlotList({1, 2, 3, 4, 5, 6})},
        {18, SlotList({14, 20})}}},
  };
  for (const Case& c : cases) {
    StartRun();
    const SectorFileBuilder universe = Universe();
    universe.Write();
    // The matching signature keeps the old Wormy sector in force; an old sector of 0 means nothing
    // to restore.
    std::vector<int> words = {Signature(), 0, 1, 1, 1, 1, 1, 1, c.old_wormy};
    for (int i = 0; i < 6; ++i)
      words.push_back(c.old_words.empty() ? 0 : c.old_words[i]);
    WriteWords(words);
    ScriptDraws(c.j1, c.w, c.j2, exits);

    ASSERT_TRUE(MoveWormHole(night).ok()) << c.name;
    Commit();
    const auto records = ReadSectorRecords();
    ASSERT_EQ(records.size(), static_cast<std::size_t>(kSectors)) << c.name;
    for (int s = 1; s <= kSectors; ++s) {
      auto expected = WarpsOf(universe.Sector(s));
      for (const Expect& e : c.expect) {
        // Sectors that a case does not list are compared with their starting warps, so a stray
        // write fails too.
        if (e.sector == s) expected = e.warps;
      }
      EXPECT_EQ(WarpsOf(records[s - 1]), expected) << c.name << " sector " << s;
    }
  }
}

TEST_F(WormHoleTest, SwitchOffWritesSignatureAndZeros) {
  Universe().Write();
  // The switch being off is played by leaving out MoveWormHole: the state still has its zero
  // defaults when it is saved.
  ASSERT_TRUE(SaveWormHole(night).ok());
  Commit();
  std::vector<int> expected(22, 0);
  expected[0] = static_cast<std::int16_t>(Signature());
  EXPECT_EQ(ReadWords(), expected);
  std::vector<std::string> lines = {"Wormy Is At : 0"};
  for (int i = 0; i < 6; ++i) lines.push_back("Wormy Warps To : 0");
  EXPECT_EQ(RunLines(), lines);

  // The next run with the switch on finds the same game and restores
  // nothing.
  StartRun();
  ScriptDraws(11, 12, 13, {7, 7, 7, 7, 7, 7});
  ASSERT_TRUE(MoveWormHole(night).ok());
  Commit();
  EXPECT_TRUE(RunLines().empty());
  // The signature matches, but the stored Wormy sector is 0, so the restoring loop is not entered.
  EXPECT_EQ(Dots(), 0);
}

TEST_F(WormHoleTest, MapLoadSeesWormyExits) {
  Universe().Write();
  ScriptDraws(14, 16, 18, {1, 0, 19, 2, 3, 4});
  ASSERT_TRUE(MoveWormHole(night).ok());
  // There is no Commit before this, so the map has to show the staged warps.
  ASSERT_TRUE(LoadSectorMap(night).ok());
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(SectorMap.Slot(16, i), WormHoleState.wormy.words[i - 1]) << i;
  }
  EXPECT_EQ(SectorMap.Slot(14, 1), 18);
  EXPECT_EQ(SectorMap.Slot(18, 1), 14);
}

TEST_F(WormHoleTest, FileFailuresAreReported) {
  // A short sector file stops the move before any change.
  SectorFileBuilder short_file(kSectors - 1);
  short_file.Write();
  // No draws are scripted: the error comes back before the first one.
  EXPECT_EQ(MoveWormHole(night).number, 100);
  EXPECT_EQ(ReadFileBytes(kSectorFileName), short_file.Bytes());
  EXPECT_EQ(SaveWormHole(night).number, 100);

  // KELVEXOR.DAT that cannot be replaced: found before the commit record.
  Universe().Write();
  // Drops what the stage may hold of the short file before the full one is used.
  night.SectorFileStage.Reset();
  fs::create_directory(kWormHoleFileName);
  // Saving succeeds because it just stages bytes in memory; the directory in the file's place is
  // met by CommitNight.
  ASSERT_TRUE(SaveWormHole(night).ok());
  EXPECT_EQ(CommitNight(night).number, 5);
  EXPECT_TRUE(fs::is_directory(kWormHoleFileName));
  EXPECT_FALSE(fs::exists(kCommitFolderName));
  EXPECT_FALSE(fs::exists(kNewCommitFolderName));
}

}  // namespace
