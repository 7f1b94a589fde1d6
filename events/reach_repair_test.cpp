// Tests of the repair of reach: which warps it adds to small hand-made maps,
// in which order, and what it leaves as it is; and whole repairs on the
// staged sector file after the worm hole and other passes, with their
// sysop-log lines, news and records.
#include "events/reach_repair.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "events/reset.h"
#include "events/worm_hole.h"
#include "gamedata/night.h"
#include "gamedata/night_state.h"
#include "gamedata/sector_file.h"
#include "run/config.h"
#include "run/history.h"
#include "run/logs.h"
#include "run/news.h"
#include "run/run_state.h"
#include "support/sector_builder.h"
#include "support/test_util.h"

namespace fs = std::filesystem;

namespace {

using Slots = std::array<std::int16_t, 6>;
using Layout = std::vector<std::pair<int, std::vector<int>>>;

// A map of `n` sectors with the listed warps; other sectors have none.
SectorMapTable MapOf(int n, const Layout& layout) {
  // Each entry sets all six slots, so a sector listed twice keeps its last row. The tests rely on
  // this when they append changed rows to a layout instead of editing it.
  SectorMapTable map;
  map.Allocate(n);
  for (const auto& [sector, warps] : layout) {
    const Slots slots = SlotList(warps);
    for (int i = 1; i <= 6; ++i) map.SetSlot(sector, i, slots[i - 1]);
  }
  return map;
}

// Keys are sector numbers, while slots 1 to 6 of the map become indexes 0 to 5 of the row.
std::map<int, Slots> Rows(const SectorMapTable& map) {
  std::map<int, Slots> rows;
  for (int s = 1; s <= map.sector_count(); ++s) {
    for (int i = 1; i <= 6; ++i) rows[s][i - 1] = map.Slot(s, i);
  }
  return rows;
}

// Puts the warps into one string, such as " in 2>3 out 3>2", so that a single comparison checks
// their order, direction and kind, and a failed one prints them readably.
std::string Text(const std::vector<AddedWarp>& warps) {
  std::string text;
  for (const AddedWarp& w : warps) {
    text += (w.way_out ? " out " : " in ") + std::to_string(w.from) + ">" +
            std::to_string(w.to);
  }
  return text;
}

// Each of the sectors 1 to 7 warps to the six others.
Layout FullSectorsOneToSeven() {
  // Sector s lands at index s - 1; the test below that edits one row by its index counts on this
  // order.
  Layout layout;
  for (int s = 1; s <= 7; ++s) {
    std::vector<int> warps;
    for (int t = 1; t <= 7; ++t) {
      if (t != s) warps.push_back(t);
    }
    layout.push_back({s, warps});
  }
  return layout;
}

// Each case hands RepairReach the map after the cut and the map before it, then checks the list of
// added warps, the two lists of sectors left as they are, and the resulting map.
TEST(RepairReach, GivesWhatTheNightCutItsWayBack) {
  struct Case {
    const char* name;
    int n;
    Layout before;
    Layout after;    // before, with these rows changed
    Layout changes;  // after, with these rows changed by the repair
    std::vector<AddedWarp> warps;
    std::vector<int> unreached;
    std::vector<int> stranded;
  };
  Layout full = FullSectorsOneToSeven();
  Layout full_to_8 = full;
  // Index 6 is sector 7. It warps to 8 in place of 6, which is the single way to 8. Once the case
  // gives 7 the warps 1 to 6 again, sectors 1 to 7 are full, and the empty slots of 8 are no help
  // because sector 1 does not reach them.
  full_to_8[6].second = {8, 1, 2, 3, 4, 5};
  full_to_8.push_back({8, {7}});
  Layout stranded_full = {{1, {8}}};
  // Sectors 8 to 14 fill their slots with one another, so a sector of this group that loses its
  // way out finds no empty slot wherever it leads.
  for (int s = 8; s <= 14; ++s) {
    std::vector<int> warps;
    for (int t = 8; t <= 14; ++t) {
      if (t != s) warps.push_back(t);
    }
    stranded_full.push_back({s, warps});
  }
  // Index 1 is sector 8, since sector 1 is the first entry. Slot 1 of 8 holds the group's one way
  // to sector 1, and the case puts 14 there. Sector 1 still has empty slots, but a way out must
  // start in the cut-off sector or in one it leads to.
  stranded_full[1].second = {1, 9, 10, 11, 12, 13};
  // The case "far: a way out to sector 1, then to what leads there" shows why far repairs go one
  // at a time. Sector 5 no longer warps to 1, so 3 and 5 are both cut off. Nothing that reaches
  // sector 1 leads to 3, so 3 gets a warp to 1 itself. Sector 5 is full, so the slot used is that
  // of 6, the first sector it leads to. Now 3 reaches sector 1 and leads to 6 through 5, so the
  // warp of 6 goes to 3 and not to 1.
  const Case cases[] = {
      {"a universe the night kept whole stays as it is",
       12,
       {{1, {2}}, {2, {1, 3}}, {3, {1}}},
       {},
       {},
       {},
       {},
       {}},
      {"what was cut off before the night stays so",
       12,
       {{1, {2}}, {2, {1}}, {3, {2}}, {4, {}}},
       {},
       {},
       {},
       {},
       {}},
      {"a sector that warps to a reached one: its lane becomes two-way",
       12,
       {{1, {2}}, {2, {1, 3}}, {3, {2}}},
       {{2, {1}}},
       {{2, {1, 3}}},
       {{2, 3, false}},
       {},
       {}},
      {"the first of its warps that leads to room",
       12,
       {{1, {2, 4}}, {2, {1, 5, 6, 7, 8, 9}}, {3, {2, 4}}, {4, {1, 3}}},
       {{4, {1}}},
       {{4, {1, 3}}},
       {{4, 3, false}},
       {},
       {}},
      {"an empty slot before used ones takes the warp",
       12,
       {{1, {2}}, {2, {3, 1}}, {3, {2}}},
       {{2, {0, 1}}},
       {{2, {3, 1}}},
       {{2, 3, false}},
       {},
       {}},
      {"a repair opens the way for a sector passed over",
       12,
       {{1, {2}}, {2, {1, 4}}, {3, {4}}, {4, {2, 3}}},
       {{2, {1}}, {4, {2}}},
       {{2, {1, 4}}, {4, {2, 3}}},
       {{2, 4, false}, {4, 3, false}},
       {},
       {}},
      {"a repair reaches what the lost sector reaches",
       12,
       {{1, {2}}, {2, {1, 3}}, {3, {2, 5}}, {5, {3}}},
       {{2, {1}}},
       {{2, {1, 3}}},
       {{2, 3, false}},
       {},
       {}},
      {"a sector linked to itself gets back the lanes that were cut",
       12,
       {{1, {2}}, {2, {1, 3}}, {3, {2}}},
       {{2, {1}}, {3, {3}}},
       {{2, {1, 3}}, {3, {3, 2}}},
       {{2, 3, false}, {3, 2, true}},
       {},
       {}},
      {"a way out along a lane into it",
       12,
       {{1, {2}}, {2, {1, 3}}, {3, {2}}},
       {{3, {}}},
       {{3, {2}}},
       {{3, 2, true}},
       {},
       {}},
      {"a way out along the lane it had before",
       12,
       {{1, {2}}, {2, {1, 4}}, {3, {2}}, {4, {3}}},
       {{3, {}}},
       {{3, {2}}},
       {{3, 2, true}},
       {},
       {}},
      {"far: a way in from the nearest room on its way",
       12,
       {{1, {2}}, {2, {3, 1, 5, 6, 7, 8}}, {3, {2}}},
       {{2, {9, 1, 5, 6, 7, 8}}},
       {{9, {3}}},
       {{9, 3, false}},
       {},
       {}},
      {"far: a way in from the room nearest to sector 1",
       12,
       {{1, {2}}, {2, {1, 3, 5, 6, 7, 8}}},
       {{2, {1, 4, 5, 6, 7, 8}}},
       {{1, {2, 3}}},
       {{1, 3, false}},
       {},
       {}},
      {"far: a full sector's way out from where it leads",
       12,
       {{1, {2}}, {2, {1, 3}}, {3, {2, 4, 5, 6, 7, 8}}, {4, {3}}},
       {{3, {9, 4, 5, 6, 7, 8}}},
       {{9, {2}}},
       {{9, 2, true}},
       {},
       {}},
      {"far: a way out to sector 1, then to what leads there",
       12,
       {{1, {2}}, {2, {1}}, {3, {5}}, {5, {1}}},
       {{5, {6, 7, 8, 9, 10, 11}}},
       {{3, {5, 1}}, {6, {3}}},
       {{3, 1, true}, {6, 3, true}},
       {},
       {}},
      {"no sector that sector 1 reaches has room",
       12,
       full_to_8,
       {{7, {1, 2, 3, 4, 5, 6}}},
       {},
       {},
       {8},
       {}},
      {"no room in the sectors that lost their way out",
       14,
       stranded_full,
       {{8, {14, 9, 10, 11, 12, 13}}},
       {},
       {},
       {},
       {8, 9, 10, 11, 12, 13, 14}},
  };
  for (const Case& c : cases) {
    Layout after = c.before;
    // The appended rows win in MapOf: `after` is the old universe with the cuts made, and
    // `repaired` is the same with the expected repairs on top.
    after.insert(after.end(), c.after.begin(), c.after.end());
    Layout repaired = after;
    repaired.insert(repaired.end(), c.changes.begin(), c.changes.end());
    SectorMapTable map = MapOf(c.n, after);
    // The first map is changed in place; the second is built apart from it with the same sector
    // count, which RepairReach requires.
    const ReachRepair repair = RepairReach(map, MapOf(c.n, c.before));
    EXPECT_EQ(Text(repair.warps), Text(c.warps)) << c.name;
    EXPECT_EQ(repair.unreached, c.unreached) << c.name;
    EXPECT_EQ(repair.stranded, c.stranded) << c.name;
    // Rows without an expected change are compared too, so a warp that was added but not listed
    // would fail here.
    const std::map<int, Slots> want = Rows(MapOf(c.n, repaired));
    for (const auto& [sector, slots] : Rows(map)) {
      EXPECT_EQ(slots, want.at(sector)) << c.name << ", sector " << sector;
    }
  }
}

// Runs the repair on sector files on disk: a test writes a universe, notes it, lets a pass cut
// warps, repairs and commits, and then reads back the files. The run's records are globals, so
// they are reset both before and after a test.
class ReachRepairNight : public testing::Test {
 protected:
  // The night under test, made anew for each test.
  Night night;

