/*
 * Runs RandomizeSettings on scripted draws and checks the count each draw asks for, the value
 * stored, the sysop log text and the progress dots. A table covers the rows one at a time;
 * separate tests cover the high bytes of wide fields, the order of the rows and a run with every
 * switch off. The config and the settings are globals, so StartCase resets them before each case,
 * and switches, limits and script are set after it and before Run. Run closes the log, so another
 * run needs StartCase first.
 */
#include "events/randomizers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "events/reset.h"
#include "gamedata/night.h"
#include "gamedata/night_state.h"
#include "gamedata/settings.h"
#include "run/config.h"
#include "run/logs.h"
#include "run/run_state.h"
#include "support/test_util.h"

namespace {

class RandomizeSettingsTest : public testing::Test {
 protected:
  // The night under test, made anew for each test.
  Night night;

  void SetUp() override { StartCase(); }

  // A clean run state with an empty sysop log open and a quiet console.
  void StartCase() {
    ResetRunRecords();
    ResetGameData();
    ResetEvents();
    night.Reset();
    // Every field starts with both bytes set, so that a cleared high byte
    // shows.
    GameSettings.bytes.fill(0xFF);
    std::filesystem::remove("HVSTW.LOG");
    ASSERT_TRUE(night.SysopLog.OpenAppend("HVSTW.LOG").ok());
    // The console is emptied so that Dots counts only the case at hand.
    console_.log.clear();
    console_.text.clear();
  }
  void TearDown() override {
    ResetRunRecords();
    ResetGameData();
    ResetEvents();
  }

  // Runs the randomizers and closes the sysop log; returns the lines that
  // the night's commit appends to it.
  std::string Run() {
    RandomizeSettings(night);
    night.SysopLog.Close();
    return night.SysopLog.staged();
  }
  std::size_t Dots() const {
    return static_cast<std::size_t>(
        std::count(console_.text.begin(), console_.text.end(), '.'));
  }

