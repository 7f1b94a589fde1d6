// Tests of the sector map load and save, the candidates, the news, the warp
// repair, the signature, the sector copy and the sector count range.
#include "gamedata/sector_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gamedata/night.h"
#include "gamedata/night_state.h"
#include "run/config.h"
#include "run/logs.h"
#include "run/news.h"
#include "run/run_state.h"
#include "support/sector_builder.h"
#include "support/test_util.h"

namespace fs = std::filesystem;

namespace {

// Shared setup for the tests that need a universe on disk. A test builds records with
// SectorFileBuilder, writes them with WriteUniverse, scripts the random draws, runs a step and
// then looks at the staged state. What belongs on disk is compared after Commit, because the
// passes change the file in memory first.
class SectorMapTest : public testing::Test {
 protected:
  // The night under test, made anew for each test.
  Night night;

  void SetUp() override {
    // The run records, the sector map, the candidates and the news lines are reached through
    // globals, so they are reset both here and in TearDown. Without this a test could start with a
    // map or candidates left by the one before it.
    ResetRunRecords();
    ResetGameData();
    fs::create_directory("logs");
    UtilityConfig.LogDirectory = "logs/";
    ASSERT_TRUE(night.SysopLog.OpenAppend(SysopLogName()).ok());
    ASSERT_TRUE(night.UserLog.OpenAppend(UserLogName()).ok());
    // The highest draw makes neither news nor a candidate, so records beyond the scripted ones
    // stay quiet. A test needs to script draws only up to the record it is interested in.
    random_.DrawHighestAfterScript(true);
  }
  void TearDown() override {
    ResetRunRecords();
    ResetGameData();
  }

  // Writes the sector file and makes `sector_count` the run's count; the
  // next pass reads the file afresh.
  void WriteUniverse(const SectorFileBuilder& builder, int sector_count) {
    // The number of records written and the run's count are set separately, so a test can make a
    // file longer or shorter than N. The stage must be reset because its Load reads the file once
    // and ignores later calls; without that, a second universe in the same test would go unseen.
    builder.Write();
    night.SectorFileStage.Reset();
    night.RunState.sector_count = static_cast<std::int16_t>(sector_count);
  }

  // Puts what the steps staged on the disk, as the night's end does.
  void Commit() { ASSERT_TRUE(CommitNight(night).ok()); }

  // The draws of records that make no candidate and no news.
  static void PushQuiet(ScriptedRandom& random, int records) {
    // A quiet record takes four draws, for fighters, mines, debris and beacon, from ranges of 20,
    // 20, 20 and 75. The values 19, 19, 19 and 74 are the highest of those ranges, while news
    // needs a draw below 3. A record that qualifies as a candidate draws once more, before these
    // four.
    for (int r = 0; r < records; ++r) {
      for (std::uint16_t value : {19, 19, 19, 74}) random.Push(value);
    }
  }

  // Reads the log from disk, where lines arrive with the commit. Before Commit this gives no lines
  // even when the night has already staged some.
  std::vector<std::string> SysopLines() {
    return SplitDosLines(ReadFileText("logs/HVSTW.LOG"));
  }
  std::vector<std::string> UserLines() {
    return SplitDosLines(ReadFileText("logs/HVSTWUSR.LOG"));
  }

