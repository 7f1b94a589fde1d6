// What holds for every event that works on the sector file: a sector count
// out of range stops it before anything is drawn, staged or logged.
#include <gtest/gtest.h>

#include <filesystem>

#include "events/aliens.h"
#include "events/reset.h"
#include "events/space_lanes.h"
#include "events/worm_hole.h"
#include "gamedata/night.h"
#include "gamedata/night_state.h"
#include "gamedata/sector_file.h"
#include "run/config.h"
#include "run/logs.h"
#include "run/run_state.h"
#include "support/sector_builder.h"
#include "support/test_util.h"

namespace {

TEST(Events, SectorCountOutOfRangeChangesNothing) {
  ScopedTempDir dir;
  ResetRunRecords();
  ResetGameData();
  ResetEvents();
  std::filesystem::create_directory("logs");
  UtilityConfig.LogDirectory = "logs/";
  Night night;
  ASSERT_TRUE(night.SysopLog.OpenAppend(SysopLogName()).ok());
  RecordingConsole console;
  ScopedRunConsole scoped_console(&console);
  ScriptedRandom random;
  ScopedRunRandom scoped_random(&random);
  const struct {
    const char* name;
    IoStatus (*operation)(Night& night);
  } operations[] = {{"LoadSectorMap", LoadSectorMap},
                    {"MoveWormHole", MoveWormHole},
                    {"AdvanceAliens", AdvanceAliens}};
  SectorFileBuilder builder(12);
  builder.Write();
  for (const auto& op : operations) {
    for (int count : {10, 0, -7}) {
      night.RunState.sector_count = static_cast<std::int16_t>(count);
      EXPECT_EQ(op.operation(night).number, 106) << op.name << " " << count;
    }
  }
  // The lanes change, which touches no file, does nothing at all.
  for (int count : {10, 0, -7}) {
    night.RunState.sector_count = static_cast<std::int16_t>(count);
    ChangeSpaceLanes(night);
  }
  EXPECT_EQ(night.StagedNight.state(NightFileId::kSectors),
            NightStage::State::kUntouched);
  EXPECT_EQ(night.StagedNight.state(NightFileId::kSectorCopy),
            NightStage::State::kUntouched);
  EXPECT_TRUE(random.counts.empty());
  EXPECT_EQ(night.SysopLog.staged(), "");
  ResetRunRecords();
  ResetGameData();
  ResetEvents();
}

}  // namespace
