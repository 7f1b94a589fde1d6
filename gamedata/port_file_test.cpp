// Tests of the port file rewrite on port files, record lists and sector
// files built in temporary game directories.
#include "gamedata/port_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "gamedata/night.h"
#include "gamedata/night_state.h"
#include "gamedata/sector_file.h"
#include "gamedata/settings.h"
#include "run/logs.h"
#include "run/run_state.h"
#include "support/port_builder.h"
#include "support/sector_builder.h"
#include "support/test_util.h"

namespace {

namespace fs = std::filesystem;
using port_test::PortFileBuilder;
using port_test::RecordListText;

constexpr int kSectors = 20;
// Port numbers from 1 to 99 can move; 100 is the first one refused.
constexpr std::int16_t kPortLimit = 100;

// The files of one game directory before a move, and the move asked for.
struct GameFiles {
  PortFileBuilder ports;
  // The offsets in the port file of the records that the list names, in list order.
  std::vector<std::uint64_t> listed;
  std::string list_text;  // written instead of the list of `listed` if set
  SectorFileBuilder sectors{kSectors};
  std::int16_t old_sector = 9;
  std::int16_t new_sector = 12;
  std::size_t moved = 2;  // the listed record that the move changes
};

// Two data pages with a page of other bytes between them; an empty slot
// lies between the first two records, and two ports lie in sector 9.
GameFiles StandardGame() {
  // PutPort takes the page, the slot, the port number and the sector, and returns the record's
  // offset. Slots 0 and 2 of the first page leave slot 1 empty between them, and the page of other
  // bytes makes the list step across a page without records.
  GameFiles game;
  PortFileBuilder& p = game.ports;
  const int first = p.AddDataPage();
  p.AddOtherPage();
  const int second = p.AddDataPage();
  game.listed = {p.PutPort(first, 0, 1, 3), p.PutPort(first, 2, 2, 5),
                 p.PutPort(first, 3, 3, 9), p.PutPort(second, 0, 4, 9),
                 p.PutPort(second, 5, 5, 14)};
  game.sectors.Sector(3).SetPortNumber(1);
  game.sectors.Sector(5).SetPortNumber(2);
  // Ports 3 and 4 both say sector 9, but the sector file names port 3, the one listed first and
  // thus the one that a move must pick.
  game.sectors.Sector(9).SetPortNumber(3);
  game.sectors.Sector(14).SetPortNumber(5);
  return game;
}

// Only the common length is compared, so the tests first assert that both files have the same
// size.
std::vector<std::size_t> ChangedBytes(const std::vector<std::uint8_t>& before,
                                      const std::vector<std::uint8_t>& after) {
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < std::min(before.size(), after.size()); ++i) {
    if (before[i] != after[i]) changed.push_back(i);
  }
  return changed;
}

class MovePortTest : public testing::Test {
 protected:
  // The night under test, made anew for each test.
  Night night;

  // The sector count goes into the night's run state, where MovePort reads it, and the port limit
  // into the settings. The sysop log has to be open before a move, since a refused move writes to
  // it.
  void SetUp() override {
    ResetRunRecords();
    ResetGameData();
    night.RunState.sector_count = kSectors;
    GameSettings.SetSectorCount(kSectors);
    GameSettings.SetPortLimit(kPortLimit);
    ASSERT_TRUE(night.SysopLog.OpenAppend(kSysopLogName).ok());
  }
  void TearDown() override {
    ResetRunRecords();
    ResetGameData();
  }

  void Write(const GameFiles& game) {
    WriteFileBytes(kPortFileName, game.ports.bytes());
    WriteFileText(kRecordListName, game.list_text.empty()
                                       ? RecordListText(game.listed)
                                       : game.list_text);
    WriteFileBytes(kSectorFileName, game.sectors.Bytes());
    // Some tests play several games in one night. Without these resets the staged files would keep
    // the content and the record positions of the game before.
    night.SectorFileStage.Reset();
    night.PortFileStage.Reset();
  }