  void SetUp() override { StartNight(); }

  // A night's start in the current folder: nothing in memory, the logs
  // open, the news blank.
  void StartNight() {
    // The resets come before the settings so that they cannot undo them, and the log folder is set
    // before the two log names are asked for.
    ResetRunRecords();
    ResetGameData();
    ResetEvents();
    night.Reset();
    fs::create_directory("logs");
    UtilityConfig.LogDirectory = "logs/";
    UtilityConfig.KeepUniverseWhole = true;
    ASSERT_TRUE(night.SysopLog.OpenAppend(SysopLogName()).ok());
    ASSERT_TRUE(night.UserLog.OpenAppend(UserLogName()).ok());
    NewsLines.Reset();
  }
  void TearDown() override {
    ResetRunRecords();
    ResetGameData();
    ResetEvents();
  }

  // The night's sector count has to match the file just written, because the steps take the number
  // of records from the night.
  void WriteUniverse(const SectorFileBuilder& universe) {
    universe.Write();
    night.RunState.sector_count =
        static_cast<std::int16_t>(universe.sector_count());
  }

  // Puts what the steps staged on the disk, as the night's end does.
  void Commit() { ASSERT_TRUE(CommitNight(night).ok()); }

  // Reads the log from disk, so lines that are still staged show up only after Commit.
  std::vector<std::string> SysopLines() {
    return SplitDosLines(ReadFileText("logs/HVSTW.LOG"));
  }

