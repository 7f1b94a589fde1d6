/*
 * Checks the settings record by sending real files through load, change, stage and commit, and
 * comparing the bytes on disk. The tests share the global GameSettings, which a load fills and a
 * save reads, while the fixture supplies a new night and a temporary directory. A save only stages
 * the bytes, so each test that saves commits the night before it looks at the file. Between them
 * the tests cover the place and sign of the fields, the bytes that must survive, the tail of a
 * longer file, and loads that fail.
 */
#include "gamedata/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "gamedata/night.h"
#include "gamedata/night_state.h"
#include "platform/commit_files.h"
#include "run/run_state.h"
#include "support/test_util.h"

namespace {

// A settings file whose every byte differs from its neighbours.
std::vector<std::uint8_t> PatternBytes(std::size_t size) {
  // Steps of 7 repeat only after 256 bytes, so in the sizes used here, up to 190, no value occurs
  // twice and a byte that moved anywhere shows. Byte 36 is 255 and byte 37 wraps to 6.
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  return bytes;
}

std::vector<std::string> FileNamesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory is listed in no fixed order. Sorting puts upper case before lower, and the
  // expected lists are written in that order.
  std::sort(names.begin(), names.end());
  return names;
}

class GameSettingsTest : public testing::Test {
 protected:
  // The night under test, made anew for each test.
  Night night;

  // GameSettings is a global and outlives the fixture, so making a new night is not enough to part
  // one test from the next.
  void SetUp() override {
    ResetRunRecords();
    ResetGameData();
  }
  ScopedTempDir dir_;
};

TEST_F(GameSettingsTest, FieldsLieAtTheirByteOffsets) {
  // Values pass as long, which holds both the signed and the unsigned 16-bit range, so one table
  // serves fields of either kind.
  struct Field {
    const char* name;
    std::size_t offset;
    std::size_t width;
    bool is_signed;
    long (*get)(const GameSettingsRecord&);
    void (*set)(GameSettingsRecord&, long);
  };
  using G = GameSettingsRecord;
  // The offsets are written out here apart from the accessors, so a field moved in the record
  // fails against this table.
  static const Field kFields[] = {
      {"SectorCount", 2, 2, true,
       [](const G& g) -> long { return g.SectorCount(); },
       [](G& g, long v) { g.SetSectorCount(std::int16_t(v)); }},
      {"PortLimit", 9, 2, true,
       [](const G& g) -> long { return g.PortLimit(); },
       [](G& g, long v) { g.SetPortLimit(std::int16_t(v)); }},
      {"Turns", 14, 2, true, [](const G& g) -> long { return g.Turns(); },
       [](G& g, long v) { g.SetTurns(std::int16_t(v)); }},
      {"ColonistRegen", 31, 2, true,
       [](const G& g) -> long { return g.ColonistRegen(); },
       [](G& g, long v) { g.SetColonistRegen(std::int16_t(v)); }},
      {"PlanetDensity", 41, 1, false,
       [](const G& g) -> long { return g.PlanetDensity(); },
       [](G& g, long v) { g.SetPlanetDensity(std::uint8_t(v)); }},
      {"SpecialPortSector1", 78, 2, true,
       [](const G& g) -> long { return g.SpecialPortSector(1); },
       [](G& g, long v) { g.SetSpecialPortSector(1, std::int16_t(v)); }},
      {"SpecialPortSector2", 80, 2, true,
       [](const G& g) -> long { return g.SpecialPortSector(2); },
       [](G& g, long v) { g.SetSpecialPortSector(2, std::int16_t(v)); }},
      {"SpecialPortSector3", 82, 2, true,
       [](const G& g) -> long { return g.SpecialPortSector(3); },
       [](G& g, long v) { g.SetSpecialPortSector(3, std::int16_t(v)); }},
      {"FerrengiSkittish", 98, 1, false,
       [](const G& g) -> long { return g.FerrengiSkittish(); },
       [](G& g, long v) { g.SetFerrengiSkittish(std::uint8_t(v)); }},
      {"AlienSkittish", 99, 1, false,
       [](const G& g) -> long { return g.AlienSkittish(); },
       [](G& g, long v) { g.SetAlienSkittish(std::uint8_t(v)); }},
      {"PhotonDuration", 107, 2, false,
       [](const G& g) -> long { return g.PhotonDuration(); },
       [](G& g, long v) { g.SetPhotonDuration(std::uint16_t(v)); }},
      {"ReportedSetting", 109, 2, false,
       [](const G& g) -> long { return g.ReportedSetting(); },
       [](G& g, long v) { g.SetReportedSetting(std::uint16_t(v)); }},
      {"NavHazDecay", 111, 1, false,
       [](const G& g) -> long { return g.NavHazDecay(); },
       [](G& g, long v) { g.SetNavHazDecay(std::uint8_t(v)); }},
      {"PortRegen", 116, 2, true,
       [](const G& g) -> long { return g.PortRegen(); },
       [](G& g, long v) { g.SetPortRegen(std::int16_t(v)); }},
      {"AlienStrengthBase", 151, 2, false,
       [](const G& g) -> long { return g.AlienStrengthBase(); },
       [](G& g, long v) { g.SetAlienStrengthBase(std::uint16_t(v)); }},
  };
  for (const Field& f : kFields) {
    std::vector<std::uint8_t> file = PatternBytes(GameSettingsRecord::kSize);
    // The two bytes differ, so a swapped read gives 0x81FE instead. The top bit of 0x81 is set, so
    // a one-byte field read as signed would give -127, not 129.
    file[f.offset] = 0x81;
    if (f.width == 2) file[f.offset + 1] = 0xFE;
    WriteFileBytes("HVSTW.CFG", file);
    ASSERT_TRUE(LoadGameSettings(night).ok()) << f.name;
    // 0xFE81 reads as -383 in a signed field, 65153 in an unsigned one.
    const long expected = f.width == 1 ? 0x81 : (f.is_signed ? -383 : 65153);
    EXPECT_EQ(f.get(GameSettings), expected) << f.name;

    // Setting writes exactly the field's bytes, low byte first.
    f.set(GameSettings, f.width == 1 ? 0x5A : 0x1234);
    SaveGameSettings(night);
    ASSERT_TRUE(CommitNight(night).ok()) << f.name;
    // The array that was written becomes the expected file: only the field's own bytes change, and
    // a setter that spilled into a neighbour would break the comparison.
    file[f.offset] = f.width == 1 ? 0x5A : 0x34;
    if (f.width == 2) file[f.offset + 1] = 0x12;
    EXPECT_EQ(ReadFileBytes("HVSTW.CFG"), file) << f.name;
  }
}