  // Every file in the game directory but the sysop log and the undo set,
  // by name.
  std::map<std::string, std::vector<std::uint8_t>> Snapshot() const {
    // Comparing two of these maps shows files that were added or removed as well as changed bytes.
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      if (name != kSysopLogName && !entry.is_directory()) {
        files[name] = ReadFileBytes(entry.path());
      }
    }
    return files;
  }

  // Moves the port and commits what the move staged, as the night's end
  // does.
  std::int16_t Move(std::int16_t old_sector, std::int16_t new_sector) {
    // `new_sector` is this function's own copy, which MovePort changes: the result is the target
    // after a move and the old sector otherwise.
    const IoStatus status = MovePort(night, old_sector, new_sector);
    EXPECT_TRUE(status.ok())
        << status.operation << " " << status.file << " " << status.number;
    EXPECT_TRUE(CommitNight(night).ok());
    return new_sector;
  }

  std::size_t Dots() const {
    return std::size_t(
        std::count(console_.text.begin(), console_.text.end(), '.'));
  }

  ScopedTempDir dir_;
  RecordingConsole console_;
  // Declared after the console it points to, so it is destroyed before that console.
  ScopedRunConsole scoped_console_{&console_};
};

TEST_F(MovePortTest, ChangesOnlyTheSectorOfTheFirstPortInTheSector) {
  GameFiles game = StandardGame();
  Write(game);
  const auto before = Snapshot();

  EXPECT_EQ(Move(9, 12), 12);

  const std::vector<std::uint8_t> ports = ReadFileBytes(kPortFileName);
  ASSERT_EQ(ports.size(), game.ports.bytes().size());
  // The Sector word lies 2 bytes into the record, behind the port number.
  const std::size_t sector_word = std::size_t(game.listed[2]) + 2;
  // The word has two bytes, but 9 and 12 differ only in the low one, so exactly one byte of the
  // file changes.
  EXPECT_EQ(ChangedBytes(game.ports.bytes(), ports),
            (std::vector<std::size_t>{sector_word}));
  EXPECT_EQ(GetU16(&ports[sector_word]), 12);
  EXPECT_EQ(GetU16(&ports[std::size_t(game.listed[3]) + 2]), 9)
      << "the second port of sector 9 stays";
  EXPECT_FALSE(FileNameExists(kNewPortFileName));
  // After the commit the temporary sector file holds the sector file as it was before the move.
  EXPECT_EQ(ReadFileBytes(kSectorTempName), before.at(kSectorFileName));
  EXPECT_EQ(ReadFileBytes(kRecordListName), before.at(kRecordListName));
  EXPECT_EQ(Dots(), 2u) << "one for the port, one for its new sector";
  EXPECT_EQ(ReadFileText(kSysopLogName), "");
}

TEST_F(MovePortTest, SectorRecordsAreFoundByTheirNumberAndCutAtTheSectorCount) {
  GameFiles game = StandardGame();
  // Two records more than the sector count, which the rewrite has to cut off. The new builder also
  // drops the port numbers that StandardGame had set.
  game.sectors = SectorFileBuilder(kSectors + 2);
  // Positions 5 and 17 both say sector 9; positions 13 and 16 swap their
  // numbers 13 and 16, position 16 saying 12 instead.
  game.sectors.Sector(5).SetSectorNumber(9);
  game.sectors.Sector(5).SetPortNumber(3);
  game.sectors.Sector(17).SetSectorNumber(9);
  game.sectors.Sector(17).SetPortNumber(3);
  // Positions 12 and 16 trade their numbers, so the port of sector 12 must show up at position 16
  // and position 12 must stay as it is.
  game.sectors.Sector(16).SetSectorNumber(12);
  game.sectors.Sector(12).SetSectorNumber(16);
  game.sectors.Sector(22).SetSectorNumber(12);  // beyond the sector count
  Write(game);

  EXPECT_EQ(Move(9, 12), 12);

  const std::vector<SectorRecord> after = ReadSectorRecords(kSectorFileName);
  ASSERT_EQ(after.size(), std::size_t(kSectors));
  for (std::size_t r = 0; r < after.size(); ++r) {
    // The expected records follow from the number stored in each, not from its place: whatever
    // says 9 loses its port, and whatever says 12 gets port 3. `r` counts from 0, the builder's
    // sectors from 1.
    SectorRecord expected = game.sectors.Sector(int(r) + 1);
    if (expected.SectorNumber() == 9) expected.SetPortNumber(0);
    if (expected.SectorNumber() == 12) expected.SetPortNumber(3);
    EXPECT_EQ(after[r].bytes, expected.bytes) << "record " << r + 1;
  }
  // Index 15 is position 16, which says sector 12; index 8 is position 9, which still says sector
  // 9.
  EXPECT_EQ(after[15].PortNumber(), 3);
  EXPECT_EQ(after[8].PortNumber(), 0);
}

