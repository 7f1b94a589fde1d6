// Tests of the alien race advance: the garrisons, the sectors left alone and
// the pass through SECTTEMP.D8A.
#include "events/aliens.h"

#include <gtest/gtest.h>

#include <vector>

#include "events/reset.h"
#include "gamedata/night.h"
#include "gamedata/night_state.h"
#include "gamedata/sector_file.h"
#include "gamedata/settings.h"
#include "run/config.h"
#include "run/run_state.h"
#include "support/sector_builder.h"
#include "support/test_util.h"

namespace {

// Runs AdvanceAliens on small sector files with scripted draws and compares the results with what
// a SectorFileBuilder holds. The builder first writes the starting file and can then be changed in
// memory to give the expected one. Tests that expect success call CommitNight before they read the
// files back. Settings and run records are global, so the fixture resets them before and after
// each test.
class AliensTest : public testing::Test {
 protected:
  // The night under test, made anew for each test.
  Night night;

  void SetUp() override {
    ResetRunRecords();
    ResetGameData();
    ResetEvents();
    UtilityConfig.AlienAdvance = true;
  }
  void TearDown() override {
    ResetRunRecords();
    ResetGameData();
    ResetEvents();
  }

  // An advance_count of k allows k - 1 draws, at most 100.
  void PrepareGame(int sector_count, int advance_count, int strength_base) {
    night.RunState.sector_count = static_cast<std::int16_t>(sector_count);
    GameSettings.SetSectorCount(static_cast<std::int16_t>(sector_count));
    UtilityConfig.AlienAdvanceCount = static_cast<std::int16_t>(advance_count);
    GameSettings.SetAlienStrengthBase(
        static_cast<std::uint16_t>(strength_base));
  }

  ScopedTempDir dir_;
  ScriptedRandom random_;
  // Declared after random_, whose address it takes, so it is also destroyed first.
  ScopedRunRandom random_scope_{&random_};
};

TEST_F(AliensTest, GarrisonsGoIntoEmptyDrawnSectors) {
  // The base modulo 200 is doubled for fighters and taken modulo 50 for mines: 65,535 leaves 135,
  // so 270 and 35. A base of 0 still sets the owners.
  const struct {
    int strength_base;
    std::int32_t fighters;
    std::uint8_t mines;
  } cases[] = {{437, 74, 37}, {199, 398, 49}, {0, 0, 0}, {65535, 270, 35}};
  for (const auto& c : cases) {
    SectorFileBuilder universe(20);
    universe.Sector(12).SetFighters(7);
    universe.Sector(13).SetMines(3);
    universe.Write();
    PrepareGame(20, 5, c.strength_base);
    // Entries 1 to 4: sectors 15, 12 (fighters), 13 (mines), 15 again.
    for (std::uint16_t r : {5, 2, 3, 5}) random_.Push(r);

    ASSERT_TRUE(AdvanceAliens(night).ok()) << c.strength_base;
    ASSERT_TRUE(CommitNight(night).ok());
    // Each draw asks for 20 - 11 = 9, and the repeated sector is not drawn anew.
    EXPECT_EQ(random_.counts, std::vector<std::uint16_t>(4, 9))
        << c.strength_base;
    random_.counts.clear();
    // SECTTEMP.D8A must hold the file as it was, so this check comes before the builder is
    // changed.
    EXPECT_EQ(ReadFileBytes(kSectorTempName), universe.Bytes())
        << c.strength_base;
    SectorRecord& garrison = universe.Sector(15);
    garrison.SetFighters(c.fighters);
    garrison.SetFighterOwner(65010);
    garrison.SetMines(c.mines);
    garrison.SetMineOwner(65010);
    EXPECT_EQ(ReadFileBytes(kSectorFileName), universe.Bytes())
        << c.strength_base;
  }
}

TEST_F(AliensTest, CountOfOneRewritesTheFileUnchanged) {
  SectorFileBuilder universe(20);
  universe.AddSector().AddSector();  // records past the count are dropped
  universe.Write();
  // The loop ends at the first entry that reaches the count, so 1 means no draw, yet the file is
  // still rewritten.
  PrepareGame(20, 1, 437);
  ASSERT_TRUE(AdvanceAliens(night).ok());
  ASSERT_TRUE(CommitNight(night).ok());
  EXPECT_TRUE(random_.counts.empty());
  const auto whole = universe.Bytes();
  EXPECT_EQ(ReadFileBytes(kSectorTempName), whole);
  EXPECT_EQ(ReadFileBytes(kSectorFileName),
            std::vector<std::uint8_t>(whole.begin(), whole.begin() + 20 * 91));
}

TEST_F(AliensTest, SmallestUniverseDrawsSectorTen) {
  SectorFileBuilder universe(11);
  universe.Write();
  // The count of 200 is held to 100 entries, and each draws from 11 - 11 = 0, so all mark sector
  // 10.
  PrepareGame(11, 200, 437);
  ASSERT_TRUE(AdvanceAliens(night).ok());
  ASSERT_TRUE(CommitNight(night).ok());
  EXPECT_EQ(random_.counts, std::vector<std::uint16_t>(100, 0));
  const auto records = ReadSectorRecords();
  ASSERT_EQ(records.size(), 11u);
  for (int s = 1; s <= 11; ++s) {
    EXPECT_EQ(records[s - 1].Fighters(), s == 10 ? 74 : 0) << s;
    EXPECT_EQ(records[s - 1].MineOwner(), s == 10 ? 65010 : 0) << s;
  }
}

TEST_F(AliensTest, ShortSectorFileStopsWithFileUntouched) {
  SectorFileBuilder universe(19);
  universe.Write();
  PrepareGame(20, 3, 437);
  // A count of 20 is in range, so the error is not 106; it comes from the file's 19 records.
  EXPECT_EQ(AdvanceAliens(night).number, 100);
  EXPECT_EQ(night.StagedNight.state(NightFileId::kSectors),
            NightStage::State::kUntouched);
  EXPECT_EQ(ReadFileBytes(kSectorFileName), universe.Bytes());
  EXPECT_FALSE(std::filesystem::exists(kSectorTempName));
}

}  // namespace
