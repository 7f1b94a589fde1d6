// Tests of the space lanes change on small hand-made maps with scripted
// draws, checked slot by slot, and of the removal of repeated warps.
#include "events/space_lanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>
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

using Slots = std::array<std::int16_t, 6>;
using Layout = std::vector<std::pair<int, std::vector<int>>>;

// Reads the global SectorMap, with slots 1 to 6 at indexes 0 to 5.
Slots Row(int sector) {
  Slots slots{};
  for (int i = 1; i <= 6; ++i) slots[i - 1] = SectorMap.Slot(sector, i);
  return slots;
}

// Loads a map of `n` sectors with the listed warps; the row that belongs
// to no sector is filled with a marker that must survive.
void LoadMap(Night& night, int n, const Layout& layout) {
  // The night's count must equal that of the map, or ChangeSpaceLanes returns before its first
  // draw.
  night.RunState.sector_count = static_cast<std::int16_t>(n);
  SectorMap.Allocate(n);
  // An empty slot holds 0, so a step that took it for a sector number would work on row 0. The
  // sevens there make such a write visible.
  for (int i = 1; i <= 6; ++i) SectorMap.SetSlot(0, i, 7);
  for (const auto& [sector, warps] : layout) {
    const Slots slots = SlotList(warps);
    for (int i = 1; i <= 6; ++i) SectorMap.SetSlot(sector, i, slots[i - 1]);
  }
}

// The map as it should be: `layout` with `changes` applied.
std::map<int, Slots> Expected(int n, const Layout& layout,
                              const Layout& changes) {
  std::map<int, Slots> map;
  // Sectors that neither list names are expected to be empty, and row 0 to keep its marker. An
  // entry in `changes` replaces the whole row, so it must also repeat the warps that stay.
  for (int s = 0; s <= n; ++s) map[s] = Slots{};
  map[0] = SlotList({7, 7, 7, 7, 7, 7});
  for (const auto& [sector, warps] : layout) map[sector] = SlotList(warps);
  for (const auto& [sector, warps] : changes) map[sector] = SlotList(warps);
  return map;
}

// The steps work on global state: the map, the settings and the two flags. It is therefore reset
// around each test. There is no random source here; the tests that draw install their own.
class SpaceLanesTest : public testing::Test {
 protected:
  // The night under test, made anew for each test.
  Night night;

  void SetUp() override {
    ResetRunRecords();
    ResetGameData();
    ResetEvents();
    fs::create_directory("logs");
    UtilityConfig.LogDirectory = "logs/";
    UtilityConfig.SpaceLanesChange = true;
    // One attempt is the default, so a script covers a single sector from its draw to its last
    // link.
    UtilityConfig.PemaWarps = 1;
    ASSERT_TRUE(night.SysopLog.OpenAppend(SysopLogName()).ok());
  }
  void TearDown() override {
    ResetRunRecords();
    ResetGameData();
    ResetEvents();
  }

  // The scope must stay below the console it points to, as members are destroyed in reverse order.
  ScopedTempDir dir_;
  RecordingConsole console_;
  ScopedRunConsole console_scope_{&console_};
};