  ScopedTempDir dir_;
  RecordingConsole console_;
  // Each scope points at the member declared just before it. Members are destroyed in reverse
  // order, so the scope ends before the console or random source it refers to; keep these pairs in
  // this order.
  ScopedRunConsole console_scope_{&console_};
  ScriptedRandom random_;
  ScopedRunRandom random_scope_{&random_};
};

// Starts from a sector that meets every condition and breaks one condition per case: sector above
// 10, slots 1 to 5 filled, no fighters, port or mines of either kind, and a draw of at most 66 out
// of 100. Fighters of -1 show that the test is for zero, not for a positive number.
TEST_F(SectorMapTest, CandidateConditions) {
  struct Case {
    const char* name;
    int sector;
    std::function<void(SectorRecord&)> change;
    bool draws;
    std::uint16_t draw;
    bool candidate;
  };
  const auto none = [](SectorRecord&) {};
  const Case cases[] = {
      {"every condition holds", 11, none, true, 66, true},
      {"draw of 67", 11, none, true, 67, false},
      {"home sector 10", 10, none, false, 0, false},
      {"empty slot 5", 11, [](SectorRecord& r) { r.SetWarp(5, 0); }, false, 0,
       false},
      {"fighters", 11, [](SectorRecord& r) { r.SetFighters(-1); }, false, 0,
       false},
      {"port", 11, [](SectorRecord& r) { r.SetPortNumber(4); }, false, 0,
       false},
      {"mines", 11, [](SectorRecord& r) { r.SetMines(1); }, false, 0, false},
      {"other mines", 11, [](SectorRecord& r) { r.bytes[67] = 1; }, false, 0,
       false},
  };
  for (const Case& c : cases) {
    ScriptedRandom random;
    random.DrawHighestAfterScript(true);
    // Replaces the fixture's random source for this case, so that the recorded counts start at
    // index 0 and no unused scripted value carries over from the previous case.
    ScopedRunRandom scope(&random);
    SectorFileBuilder builder(12);
    builder.Warps(c.sector, {1, 2, 3, 4, 5});
    c.change(builder.Sector(c.sector));
    WriteUniverse(builder, 12);
    // Brings the script to the first draw of the sector under test. The sectors before it have
    // empty warp slots, so none of them takes the extra candidate draw.
    PushQuiet(random, c.sector - 1);
    if (c.draws) random.Push(c.draw);

    ASSERT_TRUE(LoadSectorMap(night).ok()) << c.name;
    // Four draws per earlier record put the sector's first draw at index 4 * (sector - 1), which
    // is 40 for sector 11. A range of 100 there means the candidate draw was made; 20 means a
    // condition failed and the record went straight to the fighters' news draw.
    const std::size_t first = static_cast<std::size_t>(4 * (c.sector - 1));
    ASSERT_GT(random.counts.size(), first) << c.name;
    EXPECT_EQ(random.counts[first], c.draws ? 100 : 20) << c.name;
    EXPECT_EQ(CandidateSectors.count, c.candidate ? 1 : 0) << c.name;
    // With no candidate the first entry must read 0, since clearing the list fills the entries
    // with zero as well as resetting the count.
    EXPECT_EQ(CandidateSectors.Entry(1), c.candidate ? c.sector : 0) << c.name;
  }
}

// Sectors 11 to 215 give 205 candidates for 100 entries. The first 99 stay in place, entry 1
// holding sector 11 and entry 99 sector 109, while entry 100 is overwritten by each later
// candidate and ends as 215. The count stops at 100, so Entry never gets a number beyond its
// range.
TEST_F(SectorMapTest, MoreThanHundredCandidatesKeepFirstAndLast) {
  const int n = 215;
  SectorFileBuilder builder(n);
  for (int s = 11; s <= n; ++s) builder.Warps(s, {1, 2, 3, 4, 5});
  WriteUniverse(builder, n);
  PushQuiet(random_, 10);
  for (int s = 11; s <= n; ++s) {
    // A 0 wins the candidate draw, and four quiet values follow for the same record's news tests.
    // Each of these sectors therefore takes five draws, not four.
    random_.Push(0);
    PushQuiet(random_, 1);
  }

  ASSERT_TRUE(LoadSectorMap(night).ok());
  EXPECT_EQ(CandidateSectors.count, 100);
  for (int entry = 1; entry <= 99; ++entry) {
    EXPECT_EQ(CandidateSectors.Entry(entry), 10 + entry) << "entry " << entry;
  }
  EXPECT_EQ(CandidateSectors.Entry(100), n);
}

// Checks both sides of each threshold: more than 10 fighters, more than 1 mine, more than 1
// percent debris, a nonzero first beacon byte, and a draw of 2 that passes against a draw of 3
// that does not. The largest values show that fighters are printed as signed 32-bit numbers and
// mines as an unsigned byte.
TEST_F(SectorMapTest, NewsTextsAndThresholds) {
  struct Case {
    const char* name;
    std::function<void(SectorRecord&)> change;
    int test;  // 0 fighters, 1 mines, 2 debris, 3 beacon
    std::uint16_t draw;
    const char* text;  // nullptr: no news
  };
  const Case cases[] = {
      {"11 fighters", [](SectorRecord& r) { r.SetFighters(11); }, 0, 2,
       "3 has 11 fighters."},
      {"10 fighters", [](SectorRecord& r) { r.SetFighters(10); }, 0, 0,
       nullptr},
      {"fighters, draw 3", [](SectorRecord& r) { r.SetFighters(500); }, 0, 3,
       nullptr},
      {"negative fighters", [](SectorRecord& r) { r.SetFighters(-20); }, 0, 0,
       nullptr},
      {"most fighters", [](SectorRecord& r) { r.SetFighters(2147483647); }, 0,
       0, "3 has 2147483647 fighters."},
      {"2 mines", [](SectorRecord& r) { r.SetMines(2); }, 1, 2,
       "3 has 2 space mines."},
      {"1 mine", [](SectorRecord& r) { r.SetMines(1); }, 1, 0, nullptr},
      {"255 mines", [](SectorRecord& r) { r.SetMines(255); }, 1, 0,
       "3 has 255 space mines."},
      {"2% debris", [](SectorRecord& r) { r.bytes[59] = 2; }, 2, 2,
       "3 has 2% debris."},
      {"1% debris", [](SectorRecord& r) { r.bytes[59] = 1; }, 2, 0, nullptr},
      {"beacon", [](SectorRecord& r) { r.bytes[4] = 'H'; }, 3, 2,
       "3 has a beacon."},
      {"beacon, draw 3", [](SectorRecord& r) { r.bytes[4] = 'H'; }, 3, 3,
       nullptr},
  };
  for (const Case& c : cases) {
    ScriptedRandom random;
    random.DrawHighestAfterScript(true);
    ScopedRunRandom scope(&random);
    NewsLines.Reset();
    SectorFileBuilder builder(11);
    c.change(builder.Sector(3));
    WriteUniverse(builder, 11);
    PushQuiet(random, 2);
    // The news tests run in a fixed order and each draws even when its field is empty, so the
    // tests before the wanted one must be fed a value that fails. For the beacon, number 3, that
    // is three times 19.
    for (int t = 0; t < c.test; ++t) random.Push(19);
    random.Push(c.draw);
    // When there is no news this value is not used for a slot but goes to the next news test. That
    // does no harm, because 4 is not below 3 and the field behind that test is empty.
    random.Push(4);  // the slot draw: slot 5

    ASSERT_TRUE(LoadSectorMap(night).ok()) << c.name;
    for (int slot = 1; slot <= 8; ++slot) {
      const std::string expected =
          slot == 5 && c.text != nullptr ? c.text : " ";
      EXPECT_EQ(NewsLines.Get(slot), expected) << c.name << " slot " << slot;
    }
    // Sectors 1 and 2 use draws 0 to 7, so the tested draw sits at 8 + c.test and a slot draw
    // would follow it. For mines that is index 10. A range of 8 at that place appears only when
    // news was made.
    const std::size_t slot_draw = static_cast<std::size_t>(8 + c.test + 1);
    EXPECT_EQ(random.counts[slot_draw] == 8, c.text != nullptr) << c.name;
  }
}

TEST_F(SectorMapTest, FourNewsOfOneRecordGoToTheirSlotsInOrder) {
  SectorFileBuilder builder(11);
  SectorRecord& record = builder.Sector(2);
  record.SetFighters(50);
  record.SetMines(5);
  record.bytes[59] = 7;
  record.bytes[4] = 1;
  WriteUniverse(builder, 11);
  PushQuiet(random_, 1);
  // The values come in pairs, a winning 0 and then a slot draw one below the slot number: 2 for
  // slot 3, 2 again, 7 for slot 8 and 0 for slot 1. Fighters and mines thus meet in slot 3, where
  // the later text must win.
  for (std::uint16_t value : {0, 2, 0, 2, 0, 7, 0, 0}) random_.Push(value);

  ASSERT_TRUE(LoadSectorMap(night).ok());
  const std::vector<std::uint16_t> record2(random_.counts.begin() + 4,
                                           random_.counts.begin() + 12);
  EXPECT_EQ(record2, (std::vector<std::uint16_t>{20, 8, 20, 8, 20, 8, 75, 8}));
  EXPECT_EQ(NewsLines.Get(1), "2 has a beacon.");
  EXPECT_EQ(NewsLines.Get(3), "2 has 5 space mines.");  // replaced fighters
  EXPECT_EQ(NewsLines.Get(8), "2 has 7% debris.");
  for (int slot : {2, 4, 5, 6, 7}) EXPECT_EQ(NewsLines.Get(slot), " ") << slot;
  // Quiet records draw the four news tests, nothing more.
  EXPECT_EQ(std::vector<std::uint16_t>(random_.counts.begin(),
                                       random_.counts.begin() + 4),
            (std::vector<std::uint16_t>{20, 20, 20, 75}));
}

// With N = 12, sector 4 goes from 13, -1, 12, 0, 13, 5 to 1, 1, 12, 0, 1, 5: 0 is an empty slot
// and 12 is the last sector, so both stay. Sector 12 checks the same upper limit in a record that
// needs no repair.
TEST_F(SectorMapTest, WrongWarpsAreRepairedAndReported) {
  SectorFileBuilder builder(12);
  builder.Warps(4, {13, -1, 12, 0, 13, 5});
  builder.Sector(4).SetSectorNumber(99);  // the position counts, not this
  builder.Warps(7, {-1});
  builder.Warps(12, {12, 1});
  WriteUniverse(builder, 12);
  const auto original = builder.Bytes();

  ASSERT_TRUE(LoadSectorMap(night).ok());
  const auto row = [](int s) {
    std::array<std::int16_t, 6> slots{};
    for (int i = 1; i <= 6; ++i) slots[i - 1] = SectorMap.Slot(s, i);
    return slots;
  };
  EXPECT_EQ(row(4), SlotList({1, 1, 12, 0, 1, 5}));
  EXPECT_EQ(row(7), SlotList({1}));
  EXPECT_EQ(row(12), SlotList({12, 1}));
  SaveSectorMap(night);
  Commit();
  EXPECT_EQ(SysopLines(),
            (std::vector<std::string>{"***** Loading Sector Map ******", "",
                                      "VEXORED FIXED Sector:4 Warp #:1", "",
                                      "VEXORED FIXED Sector:4 Warp #:2", "",
                                      "VEXORED FIXED Sector:4 Warp #:5", "",
                                      "VEXORED FIXED Sector:7 Warp #:1",
                                      "***** Saving Sector Map ******"}));
  const std::string tell = "Vexored Found a problem in the datafiles, tell the";
  const std::string run = "sysop to run HVSTWFXX.EXE.";
  // Four slots were repaired but the users' log has only two notices, one for each damaged sector.
  // The sysop log above names each slot.
  EXPECT_EQ(UserLines(), (std::vector<std::string>{tell, run, tell, run}));
  // The copy keeps the wrong values; the saved file has the repaired ones.
  EXPECT_EQ(ReadFileBytes("logs/HVSTWSEC.D8A"), original);
  const auto saved = ReadSectorRecords();
  ASSERT_EQ(saved.size(), 12u);
  EXPECT_EQ(WarpsOf(saved[3]), SlotList({1, 1, 12, 0, 1, 5}));
  EXPECT_EQ(WarpsOf(saved[6]), SlotList({1}));
}

// Sector 5 starts with warps 6 and 11 and sector 9 with 10 and 15, so the two changes must give 6,
// 17 and 10, 15, 0, 0, 0, 30. The copy in the log directory must still show the file as the load
// found it, even though the map changes the staged records in place.
TEST_F(SectorMapTest, SaveWritesMapWarpsAndKeepsEveryOtherByte) {
  const int n = 30;
  SectorFileBuilder builder(n);
  for (int s = 1; s <= n; ++s) builder.Warps(s, {s % n + 1, (s + 5) % n + 1});
  builder.Sector(9).SetFighters(1234);
  builder.Sector(9).SetPortNumber(3);
  builder.Sector(9).bytes[4] = 'B';
  WriteUniverse(builder, n);
  const auto original = builder.Bytes();

  ASSERT_TRUE(LoadSectorMap(night).ok());
  SectorMap.SetSlot(5, 2, 17);
  SectorMap.SetSlot(9, 6, 30);
  SaveSectorMap(night);
  EXPECT_FALSE(SectorMap.loaded());
  Commit();
  EXPECT_EQ(ReadFileBytes("logs/HVSTWSEC.D8A"), original);

  const auto saved = ReadFileBytes(kSectorFileName);
  ASSERT_EQ(saved.size(), original.size());
  for (int s = 1; s <= n; ++s) {
    const std::size_t base = static_cast<std::size_t>(s - 1) * 91;
    for (std::size_t i = 0; i < 91; ++i) {
      // Bytes 45 to 56 are the six warp slots, which the save may change. They are compared
      // separately through WarpsOf; every other byte must come through unaltered.
      if (i >= 45 && i < 57) continue;
      ASSERT_EQ(saved[base + i], original[base + i])
          << "sector " << s << " byte " << i;
    }
  }
  const auto records = ReadSectorRecords();
  EXPECT_EQ(WarpsOf(records[4]), SlotList({6, 17}));
  EXPECT_EQ(WarpsOf(records[8]), SlotList({10, 15, 0, 0, 0, 30}));
  EXPECT_EQ(records[5].bytes, builder.Sector(6).bytes);
  EXPECT_EQ(std::count(console_.text.begin(), console_.text.end(), '.'), 22);
  const auto lines = SysopLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "***** Saving Sector Map ******");
}