TEST_F(GameSettingsTest, LoadAndSaveKeepEveryByte) {
  const std::vector<std::uint8_t> file =
      PatternBytes(GameSettingsRecord::kSize);
  WriteFileBytes("HVSTW.CFG", file);
  ASSERT_TRUE(LoadGameSettings(night).ok());
  // Nothing is set between load and save, so any difference in the file comes from the round trip
  // itself.
  SaveGameSettings(night);
  ASSERT_TRUE(CommitNight(night).ok());
  EXPECT_EQ(ReadFileBytes("HVSTW.CFG"), file);
  // The temporary file went in the old one's place; the old one is the
  // undo set's.
  EXPECT_EQ(FileNamesIn(dir_.path()),
            (std::vector<std::string>{"HVSTW.CFG", kUndoFolderName}));
}

TEST_F(GameSettingsTest, LongerFileKeepsItsTail) {
  const std::vector<std::uint8_t> file =
      PatternBytes(GameSettingsRecord::kSize + 37);
  // The lower-case name differs from the one the other tests use, so the load has to find the file
  // whatever its case.
  WriteFileBytes("hvstw.cfg", file);
  ASSERT_TRUE(LoadGameSettings(night).ok());
  GameSettings.SetTurns(500);
  SaveGameSettings(night);
  ASSERT_TRUE(CommitNight(night).ok());
  std::vector<std::uint8_t> expected = file;
  // 500 is 0x01F4, so Turns holds F4 at offset 14 and 01 at offset 15. The 37 bytes past the
  // record must come back as they were.
  expected[14] = 0xF4;
  expected[15] = 0x01;
  // Saved under the name the file already had.
  EXPECT_EQ(FileNamesIn(dir_.path()),
            (std::vector<std::string>{kUndoFolderName, "hvstw.cfg"}));
  EXPECT_EQ(ReadFileBytes("hvstw.cfg"), expected);
}

TEST_F(GameSettingsTest, FailedLoadChangesNothing) {
  struct Case {
    const char* name;
    int size;  // -1: no file
    int error;
  };
  // 152 bytes is one short of the record, the longest file that must still be refused. A missing
  // file gives its own error, 2, from the steps before the length check.
  static const Case kCases[] = {
      {"152 bytes", 152, 100},
      {"empty file", 0, 100},
      {"missing file", -1, 2},
  };
  for (const Case& c : kCases) {
    // Clears the file of the case before, without which the missing-file case would find one.
    // Removing a file that isn't there is no error.
    std::filesystem::remove("HVSTW.CFG");
    std::vector<std::uint8_t> file;
    if (c.size >= 0) {
      file = PatternBytes(static_cast<std::size_t>(c.size));
      WriteFileBytes("HVSTW.CFG", file);
    }
    GameSettings = GameSettingsRecord{};
    // 77 marks the record as untouched: had the 152 pattern bytes been copied in, Turns would read
    // 27749, from 101 at offset 14 and 108 at offset 15.
    GameSettings.SetTurns(77);
    const IoStatus status = LoadGameSettings(night);
    EXPECT_EQ(status.number, c.error) << c.name;
    EXPECT_EQ(GameSettings.Turns(), 77) << c.name;
    EXPECT_TRUE(GameSettings.tail.empty()) << c.name;
    if (c.size >= 0) {
      // A refused file must also stay on disk as it was.
      EXPECT_EQ(ReadFileBytes("HVSTW.CFG"), file) << c.name;
    }
  }
}

}  // namespace
