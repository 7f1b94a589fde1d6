// The universe events run by vexored on demo games: whatever the draws,
// a run keeps the game consistent and changes only the bytes that its
// events own.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "game_run.h"
#include "platform/commit_files.h"

namespace e2e {
namespace {

// Byte ranges [first, last] of a record.
struct Range {
  std::size_t first;
  std::size_t last;
};

// Which bytes of a file may change.
using MayChange = std::function<bool(std::size_t byte)>;

// The given ranges of every record of a file of `record`-byte records.
MayChange InEveryRecord(std::size_t record, std::vector<Range> ranges) {
  return [record, ranges](std::size_t byte) {
    const std::size_t at = byte % record;
    for (const Range& r : ranges) {
      if (at >= r.first && at <= r.last) return true;
    }
    return false;
  };
}

// The Sector fields of the demo port file's records.
MayChange PortSectorFields(int ports) {
  std::set<std::size_t> bytes;
  for (int k = 1; k <= ports; ++k) {
    bytes.insert(DemoPortRecordOffset(k) + 2);
    bytes.insert(DemoPortRecordOffset(k) + 3);
  }
  return [bytes](std::size_t byte) { return bytes.count(byte) != 0; };
}

// Compares two versions of a file byte by byte where they may not differ;
// reports the first few differences.
void ExpectSameOutside(const std::vector<std::uint8_t>& before,
                       const std::vector<std::uint8_t>& after,
                       const MayChange& may_change, const std::string& what) {
  ASSERT_EQ(after.size(), before.size()) << what;
  int reported = 0;
  for (std::size_t i = 0; i < before.size() && reported < 5; ++i) {
    if (before[i] != after[i] && !may_change(i)) {
      ADD_FAILURE() << what << ": byte " << i << " changed";
      ++reported;
    }
  }
}

// The sector record's warps, garrison fields and port number.
const std::vector<Range> kWarps = {{45, 56}};
const std::vector<Range> kWarpsAndGarrisons = {{45, 56}, {60, 66}, {74, 75}};
const std::vector<Range> kEveryEventsFields = {{45, 58}, {60, 66}, {74, 75}};

// The names vexored and the dump tool may leave in the game's directory.
const std::set<std::string> kKnownNames = {
    "HVSTW.CFG",    "HVSTWSEC.D8A",  "HVSTWPOR.DAT", "KELVEXOR.CFG",
    "KELVEXOR.IBM", "KELVEXOR.DAT",  "KELTEMP.DAT",  "SECTTEMP.D8A",
    "KELPOR.DAT",   "VEXOR.ERR",     "HVSTW.LOG",    "HVSTWUSR.LOG",
    "LOGS",         kUndoFolderName, "VEXORED.LCK",  kDumpToolName,
};

void ExpectNoStrayFiles(const GameDir& game, const std::string& when) {
  for (const auto& entry : fs::directory_iterator(game.path())) {
    const std::string name = entry.path().filename().string();
    // The undo set before the last one is the next night's to remove (see
    // Commit.NextNightRemovesTheUndoSetBeforeTheLast).
    if (name == kOldUndoFolderName) continue;
    EXPECT_EQ(kKnownNames.count(name), 1u) << when << ": left behind " << name;
  }
}

TEST(Events, BigUniverseKeepsWarpsInRangeAndEveryOtherByte) {
  DemoEvents events;
  std::string err;
  ASSERT_TRUE(ParseDemoEvents("wormhole,lanes,advance", &events, &err)) << err;
  DemoGameOptions options;
  options.sectors = 20000;
  options.events = events;
  GameDir game(options);
  const auto sectors = game.Bytes("HVSTWSEC.D8A");
  const auto settings = game.Bytes("HVSTW.CFG");
  const auto ports = game.Bytes("HVSTWPOR.DAT");

  const ProgramRun run = game.RunVexored();
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(game.ErrorLog(), "");
  ExpectConsistentGame(game, 2999, "after the run");
  ExpectSameOutside(sectors, game.Bytes("HVSTWSEC.D8A"),
                    InEveryRecord(kSectorSize, kWarpsAndGarrisons),
                    "HVSTWSEC.D8A");
  EXPECT_TRUE(game.Bytes("HVSTW.CFG") == settings) << "no randomizer is on";
  EXPECT_TRUE(game.Bytes("HVSTWPOR.DAT") == ports) << "no port move is on";
  ExpectNoStrayFiles(game, "after the run");
}

TEST(Events, LanesAloneChangeOnlyWarps) {
  DemoEvents events = DemoEvents::AllOff();
  events.Set("SpaceLanesChange", true);
  DemoGameOptions options;
  options.sectors = 3000;
  options.events = events;
  GameDir game(options);
  const auto sectors = game.Bytes("HVSTWSEC.D8A");
  const ProgramRun run = game.RunVexored();
  ASSERT_EQ(run.status, 0) << run.output;
  ExpectConsistentGame(game, DefaultDemoPorts(3000), "after the run");
  ExpectSameOutside(sectors, game.Bytes("HVSTWSEC.D8A"),
                    InEveryRecord(kSectorSize, kWarps), "HVSTWSEC.D8A");
}

// A setting that a randomizer draws: its offset in HVSTW.CFG, its width
// and the limits of the sample configuration.
struct Setting {
  const char* name;
  std::size_t offset;
  int width;  // bytes
  int low;
  int high;  // drawn values stay below it
};

const Setting kSettings[] = {
    {"Turns", 14, 2, 150, 400},       {"ColonistRegen", 31, 2, 25, 75},
    {"PlanetDensity", 41, 1, 3, 12},  {"FerrengiSkittish", 98, 1, 10, 90},
    {"AlienSkittish", 99, 1, 10, 90}, {"PhotonDuration", 107, 2, 2, 12},
    {"NavHazDecay", 111, 1, 5, 40},   {"PortRegen", 116, 2, 5, 30},
};

TEST(Events, NightsInARowWithEveryEventKeepTheGameConsistent) {
  GameDir game;  // every switch on
  const int ports = DefaultDemoPorts(DemoGameOptions().sectors);
  const auto settings = game.Bytes("HVSTW.CFG");
  const auto sectors = game.Bytes("HVSTWSEC.D8A");
  const auto port_file = game.Bytes("HVSTWPOR.DAT");

  std::vector<Range> settings_fields = {{78, 83}};  // the special port sectors
  for (const Setting& s : kSettings) {
    settings_fields.push_back(
        {s.offset, s.offset + static_cast<std::size_t>(s.width) - 1});
  }
  for (int night = 1; night <= 3; ++night) {
    const std::string when = "night " + std::to_string(night);
    const ProgramRun run = game.RunVexored();
    ASSERT_EQ(run.status, 0) << when << "\n" << run.output;
    EXPECT_EQ(game.ErrorLog(), "") << when;
    ExpectConsistentGame(game, ports, when);
    ExpectNoStrayFiles(game, when);

    const auto now = game.Bytes("HVSTW.CFG");
    ExpectSameOutside(settings, now, InEveryRecord(153, settings_fields),
                      when + ": HVSTW.CFG");
    for (const Setting& s : kSettings) {
      const int value = s.width == 1 ? now[s.offset] : I16(now, s.offset);
      EXPECT_GE(value, s.low) << when << ": " << s.name;
      EXPECT_LT(value, s.high) << when << ": " << s.name;
    }
    ExpectSameOutside(sectors, game.Bytes("HVSTWSEC.D8A"),
                      InEveryRecord(kSectorSize, kEveryEventsFields),
                      when + ": HVSTWSEC.D8A");
    // A port move rewrites only the Sector field of the port's record.
    ExpectSameOutside(port_file, game.Bytes("HVSTWPOR.DAT"),
                      PortSectorFields(ports), when + ": HVSTWPOR.DAT");
  }
}

// The special ports with only the space lanes change and the two relocation
// switches on: they move, the three files agree, SECTTEMP.D8A is the sector
// file before the last move, and no KELPOR.DAT is left after a move.
TEST(Events, SpecialPortsMoveConsistentlyWithTheLanesChange) {
  DemoEvents events = DemoEvents::AllOff();
  events.Set("SpaceLanesChange", true)
      .Set("MoveFirstSpecialPort", true)
      .Set("MoveOtherSpecialPorts", true);
  DemoGameOptions options;
  options.events = events;
  GameDir game(options);
  const int ports = DefaultDemoPorts(options.sectors);
  bool moved = false;
  for (int night = 1; night <= 3; ++night) {
    const std::string when = "night " + std::to_string(night);
    const auto before = game.Bytes("HVSTW.CFG");
    const ProgramRun run = game.RunVexored();
    ASSERT_EQ(run.status, 0) << when << "\n" << run.output;
    ExpectConsistentGame(game, ports, when);
    const auto after = game.Bytes("HVSTW.CFG");
    if (!std::equal(before.begin() + 78, before.begin() + 84, after.begin() + 78)) {
      moved = true;
      EXPECT_FALSE(game.Exists("KELPOR.DAT")) << when;
      // The last move changed only port numbers of the sector file.
      ExpectSameOutside(game.Bytes("SECTTEMP.D8A"), game.Bytes("HVSTWSEC.D8A"),
                        InEveryRecord(kSectorSize, {{57, 58}}),
                        when + ": SECTTEMP.D8A against HVSTWSEC.D8A");
    }
  }
  EXPECT_TRUE(moved) << "no special port moved in three nights";
}

// Without the space lanes change there are no candidate sectors: no port
// moves, whatever the relocation switches say.
TEST(Events, WithoutTheLanesChangeNoPortMoves) {
  DemoEvents events = DemoEvents::AllOff();
  events.Set("MoveFirstSpecialPort", true).Set("MoveOtherSpecialPorts", true);
  DemoGameOptions options;
  options.events = events;
  GameDir game(options);
  const auto settings = game.Bytes("HVSTW.CFG");
  const auto sectors = game.Bytes("HVSTWSEC.D8A");
  const auto port_file = game.Bytes("HVSTWPOR.DAT");
  const ProgramRun run = game.RunVexored();
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(game.Bytes("HVSTW.CFG"), settings);
  EXPECT_EQ(game.Bytes("HVSTWSEC.D8A"), sectors);
  EXPECT_EQ(game.Bytes("HVSTWPOR.DAT"), port_file);
}

}  // namespace
}  // namespace e2e
