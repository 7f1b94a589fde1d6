// Tests of the candidate picks and of the port relocation, which moves the
// special ports through the port file rewrite in a temporary game
// directory.
#include "events/port_relocation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "events/reset.h"
#include "gamedata/night.h"
#include "gamedata/night_state.h"
#include "gamedata/port_file.h"
#include "gamedata/sector_file.h"
#include "gamedata/settings.h"
#include "run/config.h"
#include "run/logs.h"
#include "run/run_state.h"
#include "support/port_builder.h"
#include "support/sector_builder.h"
#include "support/test_util.h"

namespace {

namespace fs = std::filesystem;
using port_test::PortFileBuilder;
using port_test::RecordListText;

// Entry is one-based, so the first listed value becomes entry 1 and a scripted draw of 0 lands on
// it. Clearing first keeps values of an earlier case from standing behind a shorter list, and an
// empty list leaves the count at 0.
void FillCandidates(const std::vector<std::int16_t>& entries) {
  CandidateSectors.Clear();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    CandidateSectors.Entry(int(i) + 1) = entries[i];
  }
  CandidateSectors.count = int(entries.size());
}

// The caller passes the count it filled, because a taken entry turns to 0 in place and the list
// does not shrink.
std::vector<std::int16_t> Candidates(std::size_t count) {
  return std::vector<std::int16_t>(
      CandidateSectors.entries.begin(),
      CandidateSectors.entries.begin() + std::ptrdiff_t(count));
}

TEST(PickCandidateSector, TakesTheFirstUsableEntryInFiftyDraws) {
  // A draw of 0 lands on entry 1, which holds 0 in the cases that use this script, so each of
  // these draws misses. With a 1 appended, draw 50 takes entry 2, which is 44; without it, draw 50
  // is another 0 and the pick gives up.
  const std::vector<std::uint16_t> forty_nine_misses(49, 0);
  std::vector<std::uint16_t> fiftieth_hits = forty_nine_misses;
  fiftieth_hits.push_back(1);
  const struct {
    const char* name;
    std::vector<std::int16_t> entries;
    std::vector<std::uint16_t> script;  // then draws of 0
    std::int16_t sector;                // 0: the pick fails
    std::size_t draws;
  } cases[] = {
      {"entry 10 usable, 9 not", {9, 10}, {0, 1}, 10, 2},
      {"one entry", {25}, {0}, 25, 1},
      {"usable on the 50th draw", {0, 44}, fiftieth_hits, 44, 50},
      {"50 failed draws", {0, 44}, forty_nine_misses, 0, 50},
      {"no filled entries", {}, {}, 0, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetRunRecords();
    ResetGameData();
    ResetEvents();
    FillCandidates(c.entries);
    ScriptedRandom random(c.script);
    ScopedRunRandom scoped(&random);
    std::vector<std::int16_t> expected = c.entries;
    // When the pick should fail, c.sector is 0 and this swaps zeros for zeros, so the entries are
    // expected back unchanged.
    std::replace(expected.begin(), expected.end(), c.sector, std::int16_t(0));

    // Starting at -1 shows that a failed pick writes 0 to the sector and does not leave it as it
    // was.
    std::int16_t sector = -1;
    EXPECT_EQ(PickCandidateSector(&sector), c.sector != 0);

    EXPECT_EQ(sector, c.sector);
    // Each draw asks for the full entry count, cleared and low entries included, and an empty list
    // still uses up all 50 draws with a count of 0.
    EXPECT_EQ(random.counts, std::vector<std::uint16_t>(
                                 c.draws, std::uint16_t(c.entries.size())));
    EXPECT_EQ(Candidates(c.entries.size()), expected)
        << "only the taken entry clears";
  }
  ResetRunRecords();
  ResetGameData();
  ResetEvents();
}

// A game of 40 sectors whose special ports 1, 2 and 3 lie in sectors 11, 12
// and 13; port 4 lies in sector 15.
constexpr int kSectors = 40;
const std::int16_t kLoadedSectors[3] = {11, 12, 13};

class RelocationTest : public testing::Test {
 protected:
  // The night under test, made anew for each test.
  Night night;

  void SetUp() override { ResetGame(); }
  void TearDown() override {
    ResetRunRecords();
    ResetGameData();
    ResetEvents();
  }

  // A fresh game directory and run state.
  void ResetGame() {
    ResetRunRecords();
    ResetGameData();
    ResetEvents();
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      fs::remove_all(entry.path());
    }
    night.RunState.sector_count = kSectors;
    GameSettings.SetSectorCount(kSectors);
    GameSettings.SetPortLimit(100);
    for (int n = 1; n <= 3; ++n) {
      GameSettings.SetSpecialPortSector(n, kLoadedSectors[n - 1]);
      night.RunState.loaded_special_port_sectors[std::size_t(n - 1)] =
          kLoadedSectors[n - 1];
    }
    // Ports 1 and 2 go on one data page and ports 3 and 4 on another, with a page of another kind
    // between them, so the records do not lie side by side.
    PortFileBuilder ports;
    const int page = ports.AddDataPage();
    ports.AddOtherPage();
    const int next = ports.AddDataPage();
    const std::vector<std::uint64_t> listed = {
        ports.PutPort(page, 0, 1, 11), ports.PutPort(page, 2, 2, 12),
        ports.PutPort(next, 1, 3, 13), ports.PutPort(next, 5, 4, 15)};
    SectorFileBuilder sectors(kSectors);
    // The sector is read back from offset 2 of the port record, so the two files agree from the
    // start: port 4's record gives sector 15, and that sector gets port number 4.
    for (int port = 1; port <= 4; ++port) {
      const std::size_t at = std::size_t(listed[std::size_t(port - 1)]);
      sectors.Sector(GetU16(&ports.bytes()[at + 2])).SetPortNumber(
          std::uint16_t(port));
    }
    WriteFileBytes(kPortFileName, ports.bytes());
    WriteFileText(kRecordListName, RecordListText(listed));
    WriteFileBytes(kSectorFileName, sectors.Bytes());
    listed_ = listed;
    ASSERT_TRUE(night.SysopLog.OpenAppend(kSysopLogName).ok());
  }

  // The sector of each of the ports 1 to 4 in the port file.
  std::vector<std::uint16_t> PortSectors() const {
    // The records are looked up at the offsets noted when the file was built, so a rewrite that
    // shifted a record would show up as a wrong sector.
    const std::vector<std::uint8_t> bytes = ReadFileBytes(kPortFileName);
    std::vector<std::uint16_t> sectors;
    for (const std::uint64_t at : listed_) {
      sectors.push_back(GetU16(&bytes[std::size_t(at) + 2]));
    }
    return sectors;
  }

  // The port file, the sector file and GameSettings tell the same story.
  void ExpectFilesAgree() const {
    const std::vector<std::uint16_t> port_sectors = PortSectors();
    std::map<int, int> port_in_sector;
    for (std::size_t i = 0; i < port_sectors.size(); ++i) {
      port_in_sector[port_sectors[i]] = int(i) + 1;
    }
    const std::vector<SectorRecord> sectors =
        ReadSectorRecords(kSectorFileName);
    ASSERT_EQ(sectors.size(), std::size_t(kSectors));
    // Every sector is checked, not just the new ones: after port 1 moves from 11 to 25, sector 11
    // must hold 0, or its old number was left behind.
    for (const SectorRecord& record : sectors) {
      const auto it = port_in_sector.find(record.SectorNumber());
      EXPECT_EQ(record.PortNumber(),
                it == port_in_sector.end() ? 0 : it->second)
          << "sector " << record.SectorNumber();
    }
    for (int n = 1; n <= 3; ++n) {
      EXPECT_EQ(GameSettings.SpecialPortSector(n),
                port_sectors[std::size_t(n - 1)])
          << "special port " << n;
    }
  }

  std::vector<std::uint64_t> listed_;
  ScopedTempDir dir_;
  RecordingConsole console_;
  ScopedRunConsole scoped_console_{&console_};
};