// The file holds 14 records and the run counts 12. Both the sector copy and the new sector file
// must end after 12 * 91 = 1092 bytes, so the two extra records are dropped from each.
TEST_F(SectorMapTest, LongerFileIsCutToSectorCount) {
  SectorFileBuilder builder(12);
  builder.AddSector().AddSector();
  WriteUniverse(builder, 12);
  const auto original = builder.Bytes();
  const std::vector<std::uint8_t> first12(original.begin(),
                                          original.begin() + 12 * 91);

  ASSERT_TRUE(LoadSectorMap(night).ok());
  SaveSectorMap(night);
  Commit();
  EXPECT_EQ(ReadFileBytes("logs/HVSTWSEC.D8A"), first12);
  EXPECT_EQ(ReadFileBytes(kSectorFileName), first12);
}

// A failed load must leave no trace: the map is released, the sector file is untouched and the
// copy from an earlier run survives. A file that is too short gives error 100 and a file that is
// absent gives error 2.
TEST_F(SectorMapTest, FailedLoadLeavesSectorFileAndPreviousCopy) {
  struct Case {
    const char* name;
    int records;  // 0: no sector file
    int number;
  };
  const Case cases[] = {{"short file", 11, 100}, {"missing file", 0, 2}};
  for (const Case& c : cases) {
    fs::remove(kSectorFileName);
    night.SectorFileStage.Reset();
    SectorFileBuilder builder(c.records);
    if (c.records > 0) builder.Write();
    night.RunState.sector_count = 12;
    const std::vector<std::uint8_t> old_copy = {1, 2, 3};
    WriteFileBytes("logs/HVSTWSEC.D8A", old_copy);

    const IoStatus status = LoadSectorMap(night);
    EXPECT_EQ(status.number, c.number) << c.name;
    EXPECT_FALSE(SectorMap.loaded()) << c.name;
    EXPECT_EQ(ReadFileBytes("logs/HVSTWSEC.D8A"), old_copy) << c.name;
    if (c.records > 0) {
      EXPECT_EQ(ReadFileBytes(kSectorFileName), builder.Bytes()) << c.name;
    } else {
      EXPECT_FALSE(fs::exists(kSectorFileName)) << c.name;
    }
    // No half-built copy is left in the log directory, nor staged.
    int entries = 0;
    // One entry also means that the logs opened in SetUp have no files yet, since their lines wait
    // for the commit.
    for (const auto& entry : fs::directory_iterator("logs")) {
      (void)entry;
      ++entries;
    }
    EXPECT_EQ(entries, 1) << c.name;  // the old copy
    EXPECT_EQ(night.StagedNight.state(NightFileId::kSectorCopy),
              NightStage::State::kUntouched)
        << c.name;
  }
}