struct LayoutCase {
  const char* name;
  // Builds the case's port file and list; the sector file and the move from 9 to 12 stay at their
  // defaults.
  GameFiles (*make)();
};

const LayoutCase kLayoutCases[] = {
    {"last listed record",
     [] {
       GameFiles game;
       PortFileBuilder& p = game.ports;
       const int page = p.AddDataPage();
       const int last = p.AddDataPage();
       // The port to move is the third listed, which is the default of `moved`. The page of other
       // bytes added afterwards keeps its page from being the last of the file.
       game.listed = {p.PutPort(page, 0, 1, 3), p.PutPort(page, 1, 2, 5),
                      p.PutPort(last, 4, 7, 9)};
       p.AddOtherPage();
       return game;
     }},
    {"first record after more than 10,000 bytes",
     [] {
       GameFiles game;
       PortFileBuilder& p = game.ports;
       // The data page becomes page 12, which starts at 12 x 1024 = 12288.
       for (int i = 0; i < 11; ++i) p.AddOtherPage();
       const int page = p.AddDataPage();
       game.listed = {p.PutPort(page, 0, 7, 9), p.PutPort(page, 1, 8, 4)};
       game.moved = 0;
       return game;
     }},
    {"more than 10,000 bytes between two records",
     [] {
       GameFiles game;
       PortFileBuilder& p = game.ports;
       const int first = p.AddDataPage();
       // The twelve pages between the two data pages alone take 12288 bytes.
       for (int i = 0; i < 12; ++i) p.AddOtherPage();
       const int page = p.AddDataPage();
       game.listed = {p.PutPort(first, 5, 1, 3), p.PutPort(page, 2, 7, 9)};
       game.moved = 1;
       return game;
     }},
    {"first record after more than 65,536 bytes",
     [] {
       GameFiles game;
       PortFileBuilder& p = game.ports;
       // The data page becomes page 71 and starts at 72704. Modulo 65536 that is 7168, the start
       // of page 7, which is no data page, so the position is found only after one step of 65536.
       for (int i = 0; i < 70; ++i) p.AddOtherPage();
       const int page = p.AddDataPage();
       game.listed = {p.PutPort(page, 1, 7, 9), p.PutPort(page, 2, 8, 4)};
       game.moved = 0;
       return game;
     }},
    {"more than 65,536 bytes between two records",
     [] {
       GameFiles game;
       PortFileBuilder& p = game.ports;
       const int first = p.AddDataPage();
       p.AddOtherPage();
       p.AddOtherPage();
       p.AddDataPage();  // the distance modulo 65,536 lands on its empty slot
       for (int i = 0; i < 64; ++i) p.AddOtherPage();
       const int page = p.AddDataPage();
       game.listed = {p.PutPort(first, 0, 1, 3), p.PutPort(page, 0, 7, 9),
                      p.PutPort(page, 1, 8, 4)};
       game.moved = 1;
       return game;
     }},
    {"exactly 65,536 bytes between two records",
     [] {
       GameFiles game;
       PortFileBuilder& p = game.ports;
       const int first = p.AddDataPage();
       while (p.bytes().size() < 65 * p.page_size()) p.AddOtherPage();
       const int page = p.AddDataPage();
       game.listed = {p.PutPort(first, 0, 1, 3), p.PutPort(page, 0, 7, 9)};
       // The list can only say 0 for this distance, and LocatePortRecords has to read it as 65536
       // instead of finding the first record a second time.
       EXPECT_EQ(game.listed[1] - game.listed[0], 65536u);
       game.moved = 1;
       return game;
     }},
    {"records in adjacent slots of 140 bytes",
     [] {
       GameFiles game;
       // 140 bytes is the smallest slot that the layout check accepts. The records touch, at 1030,
       // 1170 and 1310, so a write past the end of one would show in the next.
       game.ports = PortFileBuilder(1024, 140);
       PortFileBuilder& p = game.ports;
       const int page = p.AddDataPage();
       game.listed = {p.PutPort(page, 0, 1, 3), p.PutPort(page, 1, 7, 9),
                      p.PutPort(page, 2, 8, 4)};
       game.moved = 1;
       return game;
     }},
};