// Draw values in the scripts below: S - 11 for the sector (count N - 10),
// T - 1 for a neighbour (count N), and a value of 50 for the chance of one
// more neighbour (above 30 to draw it).
TEST_F(SpaceLanesTest, OneAttemptPerCase) {
  struct Case {
    const char* name;
    Layout layout;
    // Rejected draws are part of the script. In the case with three new neighbours, 19 has three
    // warps, so the value 18 for T3 is refused on slot 3, although slot 4, which T1 and T2 are
    // tested on, is empty.
    std::vector<std::uint16_t> script;
    Layout changes;
    // The bound passed to each draw, in order. It tells the kinds of draw apart: 10 for the
    // sector, 20 for a neighbour and 50 for the chance.
    std::vector<std::uint16_t> counts;
  };
  // The first case step by step: 4 gives S = 15 with warps to 12 and 13. The way back of 12 into
  // 15 becomes 13 and that of 13 becomes 12, then 15 is emptied. The value 4 gives T = 5, refused
  // because its slot 3 is used; 16 gives T1 = 17. The chance 31 is above 30, so a second neighbour
  // is drawn: 16 is T1 again and refused, and 17 gives T2 = 18. Both are linked two ways.
  const Case cases[] = {
      {"two warps, both back; T rejected on slot 3 and on T1",
       {{15, {12, 13}}, {12, {15, 3}}, {13, {4, 15}}, {5, {1, 2, 3}}},
       {4, 4, 16, 31, 16, 17},
       {{12, {13, 3}}, {13, {4, 12}}, {15, {17, 18}}, {17, {15}}, {18, {15}}},
       {10, 20, 20, 50, 20, 20}},
      {"two warps, one way, self-link, no second neighbour at 30",
       {{15, {12, 13}}, {12, {1}}, {13, {15}}},
       {4, 14, 30},
       {{13, {12}}, {15, {15}}},
       {10, 20, 50}},
      {"three warps, b takes c; three new neighbours",
       {{15, {12, 13, 14}},
        {12, {15}},
        {13, {15, 1}},
        {14, {15}},
        {19, {1, 2, 3}}},
       {4, 15, 31, 15, 16, 40, 16, 15, 18, 19},
       {{12, {13}},
        {13, {12, 1, 14}},
        {14, {15, 13}},
        {15, {16, 17, 20}},
        {16, {15}},
        {17, {15}},
        {20, {15}}},
       {10, 20, 50, 20, 20, 50, 20, 20, 20, 20}},
      {"three warps, b full, c takes a",
       {{15, {12, 13, 14}}, {12, {15}}, {13, {15, 1, 2, 3, 4, 5}}, {14, {15}}},
       {4, 15, 0},
       {{12, {13, 14}},
        {13, {12, 1, 2, 3, 4, 5}},
        {14, {15, 12}},
        {15, {16}},
        {16, {15}}},
       {10, 20, 50}},
      {"three warps, one open neighbour",
       {{15, {12, 13, 14}},
        {12, {1, 2, 3, 4, 5}},
        {13, {1, 2, 3, 4, 5}},
        {14, {15}}},
       {4},
       {},
       {10}},
      {"four warps, d takes a; T rejected on slot 4 and on T2",
       {{15, {11, 12, 13, 14}},
        {11, {15}},
        {12, {15}},
        {13, {15}},
        {14, {15}},
        {19, {1, 2, 3, 4}}},
       {4, 15, 15, 16, 31, 18, 16, 17},
       {{11, {12, 13, 14}},
        {12, {11, 13}},
        {13, {15, 12, 11}},
        {14, {15, 11}},
        {15, {16, 17, 18}},
        {16, {15}},
        {17, {15}},
        {18, {15}}},
       {10, 20, 20, 20, 50, 20, 20, 20}},
      {"four warps, d full without a but with b",
       {{15, {11, 12, 13, 14}},
        {11, {15}},
        {12, {15}},
        {13, {15}},
        {14, {15, 1, 12, 3, 4, 5}}},
       {4, 15, 16, 0},
       {{11, {12, 13}},
        {12, {11, 13, 14}},
        {13, {15, 12, 11}},
        {15, {16, 17}},
        {16, {15}},
        {17, {15}}},
       {10, 20, 20, 50}},
      {"four warps, b full",
       {{15, {11, 12, 13, 14}},
        {11, {15}},
        {12, {15, 1, 2, 3, 4, 5}},
        {13, {15}},
        {14, {15}}},
       {4, 15, 16, 0},
       {{11, {12, 13, 14}},
        {12, {11, 1, 2, 3, 4, 5}},
        {13, {15, 11}},
        {14, {15, 11}},
        {15, {16, 17}},
        {16, {15}},
        {17, {15}}},
       {10, 20, 20, 50}},
      {"four warps, two open neighbours",
       {{15, {11, 12, 13, 14}},
        {11, {1, 2, 3, 4, 5}},
        {12, {1, 2, 3, 4, 5}},
        {13, {15}},
        {14, {15}}},
       {4},
       {},
       {10}},
      {"one warp", {{15, {12}}, {12, {15}}}, {4}, {}, {10}},
      {"five warps", {{15, {1, 2, 3, 4, 5}}}, {4}, {}, {10}},
      {"empty slots 1 and 2", {{15, {0, 0, 13}}, {13, {15}}}, {4}, {}, {10}},
      {"two warps, slot 1 empty",
       {{15, {0, 13}}, {13, {15, 4}}},
       {4, 15, 0},
       {{15, {16}}, {16, {15}}},
       {10, 20, 50}},
      {"four warps, slot 1 empty",
       {{15, {0, 12, 13, 14}}, {12, {15}}, {13, {15}}, {14, {15}}},
       {4, 15, 16, 0},
       {{12, {15, 13, 14}},
        {13, {15, 12}},
        {14, {15, 12}},
        {15, {16, 17}},
        {16, {15}},
        {17, {15}}},
       {10, 20, 20, 50}},
  };
  // With 20 sectors the sector draw has a bound of 10, so S lies between 11 and 20.
  const int n = 20;
  for (const Case& c : cases) {
    ScriptedRandom random(c.script);
    ScopedRunRandom scope(&random);
    LoadMap(night, n, c.layout);

    // In the case "three warps, b full, c takes a", 13 has no slot for 14, so AddWarp leaves
    // WarpLinked false and 14 is joined to 12 instead, both ways. Sector 14 keeps its warp into
    // 15, because the way back is replaced only in the first two neighbours.
    ChangeSpaceLanes(night);
    // An unused value means that the attempt stopped early; the counts below catch extra draws and
    // draws of the wrong kind.
    EXPECT_EQ(random.remaining(), 0u) << c.name;
    EXPECT_EQ(random.counts, c.counts) << c.name;
    for (const auto& [sector, slots] : Expected(n, c.layout, c.changes)) {
      EXPECT_EQ(Row(sector), slots) << c.name << ", sector " << sector;
    }
  }
}