// 32767 is the largest value that a signed 16-bit warp slot or the run's count can hold, so a loop
// variable or product that is too narrow would fail here. In the last record the warp 32767 is
// kept, while -32768, the lowest value, is repaired to 1.
TEST_F(SectorMapTest, LargestSectorCountLoadsAndSaves) {
  const int n = kMaxSectorCount;
  SectorFileBuilder builder(n);
  builder.Warps(n, {n, -32768, n - 1});
  WriteUniverse(builder, n);

  ASSERT_TRUE(LoadSectorMap(night).ok());
  SaveSectorMap(night);
  Commit();
  const auto records = ReadSectorRecords();
  ASSERT_EQ(records.size(), static_cast<std::size_t>(n));
  EXPECT_EQ(WarpsOf(records[n - 1]), SlotList({n, 1, n - 1}));
  EXPECT_EQ(SysopLines()[2], "VEXORED FIXED Sector:32767 Warp #:2");
}

TEST_F(SectorMapTest, ShortFileRepairsRecordsBeforeItsEnd) {
  // A file that ends within a record still has the whole records before its
  // end read, repaired and reported, as when the records are read one by
  // one; the night then stops, and its lines are never appended.
  SectorFileBuilder builder(1500);
  builder.Warps(1, {-1}).Warps(1500, {0, 2001});
  builder.Write();
  std::vector<std::uint8_t> bytes = builder.Bytes();
  // 1500 whole records and 50 of the 91 bytes of the next one. The load must not take that
  // remainder for a record, yet it must still reach record 1500, whose warp 2001 lies just past N
  // = 2000.
  bytes.resize(bytes.size() + 50);  // part of record 1501
  WriteFileBytes(kSectorFileName, bytes);
  night.RunState.sector_count = 2000;

  EXPECT_EQ(LoadSectorMap(night).number, 100);
  // The lines are read from the log's memory, because the load failed and nothing is committed.
  // The file on disk stays empty, as the next check shows.
  EXPECT_EQ(SplitDosLines(night.SysopLog.staged()),
            (std::vector<std::string>{"***** Loading Sector Map ******", "",
                                      "VEXORED FIXED Sector:1 Warp #:1", "",
                                      "VEXORED FIXED Sector:1500 Warp #:2"}));
  EXPECT_TRUE(SysopLines().empty());
  EXPECT_EQ(ReadFileBytes(kSectorFileName), bytes);
}