TEST_F(MovePortTest, ThePortMovesWhereverItLies) {
  for (const LayoutCase& c : kLayoutCases) {
    SCOPED_TRACE(c.name);
    const GameFiles game = c.make();
    Write(game);

    EXPECT_EQ(Move(9, 12), 12);

    const std::vector<std::uint8_t> ports = ReadFileBytes(kPortFileName);
    ASSERT_EQ(ports.size(), game.ports.bytes().size());
    // Exactly one byte may differ, so a position that is wrong by a slot or by 65536 bytes fails
    // here even if the sector file came out right.
    const std::size_t sector_word = std::size_t(game.listed[game.moved]) + 2;
    EXPECT_EQ(ChangedBytes(game.ports.bytes(), ports),
              (std::vector<std::size_t>{sector_word}));
    EXPECT_EQ(GetU16(&ports[sector_word]), 12);
    // The port number differs between the cases, so it is read from the record that should move.
    // Index 11 below is sector 12.
    const std::int16_t port_number =
        GetI16(&game.ports.bytes()[std::size_t(game.listed[game.moved])]);
    EXPECT_EQ(ReadSectorRecords(kSectorFileName)[11].PortNumber(),
              std::uint16_t(port_number));
  }
}

struct NoMoveCase {
  const char* name;
  void (*change)(GameFiles&);
  // The text is only searched for within the line, so a case may give just the part of the reason
  // that matters to it.
  const char* log;  // what the sysop log line says, or nullptr for no line
};

// PutPort(1, 3, ...) overwrites the first listed port of sector 9 in StandardGame. Cases without a
// log text are ordinary outcomes, such as a sector without a port; the others are refusals that
// must say why.
const NoMoveCase kNoMoveCases[] = {
    {"port number 0", [](GameFiles& g) { g.ports.PutPort(1, 3, 0, 9); },
     nullptr},
    {"port number equal to PortLimit",
     [](GameFiles& g) { g.ports.PutPort(1, 3, kPortLimit, 9); }, nullptr},
    {"no port in the sector", [](GameFiles& g) { g.old_sector = 6; }, nullptr},
    {"negative sector",
     [](GameFiles& g) {
       // The record's sector reads as 65535 and the argument as -1. Compared as 16-bit words the
       // two would be equal, and the port would wrongly be found.
       g.ports.PutPort(1, 3, 3, 0xFFFF);
       g.old_sector = -1;
     },
     nullptr},
    {"list of another port file with records elsewhere",
     [](GameFiles& g) { g.listed[1] += 75; },
     "KELTEMP.DAT line 2 names no record"},
    {"list naming a slot now empty",
     [](GameFiles& g) {
       // The list still names this slot, but all of its bytes are now zero, so it counts as empty.
       const std::size_t slot = std::size_t(g.listed[1]);
       std::fill(g.ports.bytes().begin() + std::ptrdiff_t(slot),
                 g.ports.bytes().begin() + std::ptrdiff_t(slot + 150), 0);
     },
     "KELTEMP.DAT line 2 names no record"},
    {"line that is not a number",
     [](GameFiles& g) { g.list_text = "1030\r\n3x0\r\n150\r\n\x1A"; },
     "KELTEMP.DAT line 2 is not a number from 0 to 65535"},
    {"number above 65,535",
     [](GameFiles& g) { g.list_text = "1030\r\n65536\r\n\x1A"; },
     "KELTEMP.DAT line 2 is not a number from 0 to 65535"},
    {"negative number",
     [](GameFiles& g) { g.list_text = "1030\r\n-300\r\n\x1A"; },
     "KELTEMP.DAT line 2 is not a number from 0 to 65535"},
    {"empty line",
     [](GameFiles& g) { g.list_text = "1030\r\n\r\n300\r\n\x1A"; },
     "KELTEMP.DAT line 2 is not a number from 0 to 65535"},
    {"list beyond the end of the port file",
     [](GameFiles& g) { g.list_text = "1030\r\n60000\r\n\x1A"; },
     "KELTEMP.DAT line 2 asks for bytes beyond the end of HVSTWPOR.DAT"},
    {"newer format",
     [](GameFiles& g) {
       // Any nonzero value in the first four bytes makes the layout check refuse the file.
       g.ports.bytes()[0] = 'F';
       g.ports.bytes()[1] = 'C';
     },
     "HVSTWPOR.DAT is not a record-manager file of the older format"},
    {"compressed records", [](GameFiles& g) { g.ports.SetUsrFlgs(0x0009); },
     "HVSTWPOR.DAT holds compressed records"},
    {"slots too small for port records",
     [](GameFiles& g) { PutU16(&g.ports.bytes()[24], 100); },
     "HVSTWPOR.DAT has record slots of 100 bytes"},
    {"page size 0", [](GameFiles& g) { PutU16(&g.ports.bytes()[8], 0); },
     "HVSTWPOR.DAT has a page size of 0 bytes"},
    {"new sector outside the universe", [](GameFiles& g) { g.new_sector = 21; },
     "sector 21 is not a sector from 1 to 20"},
};