TEST_F(SpaceLanesTest, AttemptsLogAndDots) {
  // A dot is written at attempts 1, 11, 21 and so on, so 10 attempts give one dot, 11 give two and
  // 25 give three. Zero or a negative number makes no attempt.
  const struct {
    int pema_warps;
    std::size_t dots;
  } cases[] = {{0, 0}, {-3, 0}, {1, 1}, {10, 1}, {11, 2}, {25, 3}};
  for (const auto& c : cases) {
    ScriptedRandom random;
    ScopedRunRandom scope(&random);
    console_.text.clear();
    // On an empty map no sector fits one of the three cases, so an attempt ends after its sector
    // draw and the number of draws equals the number of attempts.
    LoadMap(night, 20, {});
    UtilityConfig.PemaWarps = static_cast<std::int16_t>(c.pema_warps);
    // The staged text grows from case to case, so each one is compared with what was there before
    // it. The line is written even when there is nothing to attempt.
    const auto log_before = night.SysopLog.staged();

    ChangeSpaceLanes(night);
    EXPECT_EQ(
        night.SysopLog.staged(),
        log_before + "PemaWarps : " + std::to_string(c.pema_warps) + "\r\n");
    EXPECT_EQ(static_cast<std::size_t>(
                  std::count(console_.text.begin(), console_.text.end(), '.')),
              c.dots)
        << c.pema_warps;
    EXPECT_EQ(random.counts.size(),
              static_cast<std::size_t>(std::max(c.pema_warps, 0)))
        << c.pema_warps;
  }
}