// The backup must equal the old file byte for byte, including the two records after N and the
// partial one, while the new file ends with record 1500. A 3 listed after 1500 is out of order and
// is ignored.
TEST_F(SectorMapTest, RewriteKeepsTheWholeFileAsBackup) {
  const int n = 1500;
  SectorFileBuilder builder(n);
  builder.AddSector().AddSector();
  std::vector<std::uint8_t> original = builder.Bytes();
  original.resize(original.size() + 40);  // a partial record after them
  WriteFileBytes(kSectorFileName, original);
  night.RunState.sector_count = n;

  // Listed twice, out of order or beyond N: handed over once, or not.
  const std::vector<int> listed = {2, 700, 700, 1500, 1501, 3};
  std::vector<int> handed;
  ASSERT_TRUE(RewriteSectorRecords(night, listed,
                                   [&](int sector, SectorRecord& record) {
                                     handed.push_back(sector);
                                     record.SetPortNumber(
                                         static_cast<std::uint16_t>(sector));
                                   })
                  .ok());
  EXPECT_EQ(handed, (std::vector<int>{2, 700, 1500}));
  Commit();
  EXPECT_EQ(ReadFileBytes(kSectorTempName), original);
  const auto records = ReadSectorRecords();
  ASSERT_EQ(records.size(), static_cast<std::size_t>(n));
  for (int s = 1; s <= n; ++s) {
    SectorRecord expected = builder.Sector(s);
    if (s == 2 || s == 700 || s == 1500) {
      expected.SetPortNumber(static_cast<std::uint16_t>(s));
    }
    ASSERT_EQ(records[s - 1].bytes, expected.bytes) << "sector " << s;
  }
}