TEST_F(MovePortTest, NothingMovesAndNoGameFileChanges) {
  for (const NoMoveCase& c : kNoMoveCases) {
    SCOPED_TRACE(c.name);
    GameFiles game = StandardGame();
    c.change(game);
    Write(game);
    // The log is emptied for each case, so that the check for a single line sees only what this
    // case wrote. It is closed first and opened again, as MovePort needs it open.
    night.SysopLog.Close();
    WriteFileText(kSysopLogName, "");
    ASSERT_TRUE(night.SysopLog.OpenAppend(kSysopLogName).ok());
    auto expected = Snapshot();
    // A call that moves nothing leaves this file empty, and the snapshot must show no other
    // difference.
    expected[kNewPortFileName] = {};

    EXPECT_EQ(Move(game.old_sector, game.new_sector), game.old_sector);

    EXPECT_EQ(Snapshot(), expected) << "only an empty KELPOR.DAT is new";
    const std::string log = ReadFileText(kSysopLogName);
    if (c.log == nullptr) {
      EXPECT_EQ(log, "");
    } else {
      EXPECT_EQ(log.rfind("VEXORED DID NOT MOVE A PORT: ", 0), 0u) << log;
      EXPECT_NE(log.find(c.log), std::string::npos) << log;
      // The first line end has to be the last two bytes of the log, which rules out a second line
      // and an unfinished one.
      EXPECT_EQ(log.find("\r\n"), log.size() - 2) << "one line: " << log;
    }
    // Removed so that the next case has to create it anew.
    fs::remove(kNewPortFileName);
  }
}

struct FailureCase {
  const char* name;
  // Runs after the game's files are written and spoils one of them.
  void (*damage)();
  int number;
};

// The short sector file has 19 records for a sector count of 20. The port is found by then, but
// the length check still fails before the staged port file is changed.
const FailureCase kFailureCases[] = {
    {"missing record list", [] { fs::remove(kRecordListName); },
     dos_error::kFileNotFound},
    {"missing port file", [] { fs::remove(kPortFileName); },
     dos_error::kFileNotFound},
    {"short sector file",
     [] {
       WriteFileBytes(kSectorFileName,
                      SectorFileBuilder(kSectors - 1).Bytes());
     },
     dos_error::kReadPastEnd},
};

TEST_F(MovePortTest, FailuresComeBeforeAnyGameFileChanges) {
  for (const FailureCase& c : kFailureCases) {
    SCOPED_TRACE(c.name);
    Write(StandardGame());
    c.damage();
    const auto before = Snapshot();
    std::int16_t new_sector = 12;

    // Called directly and without a commit, because Move expects success.
    const IoStatus status = MovePort(night, 9, new_sector);

    EXPECT_EQ(status.number, c.number);
    // Even a failed call hands back the old sector, since MovePort sets it before its first file
    // operation.
    EXPECT_EQ(new_sector, 9);
    auto after = Snapshot();
    // An empty KELPOR.DAT is no game file, so the comparison leaves it out whether or not there is
    // one.
    after.erase(kNewPortFileName);
    EXPECT_EQ(after, before);
    fs::remove(kNewPortFileName);
  }
}