TEST_F(SpaceLanesTest, UnfoundNeighbourIsGivenUp) {
  // Sector 12 has two warps; every other sector's slot 3 is full, and the
  // draws keep naming sector 1, so T1 is never found. The attempt goes on:
  // T2 is sector 12 itself.
  Layout layout = {{12, {1, 2}}};
  // Sectors 1 and 2, the old neighbours of 12, have no warp back to it, so joining them past it
  // changes neither row.
  for (int s = 1; s <= 11; ++s) layout.push_back({s, {2, 3, 4}});
  LoadMap(night, 12, layout);
  ScriptedRandom random;
  // With 12 sectors the draw has a bound of 2, and S = 11 + 1.
  random.Push(1);  // S = 12
  // Exactly the bound of 100 x 12 draws; one value fewer would let the next one be taken for a
  // neighbour.
  for (int i = 0; i < 100 * 12; ++i) random.Push(0);
  // The chance of a second neighbour is drawn even though the first was not found.
  random.Push(31);
  // Sector 12 was emptied, so its slot 3 is free and it may be drawn as its own neighbour. Linking
  // it both ways adds one warp, as the second AddWarp finds it present.
  random.Push(11);  // T2 = 12
  ScopedRunRandom scope(&random);

  ChangeSpaceLanes(night);
  EXPECT_EQ(random.counts.size(), 1u + 1200 + 1 + 1);
  // Index 0 is the sector draw and 1 to 1200 are the failed neighbour draws, so the chance is at
  // 1201.
  EXPECT_EQ(random.counts[1201], 50);
  for (const auto& [sector, slots] : Expected(12, layout, {{12, {12}}})) {
    EXPECT_EQ(Row(sector), slots) << "sector " << sector;
  }
}

TEST_F(SpaceLanesTest, CrowdedUniverseFinishes) {
  // Every sector has four warps: once S is emptied it is the only sector
  // with an empty slot 4, so no second neighbour exists.
  const int n = 12;
  Layout layout;
  for (int s = 1; s <= n; ++s) {
    // The next four sectors round a ring: sector 10 warps to 11, 12, 1 and 2.
    layout.push_back(
        {s, {s % n + 1, (s + 1) % n + 1, (s + 2) % n + 1, (s + 3) % n + 1}});
  }
  LoadMap(night, n, layout);
  // A fixed seed makes the run repeatable. No exact rows are expected; the test asks that the
  // attempts end and leave lawful values.
  SeededRandom random(20240601);
  ScopedRunRandom scope(&random);
  UtilityConfig.PemaWarps = 30;

  ChangeSpaceLanes(night);
  RemoveDuplicateWarps();
  for (int s = 0; s <= n; ++s) {
    for (int i = 1; i <= 6; ++i) {
      const int warp = SectorMap.Slot(s, i);
      if (s == 0) {
        EXPECT_EQ(warp, 7) << "row 0";
      } else {
        // A slot must be empty or name a sector of the map, whatever was drawn.
        EXPECT_TRUE(warp >= 0 && warp <= n) << s << " slot " << i;
      }
    }
  }
}

TEST_F(SpaceLanesTest, StepsOnSingleSectors) {
  const int n = 20;
  struct Case {
    const char* name;
    std::function<void()> step;
    Slots before;
    Slots after;  // of sector 5
    // Compared only in the cases of AddWarp, as PreserveOneWayWarp does not set the flag.
    bool linked;
  };
  const Case cases[] = {
      {"AddWarp takes the first empty slot before a later equal one",
       [] { AddWarp(5, 9); }, SlotList({3, 0, 9}), SlotList({3, 9, 9}), true},
      {"AddWarp finds the warp present", [] { AddWarp(5, 9); },
       SlotList({9, 3}), SlotList({9, 3}), true},
      {"AddWarp into a full sector", [] { AddWarp(5, 9); },
       SlotList({1, 2, 3, 4, 6, 7}), SlotList({1, 2, 3, 4, 6, 7}), false},
      {"AddWarp of no sector", [] { AddWarp(5, 0); }, SlotList({3}),
       SlotList({3}), false},
      {"AddWarp of a sector past N", [] { AddWarp(5, 21); }, SlotList({3}),
       SlotList({3}), false},
      {"AddWarp into no sector", [] { AddWarp(0, 5); }, SlotList({3}),
       SlotList({3}), false},
      {"PreserveOneWayWarp changes the first equal slot",
       [] { PreserveOneWayWarp(5, 9, 4); }, SlotList({1, 9, 9}),
       SlotList({1, 4, 9}), false},
      {"PreserveOneWayWarp without a warp back",
       [] { PreserveOneWayWarp(5, 9, 4); }, SlotList({1, 2}), SlotList({1, 2}),
       false},
      {"PreserveOneWayWarp to no sector", [] { PreserveOneWayWarp(5, 9, 0); },
       SlotList({9}), SlotList({9}), false},
  };
  for (const Case& c : cases) {
    LoadMap(night, n, {{5, {c.before.begin(), c.before.end()}}});
    // Starts the flag at the opposite of the expected value, so that AddWarp has to set it and a
    // leftover cannot pass.
    WarpLinked = !c.linked;
    c.step();
    EXPECT_EQ(Row(5), c.after) << c.name;
    // True when the name begins with "AddWarp". The names thus decide whether the flag is checked,
    // so a renamed case must keep that start.
    if (std::string(c.name).rfind("AddWarp", 0) == 0) {
      EXPECT_EQ(WarpLinked, c.linked) << c.name;
    }
    EXPECT_EQ(Row(0), SlotList({7, 7, 7, 7, 7, 7})) << c.name;
  }

  // Sector 5 has slot 5 empty and counts; 6 has it filled and does not. Sector 7 counts although
  // its slot 6 is used, since slot 5 alone is looked at. The values 0 and 21 name no sector, which
  // leaves 2.
  LoadMap(night, n,
          {{5, {1, 2, 3, 4}}, {6, {1, 2, 3, 4, 5}}, {7, {0, 0, 0, 0, 0, 1}}});
  // The counter adds up over calls, so the caller has to clear it first.
  OpenNeighbours = 0;
  for (int sector : {5, 6, 7, 0, 21})
    CountOpenNeighbour(static_cast<std::int16_t>(sector));
  EXPECT_EQ(OpenNeighbours, 2);
}