// Records are found by their SectorNumber, not their place: a damaged file
// may hold a number twice, out of order, or past N; and a record whose
// number a pass changed is found by its new number.
TEST_F(SectorMapTest, RecordsAreFoundByTheirNumberInFileOrder) {
  const int n = 20;
  SectorFileBuilder builder(n);
  builder.Sector(3).SetSectorNumber(7);   // 7 twice, at 3 and 7
  builder.Sector(12).SetSectorNumber(2);  // 2 twice, at 2 and 12
  builder.Sector(15).SetSectorNumber(0);
  builder.AddSector();  // 21, past N
  WriteUniverse(builder, n);
  // After the changes above, record 12 carries number 2 and no record carries 12, so asking for 12
  // and 2 finds positions 2 and 12 through number 2 alone. Number 21 exists in the file but lies
  // past the 20 records searched.
  const struct {
    const char* name;
    std::vector<std::int32_t> numbers;
    std::vector<int> positions;
  } cases[] = {
      {"one number", {5}, {5}},
      {"a number twice in the file", {7}, {3, 7}},
      {"two numbers, in file order", {12, 2}, {2, 12}},
      {"a number asked twice", {4, 4}, {4}},
      {"zero", {0}, {15}},
      {"past N, or no 16-bit number", {21, -1, 70000}, {}},
  };
  for (const auto& c : cases) {
    // The 99 must be gone afterwards: the search replaces the caller's list instead of adding to
    // it, also when it finds nothing.
    std::vector<int> positions = {99};
    ASSERT_TRUE(FindSectorRecords(night, c.numbers, &positions).ok()) << c.name;
    EXPECT_EQ(positions, c.positions) << c.name;
  }
  // The searches above have built the index by number, and this change makes it out of date.
  // Record 5 now has number 9, so a stale index would still find it under 5 and miss it under 9.
  ASSERT_TRUE(RewriteSectorRecords(night, {5}, [](int, SectorRecord& record) {
                record.SetSectorNumber(9);
              }).ok());
  std::vector<int> positions;
  ASSERT_TRUE(FindSectorRecords(night, {9}, &positions).ok());
  EXPECT_EQ(positions, (std::vector<int>{5, 9}));
  ASSERT_TRUE(FindSectorRecords(night, {5}, &positions).ok());
  EXPECT_EQ(positions, std::vector<int>{});
  night.RunState.sector_count = 30;
  EXPECT_EQ(FindSectorRecords(night, {5}, &positions).number, 100);
}

// The warps of the staged file, changed in memory and staged again: only
// the slots that differ change, whatever pass came before.
TEST_F(SectorMapTest, StagedWarpsAreReadAndOnlyChangedSlotsWritten) {
  using Slots = std::array<std::int16_t, 6>;
  // Each case leaves the staged file in a different state before the same two slot changes. Sector
  // 7 begins with 4000, 0, -2, 9. A map attached to the records is expected only when the load has
  // repaired the warps and no later pass has staged one outside 0 to N.
  struct Case {
    const char* name;
    std::function<void()> before;  // the night's step before the read
    bool backup;                   // SECTTEMP.D8A is written
    bool copy;                     // the sector copy is written
    Slots seven;                   // the warps of sector 7 at the end
    bool attached;                 // the map is the staged records
  };
  const Case cases[] = {
      {"after a pass",
       [this] {
         ASSERT_TRUE(
             RewriteSectorRecords(night, {3}, [](int, SectorRecord& record) {
               record.SetPortNumber(77);
             }).ok());
       },
       true, false, SlotList({4000, 12, -2, 9}), false},
      {"after the map load and save",
       [this] {
         ASSERT_TRUE(LoadSectorMap(night).ok());
         SectorMap.SetSlot(3, 3, 4);
         SaveSectorMap(night);
       },
       false, true, SlotList({1, 12, 1, 9}), true},
      {"after a pass that stages a warp outside 0 to N past the map load",
       [this] {
         ASSERT_TRUE(LoadSectorMap(night).ok());
         SaveSectorMap(night);
         ASSERT_TRUE(
             RewriteSectorRecords(night, {7}, [](int, SectorRecord& record) {
               record.SetWarp(3, -2);
             }).ok());
       },
       false, true, SlotList({1, 12, -2, 9}), false},
  };
  const int n = 20;
  for (const Case& c : cases) {
    SectorFileBuilder builder(n);
    for (int s = 1; s <= n; ++s) builder.Warps(s, {s % n + 1});
    builder.Warps(7, {4000, 0, -2, 9});
    builder.AddSector();
    WriteUniverse(builder, n);
    const std::vector<std::uint8_t> original = builder.Bytes();
    c.before();
    // A copy, not a pointer into the stage: an attached map writes its changes straight into the
    // records, and the expected file must be built from the state before them.
    std::vector<std::uint8_t> staged(night.SectorFileStage.Record(1),
                                     night.SectorFileStage.Record(1) + n * 91);

    SectorMapTable map;
    ASSERT_TRUE(StagedWarpsForChange(night, &map).ok()) << c.name;
    ASSERT_EQ(map.sector_count(), n) << c.name;
    EXPECT_EQ(map.attached(), c.attached) << c.name;
    for (int s = 1; s <= n; ++s) {
      const SectorRecord record = SectorRecord::ReadFrom(&staged[(s - 1) * 91]);
      for (int slot = 1; slot <= 6; ++slot) {
        // A map with a table of its own shows sector 7's 4000 as 1, but that reading must not
        // reach the file. Only slot 2 is changed, so the first case ends with 4000, 12, -2, 9.
        EXPECT_EQ(map.Slot(s, slot), RepairedWarp(record.Warp(slot), n))
            << c.name << ", sector " << s << " slot " << slot;
      }
    }
    map.SetSlot(7, 2, 12);
    map.SetSlot(12, 2, 5);
    StageChangedWarps(night, map);
    Commit();

    SectorRecord seven = SectorRecord::ReadFrom(&staged[6 * 91]);
    seven.SetWarp(2, 12);
    SectorRecord twelve = SectorRecord::ReadFrom(&staged[11 * 91]);
    twelve.SetWarp(2, 5);
    std::copy(seven.bytes.begin(), seven.bytes.end(), &staged[6 * 91]);
    std::copy(twelve.bytes.begin(), twelve.bytes.end(), &staged[11 * 91]);
    // Compares the whole file, so any other altered byte would show. The expected content has 20
    // records, which also means that record 21 was cut off when the file was written anew.
    EXPECT_EQ(ReadFileBytes(kSectorFileName), staged) << c.name;
    EXPECT_EQ(WarpsOf(seven), c.seven) << c.name;
    // A false value skips the comparison; it does not claim that there is no backup. The third
    // case runs a pass too, but its backup is taken after the repairs and so differs from the
    // original file.
    if (c.backup) {
      EXPECT_EQ(ReadFileBytes(kSectorTempName), original) << c.name;
    }
    if (c.copy) {
      EXPECT_EQ(ReadFileBytes("logs/HVSTWSEC.D8A"),
                std::vector<std::uint8_t>(original.begin(),
                                          original.begin() + n * 91))
          << c.name;
    }
    // Renews the globals and the logs between cases, since the framework does this only once per
    // test. Ending with SetUp leaves the state that the framework's own TearDown expects.
    TearDown();
    SetUp();
  }
}