  // Members are destroyed in reverse order, so the console and the random source must stay
  // declared before the scopes that hold their addresses.
  ScopedTempDir dir_;
  RecordingConsole console_;
  ScopedRunConsole console_scope_{&console_};
  ScriptedRandom random_;
  ScopedRunRandom random_scope_{&random_};
};

// Sectors 1 to 20 in a row, each with a two-way lane to the next.
SectorFileBuilder Row() {
  // The ends have one neighbour each. Cutting one lane anywhere in the row therefore splits it, as
  // there is no way round.
  SectorFileBuilder universe(20);
  universe.Warps(1, {2});
  for (int s = 2; s < 20; ++s) universe.Warps(s, {s - 1, s + 1});
  universe.Warps(20, {19});
  return universe;
}

TEST_F(ReachRepairNight, WhatTheWormHoleCutOffIsMended) {
  SectorFileBuilder universe = Row();
  WriteUniverse(universe);
  ASSERT_TRUE(NoteUniverse(night).ok());
  // Wormy in 15 leads only to 3: 16 to 20 are cut off from sector 1. The
  // joined sectors 19 and 20 lead only to each other: cut off from it.
  for (int draw : {20 - 11, 15 - 11, 19 - 11, 3, 0, 0, 0, 0, 0}) {
    // A scripted value is the wanted sector less 11, for the three sectors that are drawn as 11
    // plus a draw.
    random_.Push(static_cast<std::uint16_t>(draw));
  }
  ASSERT_TRUE(MoveWormHole(night).ok());
  // The random source notes one count for each draw, so an unchanged size after the repair proves
  // that it drew nothing.
  const std::size_t draws = random_.counts.size();
  // One warp mends five sectors: 16 still warps to 15, so 15 takes 16 in its empty slot 2, and the
  // row leads on from 16 to 20. For the way out, 18 warps to 19 and reaches sector 1, so 19 takes
  // 18 in slot 3, behind its two warps to 20. Sector 20 then gets out through 19.
  ASSERT_TRUE(RestoreReach(night).ok());
  Commit();

  EXPECT_EQ(random_.counts.size(), draws) << "the repair made a draw";
  EXPECT_EQ(SysopLines(), (std::vector<std::string>{
                              "New Game Noticed, resetting Wormy stuff!",
                              "Lane Restored : 15 to 16",
                              "Lane Out Restored : 19 to 18",
                          }));
  EXPECT_EQ(NewsLines.Get(1), "16 is reachable again from 15.");
  // A blank news slot reads as one space; the way out is logged but makes no news.
  EXPECT_EQ(NewsLines.Get(2), " ");
  EXPECT_EQ(night.History.entries().back(),
            "reach: way in 15 to 16, way out 19 to 18");
  // SECTTEMP.D8A is the file before the worm hole's pass.
  EXPECT_EQ(ReadFileBytes(kSectorTempName), universe.Bytes());
  // The builder still holds the universe from before the night, so the check of the temporary file
  // has to come before these changes turn it into the expected result.
  universe.Warps(15, {3, 16});
  universe.Warps(19, {20, 20, 18});
  universe.Warps(20, {19});
  EXPECT_EQ(ReadFileBytes(kSectorFileName), universe.Bytes());
}

// Lines of the sysop log for the sectors `first` to `last`.
std::vector<std::string> LinesFor(int first, int last, const std::string& head,
                                  const std::string& tail) {
  std::vector<std::string> lines;
  for (int s = first; s <= last; ++s) {
    lines.push_back(head + std::to_string(s) + tail);
  }
  return lines;
}

// Sectors that no usable empty slot can give their way back stay as the
// night left them, and the sysop log names each.
TEST_F(ReachRepairNight, SectorsWithoutUsableRoomStayAndAreReported) {
  struct Case {
    const char* name;
    int cut;  // the pass sets slot 1 of this sector to `to`
    int to;
    std::vector<std::string> lines;
    std::string history;
  };
  // Both cuts repeat a warp the sector already has, so no slot becomes empty: 7 goes from 8, 2, 3,
  // 4, 5, 6 to 6, 2, 3, 4, 5, 6. In the first case 8 to 14 still reach sector 1 through 8 and lose
  // just their way in; in the second they are still reached through 7 and lose just their way out.
  const Case cases[] = {
      {"7 no longer warps to 8: sector 1 reaches no room", 7, 6,
       LinesFor(8, 14, "Lane Not Restored : ",
                " (no sector that sector 1 reaches has room)"),
       "reach: no way in for 8, no way in for 9, no way in for 10, no way in "
       "for 11, no way in for 12, no way in for 13, no way in for 14"},
      {"8 no longer warps to 1: no room where 8 leads", 8, 14,
       LinesFor(8, 14, "Lane Out Not Restored : ",
                " (no room in it or where it leads)"),
       "reach: no way out for 8, no way out for 9, no way out for 10, no way "
       "out for 11, no way out for 12, no way out for 13, no way out for 14"},
  };
  for (const Case& c : cases) {
    // A folder of its own gives each case an empty log, as SysopLines returns the whole file and
    // is compared with the lines of one case.
    ScopedTempDir dir;
    StartNight();
    // Sectors 1 to 7 each warp to the six others, and so do 8 to 14; but 7
    // warps to 8 in place of 1, and 8 to 1 in place of 9.
    SectorFileBuilder universe(14);
    for (int first : {1, 8}) {
      for (int s = first; s < first + 7; ++s) {
        int slot = 1;
        for (int t = first; t < first + 7; ++t) {
          // The slot number moves on only when a warp is written, so skipping the sector itself
          // leaves no gap among the six.
          if (t != s) universe.Sector(s).SetWarp(slot++, std::int16_t(t));
        }
      }
    }
    universe.Sector(7).SetWarp(1, 8);
    universe.Sector(8).SetWarp(1, 1);
    WriteUniverse(universe);
    ASSERT_TRUE(NoteUniverse(night).ok()) << c.name;
    // Plays the part of a rewiring event: the change is staged after the universe was noted and
    // before the repair looks at it.
    ASSERT_TRUE(
        RewriteSectorRecords(night, {c.cut}, [&c](int, SectorRecord& record) {
          record.SetWarp(1, std::int16_t(c.to));
        }).ok());
    ASSERT_TRUE(RestoreReach(night).ok()) << c.name;
    Commit();
    // The cut is the only difference expected in the file, since a repair that finds no room must
    // not touch a record.
    universe.Sector(c.cut).SetWarp(1, std::int16_t(c.to));
    EXPECT_EQ(ReadFileBytes(kSectorFileName), universe.Bytes()) << c.name;
    EXPECT_EQ(SysopLines(), c.lines) << c.name;
    EXPECT_EQ(night.History.entries().back(), c.history) << c.name;
  }
}

TEST_F(ReachRepairNight, NewsTakesBlankSlotsOnly) {
  // Three sectors cut off, each with its way back; two news slots are
  // blank.
  SectorFileBuilder universe(12);
  // Sectors 5, 6 and 7 each hang on one lane, from 2, 3 and 4. Clearing slot 2 of those three cuts
  // them off, yet they still warp back, so each repair makes the lane two-way again.
  universe.Warps(1, {2, 3, 4}).Warps(2, {1, 5}).Warps(3, {1, 6});
  universe.Warps(4, {1, 7}).Warps(5, {2}).Warps(6, {3}).Warps(7, {4});
  WriteUniverse(universe);
  ASSERT_TRUE(NoteUniverse(night).ok());
  ASSERT_TRUE(
      RewriteSectorRecords(night, {2, 3, 4}, [](int, SectorRecord& record) {
        record.SetWarp(2, 0);
      }).ok());
  for (int slot = 1; slot <= 8; ++slot) {
    // Leaves slots 3 and 8 blank for three repairs: the first two take them in order, and the
    // third gets its log line but no news.
    if (slot != 3 && slot != 8) NewsLines.Set(slot, "old news");
  }
  ASSERT_TRUE(RestoreReach(night).ok());
  Commit();
  EXPECT_EQ(NewsLines.Get(3), "5 is reachable again from 2.");
  EXPECT_EQ(NewsLines.Get(8), "6 is reachable again from 3.");
  for (int slot : {1, 2, 4, 5, 6, 7})
    EXPECT_EQ(NewsLines.Get(slot), "old news");
  EXPECT_EQ(SysopLines(), (std::vector<std::string>{
                              "Lane Restored : 2 to 5",
                              "Lane Restored : 3 to 6",
                              "Lane Restored : 4 to 7",
                          }));
  // The file equals the one written at the start, because each repair fills slot 2, the very slot
  // that was cleared.
  EXPECT_EQ(ReadFileBytes(kSectorFileName), universe.Bytes());
}

TEST(RepairsReach, OnlyWithLine38AndAnEventThatRewiresWarps) {
  const struct {
    bool keep, worm_hole, lanes, aliens;
    bool repairs;
  } cases[] = {
      {true, true, false, false, true},   {true, false, true, false, true},
      {true, true, true, true, true},     {true, false, false, true, false},
      {true, false, false, false, false}, {false, true, true, true, false},
  };
  for (const auto& c : cases) {
    UtilityConfigRecord config;
    config.KeepUniverseWhole = c.keep;
    config.WanderingWormHole = c.worm_hole;
    config.SpaceLanesChange = c.lanes;
    config.AlienAdvance = c.aliens;
    EXPECT_EQ(RepairsReach(config), c.repairs)
        << c.keep << c.worm_hole << c.lanes << c.aliens;
  }
}

}  // namespace