TEST(PortRecordSlot, OnlyUsedSlotsOfDataPagesHoldPorts) {
  PortFileBuilder builder(1024, 150);
  const int page = builder.AddDataPage();
  const int other = builder.AddOtherPage();
  // Slot 1 of page 1 lies at 1024 + 6 + 150 = 1180, and slot 5, the last whole one, at 1780.
  const std::uint64_t used = builder.PutPort(page, 1, 1, 3);
  const std::uint64_t last = builder.PutPort(page, 5, 2, 4);
  // Only bytes 0 to 3 set: the record manager's mark of an empty slot.
  PutU16(&builder.bytes()[std::size_t(used) - 150], 0x1234);
  const FileBytes file(builder.bytes().begin(), builder.bytes().end());
  std::string why;
  PortFileLayout layout;
  ASSERT_TRUE(ReadPortFileLayout(file, &layout, &why)) << why;
  const std::uint64_t other_page = std::uint64_t(other) * 1024;
  // Each refused offset breaks one rule. The part slot, for example, starts 906 bytes into its
  // page and would end at 1056, beyond the 1024 of the page; the last case gives 3078 in a file of
  // 3072 bytes.
  const struct {
    const char* name;
    std::uint64_t offset;
    bool port;
  } cases[] = {
      {"used slot", used, true},
      {"last whole slot", last, true},
      {"slot with only bytes 0 to 3 set", used - 150, false},
      {"empty slot", used + 150, false},
      {"inside a slot", used + 2, false},
      {"page header", 1024 + 4, false},
      {"part slot at the page end", last + 150, false},
      {"control page", 6 + 150, false},
      {"page that is no data page", other_page + 6, false},
      {"beyond the file", other_page + 1024 + 6, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsPortRecordSlot(file, layout, c.offset), c.port) << c.name;
  }
}

TEST(PortRecordSlot, EveryUsedSlotIsListedInFileOrder) {
  PortFileBuilder builder(1024, 150);
  const int first = builder.AddDataPage();
  builder.AddOtherPage();
  const int second = builder.AddDataPage();
  // The offsets are 1030, 1780 and 3378. The walk has to pass over the empty slots between them
  // and the whole page of other bytes.
  const std::vector<std::uint64_t> ports = {
      builder.PutPort(first, 0, 1, 3), builder.PutPort(first, 5, 2, 4),
      builder.PutPort(second, 2, 3, 5)};
  const FileBytes file(builder.bytes().begin(), builder.bytes().end());
  std::string why;
  PortFileLayout layout;
  ASSERT_TRUE(ReadPortFileLayout(file, &layout, &why)) << why;
  EXPECT_EQ(PortRecordSlots(file, layout), ports);
}

// A file the record manager itself wrote, of the older format with slots
// that can hold port records: every record is found, as many as its
// control record counts.
TEST(PortRecordSlot, RealFileRecordsAreAllFound) {
  REQUIRE_REAL_FILES(REALFILES_DIR);
  const std::vector<std::uint8_t> read =
      ReadFileBytes(std::string(REALFILES_DIR) + "/MBMGEPLT.DAT");
  const FileBytes file(read.begin(), read.end());
  std::string why;
  PortFileLayout layout;
  ASSERT_TRUE(ReadPortFileLayout(file, &layout, &why)) << why;
  // The count is stored with its high word first; with the words taken the other way round, 22
  // would read as 1441792.
  EXPECT_EQ(layout.record_count, 22u);
  EXPECT_EQ(PortRecordSlots(file, layout).size(), 22u);
}

TEST(RecordList, ReadsUnsignedSixteenBitNumbersOnly) {
  // The byte 0x1A ends the text, so what follows it is not read and a list of that byte alone is
  // empty but valid. A last line without a line end still counts, and so do leading zeros; a sign,
  // a space or an empty line does not.
  const struct {
    const char* text;
    bool ok;
    std::vector<std::uint16_t> numbers;
  } cases[] = {
      {"1030\r\n150\r\n\x1A", true, {1030, 150}},
      {"\x1A", true, {}},
      {"0\r\n65535\r\n", true, {0, 65535}},
      {"1030\r\n300", true, {1030, 300}},
      {"0150\r\n", true, {150}},
      {"1030\r\n150\r\n\x1A"
       "garbage",
       true,
       {1030, 150}},
      {"65536\r\n", false, {}},
      {"99999999999\r\n", false, {}},
      {"-1\r\n", false, {}},
      {" 150\r\n", false, {}},
      {"150 \r\n", false, {}},
      {"\r\n", false, {}},
  };
  for (const auto& c : cases) {
    DosTextReader reader;
    reader.OpenText(c.text);
    std::vector<std::uint16_t> numbers;
    std::string why;
    EXPECT_EQ(ParseRecordList(reader, &numbers, &why), c.ok) << c.text;
    // After a failure the vector still holds the numbers read before the bad line, so it is
    // compared only on success.
    if (c.ok) {
      EXPECT_EQ(numbers, c.numbers) << c.text;
    }
  }
}

}  // namespace
