// Whole nights run in this process with fixed draws, on demo games of
// several shapes, and every file a night leaves compared with the results
// recorded from a run of the same nights with the same draws: the game's
// files, the worm hole's state, the work files and both logs. A change to
// how the night reads, stages or commits its files must leave every one of
// them byte for byte as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "demo_game.h"
#include "driver/run.h"
#include "gamedata/night_state.h"
#include "platform/bytes.h"
#include "platform/random.h"
#include "run/config.h"
#include "support/test_util.h"

namespace fs = std::filesystem;

namespace {

// The files a night reads or leaves, each given by its FNV-1a hash and
// length, or "-" when it is not there.
const char* const kNightFiles[] = {
    "HVSTW.CFG",      "HVSTWSEC.D8A",      "HVSTWPOR.DAT", "KELVEXOR.DAT",
    "SECTTEMP.D8A",   "LOGS/HVSTWSEC.D8A", "KELPOR.DAT",   "KELTEMP.DAT",
    "LOGS/HVSTW.LOG", "LOGS/HVSTWUSR.LOG", "VEXOR.ERR",
};

std::string Fingerprint(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return "-";
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (std::uint8_t b : bytes) {
    hash ^= b;
    hash *= 0x100000001b3ull;
  }
  char text[40];
  std::snprintf(text, sizeof text, "%016llx:%zu",
                static_cast<unsigned long long>(hash), bytes.size());
  return text;
}

std::vector<std::string> NightFingerprints() {
  std::vector<std::string> prints;
  for (const char* name : kNightFiles) prints.push_back(Fingerprint(name));
  return prints;
}

struct NightCase {
  const char* name;
  int sectors;
  int ports;
  const char* events;
  // Changes made to the fresh demo game before the first night.
  std::function<void()> damage;
  int nights;
  // One line per night: the fingerprints of kNightFiles after it.
  std::vector<std::vector<std::string>> expected;
};

void PutI16At(const char* file, std::size_t offset, std::int16_t value) {
  std::vector<std::uint8_t> bytes = ReadFileBytes(file);
  bytes[offset] = std::uint8_t(value);
  bytes[offset + 1] = std::uint8_t(std::uint16_t(value) >> 8);
  WriteFileBytes(file, bytes);
}

// A sector with no port, for a special port that is not where HVSTW.CFG
// says it is.
std::int16_t SectorWithoutPort() {
  const std::vector<std::uint8_t> sectors = ReadFileBytes("HVSTWSEC.D8A");
  for (std::size_t s = 11; s * 91 <= sectors.size(); ++s) {
    const std::size_t at = (s - 1) * 91;
    if ((sectors[at + 57] | sectors[at + 58] << 8) == 0) return std::int16_t(s);
  }
  return 0;
}

std::vector<NightCase>& Cases() {
  static std::vector<NightCase> cases = {
      {"EveryEventThreeNights",
       1000,
       0,
       "all",
       nullptr,
       3,
       {
           {"21ff3a439d0430f0:153", "dedd6cd10820c7f3:91000",
            "37a5640afe6dd2bd:74752", "6ddc650bef061616:44",
            "a8b64375f53b8aab:91000", "a30279ab25236a1d:91000", "-",
            "fa4017c49c56da1e:2502", "62ea06b726addf8e:526",
            "7b19b85795a3ab85:1855", "cbf29ce484222325:0"},
           {"23bf973d56d7b594:153", "54a0c35554bb10d9:91000",
            "17ced99eafc6be6b:74752", "18ba3f7584d87193:44",
            "afd663ba1b73c43f:91000", "c8477387a189732f:91000", "-",
            "fa4017c49c56da1e:2502", "ff0a9cdb9bbfc33e:990",
            "5193d433a489c6e4:3664", "cbf29ce484222325:0"},
           {"257e4f1b61c10650:153", "71ccff28247ceaf7:91000",
            "690b2c59498eb106:74752", "58c0bdc3b820941b:44",
            "8ad4b20559c25769:91000", "1545389ee780323c:91000", "-",
            "fa4017c49c56da1e:2502", "97b5f6ce777f279c:1455",
            "9eecd762bdce1e5d:5473", "cbf29ce484222325:0"},
       }},
      {"WormHoleAndAliensOnly",
       600,
       0,
       "wormhole,advance",
       nullptr,
       2,
       {
           {"9224e2da0d2471c9:153", "5434641f74e29022:54600",
            "323f99bcc67e88ab:45056", "94656a2f8c34da89:44",
            "b776be532086cdd6:54600", "-", "-", "352c623beac3a36e:1502",
            "fe816096f695a0db:285", "07a4744e17ec9280:1855",
            "cbf29ce484222325:0"},
           {"9224e2da0d2471c9:153", "39e25083b1ce3e6e:54600",
            "323f99bcc67e88ab:45056", "65dc12ad37057942:44",
            "a34306038639101a:54600", "-", "-", "352c623beac3a36e:1502",
            "0ab8bf55dfe52bef:508", "09d706928c022e8f:3664",
            "cbf29ce484222325:0"},
       }},
      {"NothingSwitchedOn",
       300,
       0,
       "none",
       nullptr,
       1,
       {
           {"66369ee419ab8c6b:153", "94b5fd9b13c56a2f:27300",
            "7f0f9630c38bbd53:23552", "740a256099b688c8:44", "-", "-", "-",
            "b52b7dea47bb7b8e:752", "5cde9da6e1446bc5:231",
            "4e18a7b4855d6c78:1855", "cbf29ce484222325:0"},
       }},
      {"LanesAndFirstPortFromASectorWithoutPort",
       800,
       0,
       "lanes,firstport",
       [] { PutI16At("HVSTW.CFG", 78, SectorWithoutPort()); },
       1,
       {
           {"800d9ab9f9611b05:153", "b19823e61d41760c:72800",
            "d7047b6c889acd4b:60416", "d462303c0e905668:44", "-",
            "d9223bd848deac15:72800", "cbf29ce484222325:0",
            "a95321176ae99a3e:2002", "a644f5905c98cd37:312",
            "10810a197510de67:1855", "cbf29ce484222325:0"},
       }},
      {"StaleWorkFilesExtraRecordsAndBrokenWarps",
       900,
       200,
       "all",
       [] {
         WriteFileText("KELPOR.DAT", "stale");
         WriteFileText("SECTTEMP.D8A", "stale");
         std::vector<std::uint8_t> sectors = ReadFileBytes("HVSTWSEC.D8A");
         // Two records after N, and warps outside 0..N in two sectors.
         const std::vector<std::uint8_t> extra(sectors.begin(),
                                               sectors.begin() + 2 * 91);
         sectors.insert(sectors.end(), extra.begin(), extra.end());
         for (std::size_t slot : {0, 2, 5}) {
           sectors[(40 - 1) * 91 + 45 + 2 * slot] = 0xFF;
           sectors[(40 - 1) * 91 + 46 + 2 * slot] = 0x7F;
         }
         sectors[(77 - 1) * 91 + 45] = 0xFF;
         sectors[(77 - 1) * 91 + 46] = 0xFF;
         WriteFileBytes("HVSTWSEC.D8A", sectors);
       },
       2,
       {
           {"52187335e59da111:153", "c416b2de094c53b7:81900",
            "b11957a51419b1c6:30720", "bd06529a954e44c0:44",
            "9101b20ee008a9b7:81900", "456ffa3e9d7a22c8:81900", "-",
            "7eb82b15b2b5bc8e:1002", "1245df57b8785a02:669",
            "33e8f5bc606d78f7:2015", "cbf29ce484222325:0"},
           {"f4b4cb6ffa9424d7:153", "624a44ee7f2c2209:81900",
            "36c49e8ae0d8e343:30720", "8274c38ba1dde30e:44",
            "7fbb32edfe8315a5:81900", "e70403f9c38314bb:81900", "-",
            "7eb82b15b2b5bc8e:1002", "3a492837f17e6db9:1133",
            "db0f127bee0f2654:3824", "cbf29ce484222325:0"},
       }},
      {"WormHoleOnlyOverExtraRecords",
       400,
       0,
       "wormhole",
       [] {
         std::vector<std::uint8_t> sectors = ReadFileBytes("HVSTWSEC.D8A");
         sectors.resize(sectors.size() + 3 * 91, 0x41);
         WriteFileBytes("HVSTWSEC.D8A", sectors);
       },
       1,
       {
           {"40b84e53e04576aa:153", "22cd2debbe3cf848:36400",
            "8d94594fece28ab8:30720", "bebc2179796f6ccb:44",
            "d0f7c571182711f8:36673", "-", "-", "7eb82b15b2b5bc8e:1002",
            "a88c0811e7be01ec:285", "3417fffe6f501332:1855",
            "cbf29ce484222325:0"},
       }},
  };
  return cases;
}

void PrintTo(const NightCase& c, std::ostream* os) { *os << c.name; }

class NightResults : public testing::TestWithParam<NightCase> {
 protected:
  // The night under test, made anew for each test.
  Night night;