  ScopedTempDir dir_;
  RecordingConsole console_;
  ScopedRunConsole scoped_console_{&console_};
  // Tests assign a new script to this object in place, so the address that scoped_random_ holds
  // stays valid.
  ScriptedRandom random_;
  ScopedRunRandom scoped_random_{&random_};
};

struct RowCase {
  const char* name;
  void (*configure)(UtilityConfigRecord&);
  std::uint16_t draw;
  std::uint16_t count;  // the count the draw must be asked for
  long value;           // the field afterwards
  long (*field)(const GameSettingsRecord&);
  // Empty for turns, whose row writes no log line.
  const char* log;  // the sysop log afterwards
};

using C = UtilityConfigRecord;
using G = GameSettingsRecord;

const RowCase kRowCases[] = {
    {"turns 5 to 10",
     [](C& c) {
       // The highest draw, 4 of a count of 5, gives 9: the upper limit itself is never stored.
       c.RandomizeTurns = true;
       c.TurnsMin = 5;
       c.TurnsMax = 10;
     },
     4, 5, 9, [](const G& g) -> long { return g.Turns(); }, ""},
    {"colonists 5 to 10",
     [](C& c) {
       c.RandomizeColonists = true;
       c.ColonistMin = 5;
       c.ColonistMax = 10;
     },
     0, 5, 5, [](const G& g) -> long { return g.ColonistRegen(); },
     "Colonist : 5\r\n"},
    {"colonists with equal limits",
     [](C& c) {
       c.RandomizeColonists = true;
       c.ColonistMin = 7;
       c.ColonistMax = 7;
     },
     0, 0, 7, [](const G& g) -> long { return g.ColonistRegen(); },
     "Colonist : 7\r\n"},
    {"colonists above 32767 log as negative",
     [](C& c) {
       // As an unsigned 16-bit number -32000 is 33536, so the count is 33536 - 32000 = 1536. The
       // value 32000 + 1000 = 33000 reads as 33000 - 65536 = -32536 when signed.
       c.RandomizeColonists = true;
       c.ColonistMin = 32000;
       c.ColonistMax = -32000;  // wraps to a count of 1536
     },
     1000, 1536, -32536, [](const G& g) -> long { return g.ColonistRegen(); },
     "Colonist : -32536\r\n"},
    {"port regen 250 to 300 wraps at 8 bits",
     [](C& c) {
       // 250 + 10 = 260, and the low 8 bits of 260 are 4, so the result can fall below the lower
       // limit.
       c.RandomizePortRegen = true;
       c.PortRegenMin = 250;
       c.PortRegenMax = 300;
     },
     10, 50, 4, [](const G& g) -> long { return g.PortRegen(); },
     "Port Regen Set To : 4\r\n"},
    {"port regen 250 to 300 below the wrap",
     [](C& c) {
       c.RandomizePortRegen = true;
       c.PortRegenMin = 250;
       c.PortRegenMax = 300;
     },
     5, 50, 255, [](const G& g) -> long { return g.PortRegen(); },
     "Port Regen Set To : 255\r\n"},
    {"planet density 5 to 10",
     [](C& c) {
       c.RandomizePlanetDensity = true;
       c.PlanetDensityMin = 5;
       c.PlanetDensityMax = 10;
     },
     4, 5, 9, [](const G& g) -> long { return g.PlanetDensity(); },
     "Planet Density Setting : 9\r\n"},
    {"photon equal limits 300 store 44",
     [](C& c) {
       // A count of 0 leaves the lower limit, 300, which is cut to 300 - 256 = 44.
       c.RandomizePhoton = true;
       c.PhotonMin = 300;
       c.PhotonMax = 300;
     },
     0, 0, 44, [](const G& g) -> long { return g.PhotonDuration(); },
     "Photon Duration Setting : 44\r\n"},
    {"nav-haz 0 to 20",
     [](C& c) {
       c.RandomizeNavHaz = true;
       c.NavHazMin = 0;
       c.NavHazMax = 20;
     },
     12, 20, 12, [](const G& g) -> long { return g.NavHazDecay(); },
     "Nav-Haz Setting : 12\r\n"},
    {"ferrengi limits the wrong way round",
     [](C& c) {
       // 5 - 10 wraps to 65531, and 10 + 300 = 310 is cut to 310 - 256 = 54, outside both limits.
       c.RandomizeFerrengi = true;
       c.FerrengiMin = 10;
       c.FerrengiMax = 5;  // 8-bit limits widened without sign: 65531
     },
     300, 65531, 54, [](const G& g) -> long { return g.FerrengiSkittish(); },
     "Ferr Skittish : 54\r\n"},
    {"aliens 0 to 255",
     [](C& c) {
       c.RandomizeAliens = true;
       c.AlienMin = 0;
       c.AlienMax = 255;
     },
     254, 255, 254, [](const G& g) -> long { return g.AlienSkittish(); },
     "Alien Skittish : 254\r\n"},
};

TEST_F(RandomizeSettingsTest, EachRowDrawsStoresAndLogs) {
  for (const RowCase& c : kRowCases) {
    StartCase();
    random_ = ScriptedRandom({c.draw});
    c.configure(UtilityConfig);
    const std::string log = Run();
    // Comparing the whole list also proves that just one draw was made, so no switch of an earlier
    // case is still on.
    EXPECT_EQ(random_.counts, std::vector<std::uint16_t>{c.count}) << c.name;
    EXPECT_EQ(c.field(GameSettings), c.value) << c.name;
    EXPECT_EQ(log, c.log) << c.name;
    EXPECT_EQ(Dots(), 1u) << c.name;
  }
}

TEST_F(RandomizeSettingsTest, EightBitValuesClearTheHighByteOfWideFields) {
  UtilityConfig.RandomizePortRegen = true;
  UtilityConfig.PortRegenMin = 250;
  UtilityConfig.PortRegenMax = 300;
  UtilityConfig.RandomizePhoton = true;
  UtilityConfig.PhotonMin = 300;
  UtilityConfig.PhotonMax = 300;
  // Port regen takes the 10 and gets 260, cut to 4; photon then gets a draw of 0 and stores 44.
  // StartCase filled both bytes of each field with 0xFF, so a store of the low byte alone would
  // leave 255 in the high one.
  random_ = ScriptedRandom({10});
  Run();
  EXPECT_EQ(GameSettings.bytes[116], 4);
  EXPECT_EQ(GameSettings.bytes[117], 0);
  EXPECT_EQ(GameSettings.bytes[107], 44);
  EXPECT_EQ(GameSettings.bytes[108], 0);
}

TEST_F(RandomizeSettingsTest, AllRowsRunInTableOrder) {
  C& c = UtilityConfig;
  c.RandomizeTurns = c.RandomizeColonists = c.RandomizePortRegen = true;
  c.RandomizePlanetDensity = c.RandomizePhoton = c.RandomizeNavHaz = true;
  c.RandomizeFerrengi = c.RandomizeAliens = true;
  // Counts 1 to 8 name the rows.
  c.TurnsMax = 1;
  c.ColonistMax = 2;
  c.PortRegenMax = 3;
  c.PlanetDensityMax = 4;
  c.PhotonMax = 5;
  c.NavHazMax = 6;
  c.FerrengiMax = 7;
  c.AlienMax = 8;
  // With lower limits of 0 each draw is the value stored, one below its row's count. A row run out
  // of turn would shift both the counts and the log.
  random_ = ScriptedRandom({0, 1, 2, 3, 4, 5, 6, 7});
  const std::string log = Run();
  EXPECT_EQ(random_.counts,
            (std::vector<std::uint16_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(log, DosLines({"Colonist : 1", "Port Regen Set To : 2",
                           "Planet Density Setting : 3",
                           "Photon Duration Setting : 4", "Nav-Haz Setting : 5",
                           "Ferr Skittish : 6", "Alien Skittish : 7"}));
  EXPECT_EQ(GameSettings.Turns(), 0);
  EXPECT_EQ(Dots(), 8u);
}

// The copy is taken after the 0xFF fill, so a store of any other value to any field would show.
TEST_F(RandomizeSettingsTest, AllOffChangesNothing) {
  const GameSettingsRecord before = GameSettings;
  const std::string log = Run();
  EXPECT_EQ(GameSettings.bytes, before.bytes);
  EXPECT_TRUE(random_.counts.empty());
  EXPECT_EQ(log, "");
  EXPECT_EQ(console_.log, "");
}

}  // namespace