// The universe as noted before the night's passes: the records changed
// since, with their warps as they were, and the whole map as it was.
TEST_F(SectorMapTest, NotedWarpsAreTheFileAsNoted) {
  const int n = 20;
  SectorFileBuilder builder(n);
  for (int s = 1; s <= n; ++s) builder.Warps(s, {s % n + 1});
  builder.Warps(5, {6, -3, 7});
  WriteUniverse(builder, n);
  const std::vector<std::uint8_t> original = builder.Bytes();
  // The note must come before the changes. From here on a record's bytes are kept at its first
  // change, so later changes to the same record do not replace them.
  ASSERT_TRUE(NoteStagedWarps(night).ok());

  // Record 9 twice (its warps), 3 (its fighters only), 5 (its warps,
  // through the map load's repair and a pass).
  ASSERT_TRUE(
      RewriteSectorRecords(night, {3, 9}, [](int s, SectorRecord& record) {
        if (s == 9) record.SetWarp(1, 2);
        if (s == 3) record.SetFighters(40);
      }).ok());
  ASSERT_TRUE(LoadSectorMap(night).ok());
  SectorMap.SetSlot(9, 1, 11);
  SectorMap.SetSlot(5, 3, 0);
  SaveSectorMap(night);

  // The records were first changed in the order 3, 9, 5 but are returned by increasing sector.
  // Sector 3 is listed although only its fighters changed, sector 9 shows 10 and not the 2 set in
  // between, and sector 5's -3 is read as 1.
  const std::vector<SectorWarps> changes = NotedWarpChanges(night);
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].sector, 3);
  EXPECT_EQ(changes[0].slots, SlotList({4}));
  EXPECT_EQ(changes[1].sector, 5);
  EXPECT_EQ(changes[1].slots, SlotList({6, 1, 7}));
  EXPECT_EQ(changes[2].sector, 9);
  EXPECT_EQ(changes[2].slots, SlotList({10}));

  SectorMapTable before;
  NotedWarps(night, &before);
  for (int s = 1; s <= n; ++s) {
    const SectorRecord record =
        SectorRecord::ReadFrom(&original[std::size_t(s - 1) * 91]);
    for (int slot = 1; slot <= 6; ++slot) {
      EXPECT_EQ(before.Slot(s, slot), RepairedWarp(record.Warp(slot), n))
          << "sector " << s << " slot " << slot;
    }
  }
}

