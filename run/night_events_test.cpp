#include "run/night_events.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "run/night_files.h"

namespace {

using F = NightFileId;

TEST(NightEvents, RowsFollowTheirIdsWithTheHeadingsTheyShow) {
  const std::vector<NightEvent>& events = NightEvents();
  ASSERT_EQ(events.size(), kNightEventCount);
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(events[i].id), i) << "row " << i;
    EXPECT_EQ(events[i].heading == nullptr,
              events[i].shown == HeadingShown::kNever)
        << "row " << i;
  }
}

// The files a night writes beside those it writes every night, and whether
// it reads the dump tool's list, for the switches that matter.
TEST(NightEvents, SwitchesDecideTheFilesANightWrites) {
  struct Case {
    const char* name;
    bool worm_hole, aliens, lanes, reach, first_port, other_ports;
    std::set<F> written;
    bool uses_list;
  };
  const std::set<F> ports = {F::kPorts, F::kNewPortFile, F::kSectors,
                             F::kSectorBackup, F::kSectorCopy};
  const Case cases[] = {
      {"nothing on", false, false, false, false, false, false, {}, false},
      {"worm hole",
       true,
       false,
       false,
       false,
       false,
       false,
       {F::kSectors, F::kSectorBackup},
       false},
      {"aliens",
       false,
       true,
       false,
       false,
       false,
       false,
       {F::kSectors, F::kSectorBackup},
       false},
      {"lanes",
       false,
       false,
       true,
       false,
       false,
       false,
       {F::kSectors, F::kSectorCopy},
       false},
      // Line 38 mends only what an event that rewires warps cut off.
      {"reach alone", false, false, false, true, false, false, {}, false},
      {"reach with aliens",
       false,
       true,
       false,
       true,
       false,
       false,
       {F::kSectors, F::kSectorBackup},
       false},
      {"reach with lanes",
       false,
       false,
       true,
       true,
       false,
       false,
       {F::kSectors, F::kSectorCopy},
       false},
      // A port moves only to a sector that the lanes change found.
      {"ports without lanes",
       false,
       false,
       false,
       false,
       true,
       true,
       {},
       false},
      {"first port with lanes", false, false, true, false, true, false, ports,
       true},
      {"other ports with lanes", false, false, true, false, false, true, ports,
       true},
  };
  for (const Case& c : cases) {
    UtilityConfigRecord config;
    config.WanderingWormHole = c.worm_hole;
    config.AlienAdvance = c.aliens;
    config.SpaceLanesChange = c.lanes;
    config.KeepUniverseWhole = c.reach;
    config.MoveFirstSpecialPort = c.first_port;
    config.MoveOtherSpecialPorts = c.other_ports;
    for (const NightFile& row : NightFiles()) {
      const bool expected =
          row.written == WrittenBy::kEveryNight || c.written.count(row.id) != 0;
      EXPECT_EQ(row.WrittenOn(config), expected) << c.name << ": " << row.name;
    }
    EXPECT_EQ(MovesPorts(config), c.written.count(F::kPorts) != 0) << c.name;
    EXPECT_EQ(RewritesSectorFile(config), c.written.count(F::kSectors) != 0)
        << c.name;
    EXPECT_EQ(PassesOverSectorRecords(config),
              c.written.count(F::kSectorBackup) != 0)
        << c.name;
    EXPECT_EQ(UsesRecordList(config), c.uses_list) << c.name;
  }
}

// A row that only events write, and that no event names, would never be
// checked for room or holders before a night that writes it.
TEST(NightEvents, EveryFileOfTheEventsIsNamedByOne) {
  for (const NightFile& row : NightFiles()) {
    if (row.written == WrittenBy::kEveryNight) continue;
    bool named = false;
    for (const NightEvent& event : NightEvents()) {
      for (NightFileId id : event.writes) named = named || id == row.id;
    }
    EXPECT_TRUE(named) << row.name;
  }
}

}  // namespace