TEST_F(RelocationTest, AllThreePortsMoveAndEveryFileAgrees) {
  UtilityConfig.MoveFirstSpecialPort = true;
  UtilityConfig.MoveOtherSpecialPorts = true;
  FillCandidates({25, 30, 35});
  // Taking an entry clears it without shifting the rest, so draws 0, 1 and 2 give 25, 30 and 35 to
  // ports 1, 2 and 3.
  ScriptedRandom random({0, 1, 2});
  ScopedRunRandom scoped(&random);

  ASSERT_TRUE(RelocateSpecialPorts(night).ok());
  ASSERT_TRUE(CommitNight(night).ok());

  EXPECT_EQ(PortSectors(), (std::vector<std::uint16_t>{25, 30, 35, 15}));
  ExpectFilesAgree();
  // SECTTEMP.D8A is the sector file as the third move found it.
  std::vector<SectorRecord> before_third = ReadSectorRecords(kSectorFileName);
  // The third move is undone on the final records: index 12 is sector 13, which gets port 3 back,
  // and index 34 is sector 35, which is emptied. The first two moves stay in.
  before_third[12].SetPortNumber(3);
  before_third[34].SetPortNumber(0);
  std::vector<std::uint8_t> before_third_bytes;
  for (const SectorRecord& record : before_third) {
    before_third_bytes.insert(before_third_bytes.end(), record.bytes.begin(),
                              record.bytes.end());
  }
  EXPECT_EQ(ReadFileBytes(kSectorTempName), before_third_bytes);
  EXPECT_FALSE(FileNameExists(kNewPortFileName));
  EXPECT_EQ(Candidates(3), (std::vector<std::int16_t>{0, 0, 0}));
  EXPECT_EQ(ReadFileText(kSysopLogName), "");
}