// The file has 16 records for a count of 15. Any rewrite would cut it to 15, so finding all 16
// afterwards proves that staging an unchanged map starts no rewrite.
TEST_F(SectorMapTest, UnchangedWarpsStageNoSectorFile) {
  SectorFileBuilder builder(15);
  builder.Warps(2, {3, 1}).AddSector();
  WriteUniverse(builder, 15);
  SectorMapTable map;
  ASSERT_TRUE(StagedWarpsForChange(night, &map).ok());
  StageChangedWarps(night, map);
  Commit();
  // Not even cut to its 15 records: no step wrote the file.
  EXPECT_EQ(ReadFileBytes(kSectorFileName), builder.Bytes());
  EXPECT_FALSE(fs::exists(kSectorTempName));

  // A short file reads no warps and leaves the map as it was.
  WriteUniverse(SectorFileBuilder(14), 15);
  // The 9 marks the map, so that a failed read which cleared or partly filled it would be noticed.
  map.SetSlot(1, 1, 9);
  const IoStatus status = StagedWarpsForChange(night, &map);
  EXPECT_EQ(status.number, 100);
  EXPECT_EQ(map.Slot(1, 1), 9);
}

// Over three records the slots give 2 ^ 3 ^ 2 = 3. The fourth adds -1, which is 0xFFFF as an
// unsigned word, and 3 ^ 0xFFFF is 0xFFFC. The warp is taken as stored: repaired to 1 it would
// give 2 instead.
TEST_F(SectorMapTest, SignatureIsExclusiveOrOfSlotOne) {
  SectorFileBuilder builder(4);
  builder.Warps(1, {2, 9}).Warps(2, {3}).Warps(3, {2}).Warps(4, {-1});
  builder.Write();
  // The starting 1 must be overwritten, not folded in, since 3 ^ 1 would give 2.
  std::uint16_t signature = 1;
  night.RunState.sector_count = 3;
  ASSERT_TRUE(SectorSignature(night, &signature).ok());
  EXPECT_EQ(signature, 3);
  night.RunState.sector_count = 4;
  ASSERT_TRUE(SectorSignature(night, &signature).ok());
  EXPECT_EQ(signature, 0xFFFC);
  night.RunState.sector_count = 5;
  EXPECT_EQ(SectorSignature(night, &signature).number, 100);
}

TEST_F(SectorMapTest, SectorCopyThatIsTheSectorFileIsDetected) {
  const std::string here = fs::current_path().string();
  std::error_code link_error;
  fs::create_directory_symlink(fs::current_path(), "link", link_error);
  const bool have_link = !link_error;  // some systems have no directory links
  std::string upper_here = here;
  for (char& ch : upper_here) ch = static_cast<char>(std::toupper(ch));
  struct Case {
    std::string log_directory;
    const char* sector_file;  // name on disk, nullptr: none
    bool same;
  };
  // The name is LogDirectory and the file name simply joined. Without a closing slash, "logs"
  // gives logsHVSTWSEC.D8A and "." gives .HVSTWSEC.D8A, both different files in the game's
  // directory. The rows without a sector file show that the answer does not depend on the file
  // being there.
  const Case cases[] = {
      {"", kSectorFileName, true},
      {"./", kSectorFileName, true},
      {"./", "hvstwsec.d8a", true},
      {"./", nullptr, true},
      {here + "/", kSectorFileName, true},
      {here + "/", nullptr, true},
      {"logs/../", kSectorFileName, true},
      {"link/", kSectorFileName, true},
      {"logs/", kSectorFileName, false},
      {"logs", kSectorFileName, false},
      {".", kSectorFileName, false},
      {"missing/", kSectorFileName, false},
      // A different directory on a case-sensitive system, which does not
      // exist there; the same one where names ignore case.
      {upper_here + "/", kSectorFileName,
       fs::exists(upper_here) && fs::equivalent(upper_here, here)},
  };
  for (const Case& c : cases) {
    if (!have_link && c.log_directory == "link/") continue;
    // Both spellings are removed because they are two separate files where names are
    // case-sensitive, and one left from the previous case would hide what this case tests.
    for (const char* name : {kSectorFileName, "hvstwsec.d8a"}) fs::remove(name);
    if (c.sector_file != nullptr) WriteFileBytes(c.sector_file, {0});
    UtilityConfig.LogDirectory = c.log_directory;
    EXPECT_EQ(SectorCopyName(), c.log_directory + "HVSTWSEC.D8A");
    EXPECT_EQ(SectorCopyIsSectorFile(), c.same)
        << "\"" << c.log_directory << "\" with "
        << (c.sector_file ? c.sector_file : "no sector file");
  }
}

// Covers both limits, 11 and 32767, and the value just below the lower one. CheckSectorCount must
// agree with SectorCountInRange for each count, so the check that stops the run cannot drift from
// the range itself.
TEST(SectorCount, RangeIsElevenTo32767) {
  const struct {
    int count;
    bool in_range;
  } cases[] = {{-1, false}, {0, false},   {10, false},
               {11, true},  {5001, true}, {32767, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(SectorCountInRange(c.count), c.in_range) << c.count;
    EXPECT_EQ(CheckSectorCount(c.count).ok(), c.in_range) << c.count;
  }
  const IoStatus status = CheckSectorCount(10);
  EXPECT_EQ(status.number, 106);
  EXPECT_EQ(FailureText(status),
            "cannot use the sector count 10 of HVSTW.CFG (must be 11 to "
            "32767): DOS error 106, invalid number");
}

}  // namespace