  void SetUp() override { ResetRunState(); }
  void TearDown() override { ResetRunState(); }
};

TEST_P(NightResults, MatchTheRecordedNights) {
  const NightCase& c = GetParam();
  ScopedTempDir dir;
  DemoGameOptions options;
  options.directory = dir.path();
  options.sectors = c.sectors;
  options.ports = c.ports;
  options.seed = 7;
  options.kelvexro = KELVEXRO_BIN;
  std::string err;
  ASSERT_TRUE(ParseDemoEvents(c.events, &options.events, &err)) << err;
  // The recorded nights come from before the repair of reach: with it off
  // (line 38 "0") they must be those nights.
  options.events.Set("KeepUniverseWhole", false);
  ASSERT_TRUE(MakeDemoGame(options, &err)) << err;
  if (c.damage) c.damage();

  RecordingConsole console;
  ScopedRunConsole scoped_console(&console);
  std::string got;
  for (int night = 1; night <= c.nights; ++night) {
    FixedSeedRandom random(1000u + unsigned(night));
    ScopedRunRandom scoped_random(&random);
    ASSERT_EQ(RunVexored(), 0) << c.name << " night " << night;
    ResetRunState();
    const std::vector<std::string> prints = NightFingerprints();
    got += "      {";
    for (std::size_t i = 0; i < prints.size(); ++i) {
      got += (i == 0 ? "\"" : ", \"") + prints[i] + "\"";
    }
    got += "},\n";
    if (std::size_t(night) <= c.expected.size()) {
      const auto& want = c.expected[std::size_t(night - 1)];
      for (std::size_t i = 0; i < prints.size(); ++i) {
        EXPECT_EQ(prints[i], want[i])
            << c.name << " night " << night << ": " << kNightFiles[i];
      }
    }
  }
  if (c.expected.size() != std::size_t(c.nights)) {
    ADD_FAILURE() << c.name << " has no recorded results; they are:\n" << got;
  }
}

INSTANTIATE_TEST_SUITE_P(Nights, NightResults, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<NightCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- the repair of reach, switched by line 38 of KELVEXOR.CFG ----

// The warps of the sector file in the current folder, read by its layout:
// 91 bytes a sector, six signed 16-bit slots at byte 45.
std::vector<std::vector<int>> WarpsOnDisk() {
  const std::vector<std::uint8_t> bytes = ReadFileBytes("HVSTWSEC.D8A");
  const std::size_t n = bytes.size() / 91;
  std::vector<std::vector<int>> warps(n + 1);
  for (std::size_t s = 1; s <= n; ++s) {
    for (std::size_t i = 0; i < 6; ++i) {
      const int t = GetI16(&bytes[(s - 1) * 91 + 45 + 2 * i]);
      if (t >= 1 && std::size_t(t) <= n) warps[s].push_back(t);
    }
  }
  return warps;
}

// How many sectors sector 1 cannot reach.
int UnreachedSectors(const std::vector<std::vector<int>>& warps) {
  std::vector<bool> seen(warps.size(), false);
  std::vector<int> queue = {1};
  seen[1] = true;
  for (std::size_t i = 0; i < queue.size(); ++i) {
    for (int t : warps[std::size_t(queue[i])]) {
      if (!seen[std::size_t(t)]) {
        seen[std::size_t(t)] = true;
        queue.push_back(t);
      }
    }
  }
  return int(warps.size()) - 1 - int(queue.size());
}

// Which sectors sector 1 reaches, and which reach sector 1, over these
// warps; indexed by sector.
struct DiskReach {
  std::vector<bool> from_1;
  std::vector<bool> to_1;
};

DiskReach ReachOf(const std::vector<std::vector<int>>& warps) {
  std::vector<std::vector<int>> into(warps.size());
  for (std::size_t s = 1; s < warps.size(); ++s) {
    for (int t : warps[s]) into[std::size_t(t)].push_back(int(s));
  }
  const auto walk = [&warps](const std::vector<std::vector<int>>& lanes) {
    std::vector<bool> seen(warps.size(), false);
    std::vector<int> queue = {1};
    seen[1] = true;
    for (std::size_t i = 0; i < queue.size(); ++i) {
      for (int t : lanes[std::size_t(queue[i])]) {
        if (!seen[std::size_t(t)]) {
          seen[std::size_t(t)] = true;
          queue.push_back(t);
        }
      }
    }
    return seen;
  };
  return {walk(warps), walk(into)};
}

// The sectors that `before` marks and `after` does not.
std::vector<int> Lost(const std::vector<bool>& before,
                      const std::vector<bool>& after) {
  std::vector<int> lost;
  for (std::size_t s = 1; s < before.size(); ++s) {
    if (before[s] && !(s < after.size() && after[s])) lost.push_back(int(s));
  }
  return lost;
}

// KELVEXOR.CFG with its line `n` (from 1) replaced, or cut off from line
// `n` on when `text` is null; other lines as they are.
void EditConfigLine(int n, const char* text) {
  std::vector<std::string> lines;
  std::string line;
  for (char ch : ReadFileText("KELVEXOR.CFG")) {
    if (ch == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (ch != '\r') {
      line += ch;
    }
  }
  if (text == nullptr) {
    lines.resize(std::size_t(n - 1));
  } else {
    lines[std::size_t(n - 1)] = text;
  }
  WriteFileText("KELVEXOR.CFG", DosLines(lines));
}

// Makes the night's worm hole cut `sector` off from sector 1: only one
// sector warps to it, and KELVEXOR.DAT has the worm hole leave that sector
// with the warps it had before the worm hole came, all but the one to
// `sector`.
void CutOffByTheWormHole(int sector) {
  std::vector<std::uint8_t> sectors = ReadFileBytes("HVSTWSEC.D8A");
  const std::size_t n = sectors.size() / 91;
  const auto slot = [&sectors](std::size_t s, std::size_t i) {
    return &sectors[(s - 1) * 91 + 45 + 2 * i];
  };
  std::size_t from = 0;
  std::vector<std::uint8_t> state(44, 0);
  for (std::size_t s = 1; s <= n; ++s) {
    for (std::size_t i = 0; i < 6; ++i) {
      if (int(s) == sector || GetI16(slot(s, i)) != sector) continue;
      if (from == 0 || from == s) {
        from = s;
      } else {
        PutI16(slot(s, i), 0);
      }
    }
  }
  ASSERT_NE(from, 0u);
  WriteFileBytes("HVSTWSEC.D8A", sectors);
  // The signature of the game, the worm hole's last sector and what it
  // gets back there.
  std::uint16_t signature = 0;
  for (std::size_t s = 1; s <= n; ++s) signature ^= GetU16(slot(s, 0));
  PutU16(&state[0], signature);
  PutI16(&state[2 * 8], std::int16_t(from));
  for (std::size_t i = 0; i < 6; ++i) {
    const std::int16_t warp = GetI16(slot(from, i));
    PutI16(&state[2 * (9 + i)], warp == sector ? 0 : warp);
  }
  WriteFileBytes("KELVEXOR.DAT", state);
}

class KeepUniverseWhole : public testing::Test {
 protected:
  // The night under test, made anew for each test.
  Night night;

  void SetUp() override { ResetRunState(); }
  void TearDown() override { ResetRunState(); }

  // A demo game in `dir` with these switches on.
  static void MakeGame(const fs::path& dir, int sectors, const char* events) {
    DemoGameOptions options;
    options.directory = dir;
    options.sectors = sectors;
    options.seed = 3;
    options.kelvexro = KELVEXRO_BIN;
    std::string err;
    ASSERT_TRUE(ParseDemoEvents(events, &options.events, &err)) << err;
    ASSERT_TRUE(MakeDemoGame(options, &err)) << err;
  }

  void RunNight(unsigned seed) {
    FixedSeedRandom random(seed);
    ScopedRunRandom scoped_random(&random);
    ASSERT_EQ(RunVexored(), 0);
    ResetRunState();
  }

  ScopedTempDir dir_;
  RecordingConsole console_;
  ScopedRunConsole scoped_console_{&console_};
};

// Only a first word of exactly 1 switches the repair on; anything else on
// line 38, or no line 38, gives the night of a file that never had it.
TEST_F(KeepUniverseWhole, OnlyTheWordOneOnLine38SwitchesItOn) {
  const struct {
    const char* line_38;  // null: the file ends at line 37
    bool on;
  } kCases[] = {
      {nullptr, false}, {"0 Keep every sector reachable", false},
      {"yes", false},   {"11", false},
      {"1x", false},    {"Y", false},
      {"1", true},      {" 1\tnotes of the sysop", true},
  };
  std::vector<std::string> off_night;
  std::vector<std::string> on_night;
  for (const auto& c : kCases) {
    const std::string name = c.line_38 == nullptr ? "(none)" : c.line_38;
    ScopedTempDir game;
    MakeGame(game.path(), 300, "wormhole,lanes");
    CutOffByTheWormHole(150);
    // No lane changes that might link it again by chance: the map is still
    // loaded and saved.
    EditConfigLine(29, "0");
    EditConfigLine(38, c.line_38);
    RunNight(99);
    std::vector<std::string> prints = NightFingerprints();
    const std::string log = ReadFileText("LOGS/HVSTW.LOG");
    const std::size_t line = log.find("Lane Restored : ");
    const bool restored =
        line != std::string::npos &&
        log.compare(log.find("\r\n", line) - 7, 7, " to 150") == 0;
    EXPECT_EQ(restored, c.on) << name << "\n" << ReadFileText("LOGS/HVSTW.LOG");
    // A line 38 that is neither 0 nor 1 is warned about, in VEXOR.ERR and
    // the sysop log; apart from that, and the warning, the night is the
    // same as one without the switch.
    const bool odd = c.line_38 != nullptr &&
                     ConfigFirstWord(c.line_38) != "0" &&
                     ConfigFirstWord(c.line_38) != "1";
    EXPECT_EQ(
        ReadFileText("VEXOR.ERR").find("reads as off") != std::string::npos,
        odd)
        << name;
    std::vector<std::string> game_prints;
    for (std::size_t i = 0; i < prints.size(); ++i) {
      const std::string file = kNightFiles[i];
      if (file != "LOGS/HVSTW.LOG" && file != "VEXOR.ERR") {
        game_prints.push_back(prints[i]);
      }
    }
    prints = game_prints;
    std::vector<std::string>& same = c.on ? on_night : off_night;
    if (same.empty()) {
      same = prints;
    } else {
      EXPECT_EQ(prints, same) << name;
    }
  }
  EXPECT_NE(on_night, off_night);
}

// Night after night of many lane changes: with the repair, sector 1 reaches
// every sector after each night; without it, the universe splits.
TEST_F(KeepUniverseWhole, EverySectorStaysReachable) {
  MakeGame(dir_.path(), 500, "lanes,reach");
  ASSERT_EQ(UnreachedSectors(WarpsOnDisk()), 0);
  const std::vector<std::uint8_t> start = ReadFileBytes("HVSTWSEC.D8A");
  EditConfigLine(29, "1000 lane changes per night");
  const std::string config = ReadFileText("KELVEXOR.CFG");
  for (const bool on : {true, false}) {
    WriteFileBytes("HVSTWSEC.D8A", start);
    WriteFileText("KELVEXOR.CFG", config);
    if (!on) EditConfigLine(38, "0");
    int most_unreached = 0;
    for (unsigned night = 1; night <= 30; ++night) {
      RunNight(500 + night);
      const int unreached = UnreachedSectors(WarpsOnDisk());
      if (on) {
        EXPECT_EQ(unreached, 0) << "night " << night;
      }
      most_unreached = std::max(most_unreached, unreached);
    }
    if (!on) {
      EXPECT_GT(most_unreached, 0) << "the nights never split the universe";
    }
  }
}

struct ReachCase {
  const char* name;
  const char* events;
  int sectors;
  const char* lane_changes;  // line 29
};

void PrintTo(const ReachCase& c, std::ostream* os) { *os << c.name; }

class KeepUniverseWholeNights : public KeepUniverseWhole,
                                public testing::WithParamInterface<ReachCase> {
 protected:
  // Runs `nights` nights from the game in the current folder: the number
  // that kept reach both ways, and at most `stop_after` of them lose it.
  int NightsThatKeepReach(bool line_38, int nights, int stop_after) {
    EditConfigLine(29, GetParam().lane_changes);
    EditConfigLine(38, line_38 ? "1" : "0");
    int kept = 0;
    for (int night = 1; night <= nights; ++night) {
      const DiskReach before = ReachOf(WarpsOnDisk());
      RunNight(700 + unsigned(night));
      const DiskReach after = ReachOf(WarpsOnDisk());
      const std::vector<int> unreached = Lost(before.from_1, after.from_1);
      const std::vector<int> stranded = Lost(before.to_1, after.to_1);
      if (unreached.empty() && stranded.empty()) {
        ++kept;
      } else if (night - kept >= stop_after) {
        break;
      }
      if (!line_38) continue;
      EXPECT_EQ(unreached, std::vector<int>{})
          << GetParam().name << " night " << night
          << ": sector 1 no longer reaches these";
      EXPECT_EQ(stranded, std::vector<int>{})
          << GetParam().name << " night " << night
          << ": these no longer reach sector 1";
    }
    return kept;
  }
};

// Night after night with the events that rewire warps, in every mix, and
// enough lane changes to split a universe: with line 38 on, after each night
// sector 1 reaches every sector it reached before the night, and every
// sector that reached sector 1 still does. With it off, the same nights
// split the universe, so the check has something to catch.
TEST_P(KeepUniverseWholeNights, EveryNightKeepsTheReachItFound) {
  const ReachCase& c = GetParam();
  constexpr int kNights = 60;
  {
    ScopedTempDir game;
    MakeGame(game.path(), c.sectors, c.events);
    EXPECT_EQ(NightsThatKeepReach(true, kNights, kNights), kNights) << c.name;
  }
  ScopedTempDir game;
  MakeGame(game.path(), c.sectors, c.events);
  EXPECT_LT(NightsThatKeepReach(false, kNights, 1), kNights)
      << c.name << ": without line 38 no night split the universe";
}

INSTANTIATE_TEST_SUITE_P(
    Events, KeepUniverseWholeNights,
    testing::Values(ReachCase{"EveryEvent", "all", 1000, "25"},
                    ReachCase{"WormHoleOnly", "wormhole,reach", 300, "25"},
                    ReachCase{"LanesOnly", "lanes,reach", 300, "200"},
                    ReachCase{"WormHoleAndLanes", "wormhole,lanes,reach", 300,
                              "200"}),
    [](const testing::TestParamInfo<ReachCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