TEST_F(RelocationTest, NoMoveLeavesTheSettingsFileAlone) {
  UtilityConfig.MoveFirstSpecialPort = true;
  UtilityConfig.MoveOtherSpecialPorts = true;
  ScriptedRandom random;  // no candidates: every pick fails
  ScopedRunRandom scoped(&random);
  ASSERT_TRUE(RelocateSpecialPorts(night).ok());
  ASSERT_TRUE(CommitNight(night).ok());
  // ResetGame writes no settings file, so finding one here would mean that the night saved
  // settings although no port moved.
  EXPECT_FALSE(FileNameExists(kGameSettingsFileName));
}

TEST_F(RelocationTest, SwitchesPicksAndRefusedMovesDecideWhichPortsMove) {
  const struct {
    const char* name;
    bool first;
    bool others;
    std::int16_t loaded_first;  // the first special port's loaded sector
    // A port moves only when its number is below this limit: with 3, port 2 goes to sector 25 but
    // port 3 stays in 13, though its pick has cleared the entry 30.
    std::int16_t port_limit;
    std::vector<std::int16_t> entries;
    // With entries 25 and 30, the script 1, 1, 0 gives 30 to port 2, then hits the cleared entry 2
    // and draws again, and gives 25 to port 3.
    std::vector<std::uint16_t> script;  // then draws of 0
    std::vector<std::uint16_t> port_sectors;
    // Kept apart from port_sectors because the two can differ: with a loaded sector of 14, which
    // holds no port, the field stays 14 while port 1 stays in 11.
    std::int16_t first_field;
    // A taken entry stays cleared even when no move follows: with 25 alone, the second port's pick
    // takes it, the third port's pick fails, the pair stays and 25 is gone.
    std::vector<std::int16_t> entries_after;
  } cases[] = {
      {"both switches on, no candidates",
       true,
       true,
       11,
       100,
       {},
       {},
       {11, 12, 13, 15},
       11,
       {}},
      {"one entry, both switches on",
       true,
       true,
       11,
       100,
       {25},
       {0},
       {25, 12, 13, 15},
       25,
       {0}},
      {"two entries and the pair",
       false,
       true,
       11,
       100,
       {25, 30},
       {1, 1, 0},
       {11, 30, 25, 15},
       11,
       {0, 0}},
      {"third pick fails: the pair stays",
       false,
       true,
       11,
       100,
       {25},
       {0},
       {11, 12, 13, 15},
       11,
       {0}},
      {"no port in the old sector",
       true,
       false,
       14,
       100,
       {25},
       {0},
       {11, 12, 13, 15},
       14,
       {0}},
      {"port number not below PortLimit",
       false,
       true,
       11,
       3,
       {25, 30},
       {0, 1},
       {11, 25, 13, 15},
       11,
       {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetGame();
    UtilityConfig.MoveFirstSpecialPort = c.first;
    UtilityConfig.MoveOtherSpecialPorts = c.others;
    night.RunState.loaded_special_port_sectors[0] = c.loaded_first;
    GameSettings.SetSpecialPortSector(1, c.loaded_first);
    GameSettings.SetPortLimit(c.port_limit);
    FillCandidates(c.entries);
    ScriptedRandom random(c.script);
    ScopedRunRandom scoped(&random);
    const std::vector<std::uint8_t> sectors_before =
        ReadFileBytes(kSectorFileName);

    ASSERT_TRUE(RelocateSpecialPorts(night).ok());
    ASSERT_TRUE(CommitNight(night).ok());

    EXPECT_EQ(PortSectors(), c.port_sectors);
    EXPECT_EQ(GameSettings.SpecialPortSector(1), c.first_field);
    EXPECT_EQ(GameSettings.SpecialPortSector(2),
              std::int16_t(c.port_sectors[1]));
    EXPECT_EQ(GameSettings.SpecialPortSector(3),
              std::int16_t(c.port_sectors[2]));
    EXPECT_EQ(Candidates(c.entries.size()), c.entries_after);
    // When no port moved, the sector file must be byte for byte as before and the temporary one
    // must not appear. ExpectFilesAgree would fail here for the case whose first field is 14,
    // since port 1 is still in sector 11.
    if (c.port_sectors == std::vector<std::uint16_t>{11, 12, 13, 15}) {
      EXPECT_EQ(ReadFileBytes(kSectorFileName), sectors_before);
      EXPECT_FALSE(FileNameExists(kSectorTempName));
    } else {
      ExpectFilesAgree();
    }
  }
}

}  // namespace