TEST_F(SpaceLanesTest, RepeatedWarpsAreRemoved) {
  // Letters of the examples: A = 3, B = 8.
  const struct {
    // Empty slots count as repeats of one another: in 3, 0, 0, 8, 0, 0 the second 0 is removed and
    // the 8 moves up, which gives 3, 0, 8. The first empty slot stays where it is, so a gap before
    // a warp shrinks to one slot but does not vanish.
    std::vector<int> before;
    std::vector<int> after;
  } cases[] = {
      {{3, 8, 3, 0, 0, 0}, {3, 8}},
      {{3, 0, 0, 8, 0, 0}, {3, 0, 8}},
      {{3, 8, 3, 8, 3, 8}, {3, 8}},
      {{3, 3, 3, 3, 3, 3}, {3}},
      {{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
      {{0, 0, 0, 0, 0, 9}, {0, 9}},
      {{}, {}},
      // Distinct warps with every empty slot after them stay as they are;
      // an empty slot before a warp, or one repeat, changes the row.
      {{5, 9, 2, 7, 0, 0}, {5, 9, 2, 7}},
      {{5, 9, 2, 7, 0, 5}, {5, 9, 2, 7}},
      {{0, 3, 3, 0, 0, 0}, {0, 3}},
      {{5, 9, 5, 0, 0, 0}, {5, 9}},
      {{4, 0, 6, 0, 0, 0}, {4, 0, 6}},
  };
  const int n = 20;
  Layout layout;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // One map holds all the cases, with case i in sector i + 1 because sectors count from 1. The
    // list must not grow past the 20 sectors of the map.
    layout.push_back({static_cast<int>(i) + 1, cases[i].before});
  }
  LoadMap(night, n, layout);
  RemoveDuplicateWarps();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(Row(static_cast<int>(i) + 1), SlotList(cases[i].after))
        << "case " << i;
  }
  EXPECT_EQ(Row(0), SlotList({7, 7, 7, 7, 7, 7}));
}

TEST_F(SpaceLanesTest, WithoutTheLoadedMapNothingHappens) {
  // The count is a valid one, so it is the map that was never loaded that stops the steps.
  night.RunState.sector_count = 20;
  const std::string log_before = night.SysopLog.staged();
  // Nothing to do, nothing to crash on.
  ChangeSpaceLanes(night);
  RemoveDuplicateWarps();
  // ChangeSpaceLanes returns before its log line, so the staged text is unchanged.
  EXPECT_EQ(night.SysopLog.staged(), log_before);
  // Without a map no number names a sector, so AddWarp clears the flag and returns before it reads
  // a slot.
  AddWarp(5, 6);
  EXPECT_FALSE(WarpLinked);
  EXPECT_FALSE(SectorMap.loaded());
}

}  // namespace
