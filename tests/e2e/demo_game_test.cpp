// The demo game maker: its files are what the utility, the dump tool and
// the samples expect, the same seed gives the same game, and the universe
// it draws is consistent.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "game_run.h"

namespace e2e {
namespace {

// Compared byte for byte in the same-seed test. KELVEXOR.ASC is not listed, so only the sample and
// template tests cover it.
const char* const kGameFiles[] = {"HVSTW.CFG", "HVSTWSEC.D8A", "HVSTWPOR.DAT",
                                  "KELVEXOR.CFG", "KELVEXOR.IBM"};

// Whole texts are compared, so any edit to a built-in text, even to its spacing or line endings,
// needs the same edit in the sample file.
TEST(DemoGame, SamplesAreTheBuiltInTexts) {
  EXPECT_EQ(ReadFileText(SAMPLES_DIR "/KELVEXOR.CFG"),
            ConfigText(DemoEvents()));
  EXPECT_EQ(ReadFileText(SAMPLES_DIR "/KELVEXOR.IBM"), TemplateText());
  EXPECT_EQ(ReadFileText(SAMPLES_DIR "/KELVEXOR.ASC"), PlainTemplateText());
}

// Switches on one event at a time and checks the whole text, so a switch written to the wrong line
// fails twice: its own line reads 0 and another line reads 1.
TEST(DemoGame, ConfigLinesCarryTheirSwitchAndAComment) {
  struct Case {
    const char* event;
    // Counted from 1, so the line is found at index line - 1.
    int line;
  };
  static const Case kCases[] = {
      {"wormhole", 4}, {"firstport", 5},  {"otherports", 6}, {"colonists", 7},
      {"turns", 10},   {"portregen", 13}, {"photon", 16},    {"navhaz", 19},
      {"planets", 22}, {"reported", 25},  {"lanes", 28},     {"ferrengi", 30},
      {"aliens", 33},  {"advance", 36},  {"reach", 38},
  };
  // Collected before the cases run, because each case also has to know the lines of the other
  // fourteen switches, which must read 0.
  std::set<int> switch_lines;
  for (const auto& c : kCases) switch_lines.insert(c.line);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.event);
    DemoEvents events;
    std::string err;
    ASSERT_TRUE(ParseDemoEvents(c.event, &events, &err)) << err;
    const std::string text = ConfigText(events);
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 38);
    // Catches line ends written in the wrong order, and also an empty line in CR LF text, where
    // the LF of one line is followed directly by the CR of the next.
    ASSERT_EQ(text.find("\n\r"), std::string::npos);
    const auto lines = Lines(text);
    ASSERT_EQ(lines.size(), 38u);
    EXPECT_EQ(lines[2], "LOGS/");
    for (int n = 4; n <= 38; ++n) {
      const std::string& line = lines[static_cast<std::size_t>(n - 1)];
      const std::size_t blank = line.find(' ');
      ASSERT_NE(blank, std::string::npos) << "line " << n;
      const std::string token = line.substr(0, blank);
      // At least one character must follow the first blank: "1 x" has size 3 against blank + 1 = 2
      // and passes, while "1 " has size 2 and fails.
      EXPECT_GT(line.size(), blank + 1) << "line " << n << " has no comment";
      if (switch_lines.count(n) != 0) {
        EXPECT_EQ(token, n == c.line ? "1" : "0") << "line " << n;
      } else {
        // The other lines hold plain numbers, so a sign, a decimal point or a letter in the first
        // word fails.
        EXPECT_EQ(token.find_first_not_of("0123456789"), std::string::npos)
            << "line " << n << ": " << line;
      }
    }
  }
}

// The report writes at fixed byte columns of the template's lines: each
// sample holds its bar characters, a "no " that a YES replaces and, where
// the line shows news, 40 blanks for it there.
TEST(DemoGame, TemplatesHoldTheirFillsAtTheReportColumns) {
  // Columns and line numbers count from 1, as on a screen. Zero can therefore stand for "none"
  // without hiding a real column.
  struct Line {
    int line;
    int bar;   // first bar column
    int yes;   // first YES column, 0 for none
    int news;  // news column, 0 for none
  };
  static const Line kLines[] = {
      {3, 41, 0, 0},    {4, 46, 74, 0},  {5, 41, 67, 108}, {6, 46, 74, 115},
      {7, 41, 67, 108}, {8, 46, 0, 94},  {9, 41, 0, 87},   {10, 46, 0, 94},
      {11, 41, 0, 87},  {12, 46, 0, 94},
  };
  struct Template {
    const char* name;
    std::string text;
    char bar;
    // The plain template's lines end before the news columns: in plain
    // text a column is a screen column, and these lie beyond column 80.
    bool news;
  };
  const Template kTemplates[] = {
      {"KELVEXOR.IBM", TemplateText(), '\xFE', true},
      {"KELVEXOR.ASC", PlainTemplateText(), '#', false},
  };
  for (const Template& t : kTemplates) {
    const auto lines = Lines(t.text);
    ASSERT_GE(lines.size(), 13u) << t.name;
    for (const Line& c : kLines) {
      const std::string& line = lines[static_cast<std::size_t>(c.line - 1)];
      const std::string where =
          std::string(t.name) + " line " + std::to_string(c.line);
      // Turns a column into a zero-based substr. substr throws when the start lies past the end of
      // the line, so each use comes after a check of the line's length.
      auto at = [&](int column, std::size_t n) {
        return line.substr(static_cast<std::size_t>(column - 1), n);
      };
      // The bar is ten columns wide, so its last column is bar + 9: a bar at 41 needs a line of at
      // least 50 characters.
      ASSERT_GE(line.size(), static_cast<std::size_t>(c.bar + 9)) << where;
      EXPECT_EQ(at(c.bar, 10), std::string(10, t.bar)) << where;
      if (c.yes != 0) {
        ASSERT_GE(line.size(), static_cast<std::size_t>(c.yes + 2)) << where;
        EXPECT_EQ(at(c.yes, 3), "no ") << where;
      }
      if (c.news != 0 && t.news) {
        ASSERT_GE(line.size(), static_cast<std::size_t>(c.news + 39)) << where;
        EXPECT_EQ(at(c.news, 40), std::string(40, ' ')) << where;
      } else if (c.news != 0) {
        // For the plain template the reverse is required: with news at column 108 the line may be
        // at most 107 characters long.
        EXPECT_LT(line.size(), static_cast<std::size_t>(c.news)) << where;
      }
      EXPECT_LE(line.size(), 255u) << where;
    }
  }
}

TEST(DemoGame, SameSeedGivesTheSameGame) {
  DemoGameOptions options;
  options.sectors = 500;
  GameDir first(options), second(options);
  // Changed only after both equal games have been made. The last two checks rely on the default
  // seed being something other than 2.
  options.seed = 2;
  GameDir other(options);
  for (const char* name : kGameFiles) {
    EXPECT_EQ(first.Bytes(name), second.Bytes(name)) << name;
  }
  // Only the sector and port files have to differ between seeds; nothing is asked of the
  // configuration files or the template.
  EXPECT_NE(first.Bytes("HVSTWSEC.D8A"), other.Bytes("HVSTWSEC.D8A"));
  EXPECT_NE(first.Bytes("HVSTWPOR.DAT"), other.Bytes("HVSTWPOR.DAT"));
}

TEST(DemoGame, UniverseIsConsistentAtEverySize) {
  struct Case {
    int sectors;
    int ports;  // 0: the default
    int expected_ports;
  };
  // Covers both ends of the accepted sizes, 11 and 32767 sectors. Without a given count the ports
  // are half the sectors, rounded down, up to 2999: 11 gives 5, 1000 gives 500, and 20000 stops at
  // 2999.
  static const Case kCases[] = {
      {11, 0, 5},       {11, 11, 11},        {1000, 0, 500},
      {20000, 0, 2999}, {32767, 2999, 2999},
  };
  for (const auto& c : kCases) {
    const std::string name = std::to_string(c.sectors) + " sectors, " +
                             std::to_string(c.expected_ports) + " ports";
    SCOPED_TRACE(name);
    DemoGameOptions options;
    options.sectors = c.sectors;
    options.ports = c.ports;
    GameDir game(options);
    ASSERT_TRUE(game.made());
    ExpectConsistentGame(game, c.expected_ports, name);
    EXPECT_TRUE(fs::is_directory(game / "LOGS"));
    EXPECT_TRUE(fs::is_empty(game / "LOGS"));

    const auto settings = game.Bytes("HVSTW.CFG");
    EXPECT_EQ(I16(settings, 2), c.sectors);
    EXPECT_GT(I16(settings, 9), c.expected_ports) << "PortLimit";

    const auto sectors = game.Bytes("HVSTWSEC.D8A");
    const std::size_t n = static_cast<std::size_t>(c.sectors);
    // One element more than there are sectors, so that a sector number is its own index; element 0
    // stays unused.
    std::vector<std::vector<int>> warps(n + 1);
    std::size_t links = 0, two_way = 0, candidates = 0;
    for (std::size_t s = 1; s <= n; ++s) {
      const std::size_t at = (s - 1) * kSectorSize;
      for (std::size_t slot = 0; slot < 6; ++slot) {
        const int w = I16(sectors, at + kWarpsAt + 2 * slot);
        if (w == 0) continue;
        // Warps must fill the slots from the front. After a warp in slot 0 and a zero in slot 1, a
        // warp in slot 2 finds size 1 instead of 2 and fails.
        ASSERT_EQ(warps[s].size(), slot)
            << "slots of sector " << s << " not packed";
        ASSERT_NE(w, static_cast<int>(s))
            << "sector " << s << " warps to itself";
        ASSERT_EQ(std::count(warps[s].begin(), warps[s].end(), w), 0)
            << "sector " << s << " repeats warp " << w;
        warps[s].push_back(w);
      }
      ASSERT_FALSE(warps[s].empty()) << "sector " << s << " has no warp";
      // A candidate lies above sector 10, has at least five warps, no port number, and zeros in
      // the fields at 60, 66 and 67.
      const bool fifth_warp = warps[s].size() >= 5;
      const bool empty = U16(sectors, at + kPortNumberAt) == 0 &&
                         I32(sectors, at + 60) == 0 && sectors[at + 66] == 0 &&
                         sectors[at + 67] == 0;
      if (s > 10 && fifth_warp && empty) ++candidates;
    }
    // Walks the warps in their own direction from sector 1, so a sector that has only outgoing
    // warps counts as unreachable. Sectors are marked when they are pushed, not when popped, so
    // each is expanded once and each of its warps is counted once in links.
    std::vector<bool> seen(n + 1, false);
    std::vector<int> todo = {1};
    seen[1] = true;
    std::size_t reached = 1;
    while (!todo.empty()) {
      const int x = todo.back();
      todo.pop_back();
      for (int y : warps[static_cast<std::size_t>(x)]) {
        ++links;
        const auto& back = warps[static_cast<std::size_t>(y)];
        if (std::count(back.begin(), back.end(), x) != 0) ++two_way;
        if (!seen[static_cast<std::size_t>(y)]) {
          seen[static_cast<std::size_t>(y)] = true;
          ++reached;
          todo.push_back(y);
        }
      }
    }
    EXPECT_EQ(reached, n) << "sectors reachable from sector 1";
    // At least nine warps in ten must have a way back, kept in whole numbers: 1000 links need 900
    // two-way ones. A two-way lane adds two to both counts, one from each end.
    EXPECT_GE(two_way * 10, links * 9) << "two-way lanes";
    // The small universes are exempt, since 11 sectors could never supply 100 candidates.
    if (c.sectors >= 1000) {
      EXPECT_GE(candidates, 100u) << "sectors a port can move to";
    }
  }
}

// Counts sectors, not amounts: each comparison adds 0 or 1, so one sector with a huge garrison
// still counts once.
TEST(DemoGame, SectorsGiveNewsMaterial) {
  GameDir game;
  const auto sectors = game.Bytes("HVSTWSEC.D8A");
  int fighters = 0, mines = 0, debris = 0, beacons = 0;
  for (std::size_t at = 0; at < sectors.size(); at += kSectorSize) {
    fighters += I32(sectors, at + 60) > 10;
    mines += sectors[at + 66] > 1;
    debris += sectors[at + 59] > 1;
    beacons += sectors[at + 4] != 0;
  }
  EXPECT_GE(fighters, 10);
  EXPECT_GE(mines, 10);
  EXPECT_GE(debris, 10);
  EXPECT_GE(beacons, 10);
}

// The reader of the older format that the demo's port file is checked with,
// checked first on files written by the record manager itself.
TEST(DemoGame, OlderFormatReaderReadsRealFiles) {
  REQUIRE_REAL_FILES(REALFILES_DIR);
  struct Real {
    const char* name;
    std::size_t records;
  };
  static const Real kReal[] = {{"MBBSEMU.DAT", 4}, {"MBMGEPLT.DAT", 22}};
  std::vector<std::size_t> offsets;
  for (const auto& real : kReal) {
    const auto file = ReadFileBytes(std::string(REALFILES_DIR "/") + real.name);
    ASSERT_TRUE(ListFormat1Records(file, &offsets)) << real.name;
    EXPECT_EQ(offsets.size(), real.records) << real.name;
    EXPECT_EQ(Format1RecordCount(file), real.records) << real.name;
  }
}

TEST(DemoGame, PortFileIsAnOlderFormatRecordManagerFile) {
  std::vector<std::size_t> offsets;
  DemoGameOptions options;
  options.sectors = 200;
  options.ports = 50;
  GameDir game(options);
  const auto file = game.Bytes("HVSTWPOR.DAT");
  ASSERT_TRUE(ListFormat1Records(file, &offsets));
  EXPECT_EQ(Format1RecordCount(file), 50u);
  EXPECT_EQ(U16(file, 8), 1024) << "PagSize";
  EXPECT_EQ(U16(file, 22), 140) << "RecLen";
  EXPECT_EQ(U16(file, 24), 140) << "PhyLen";
  EXPECT_EQ(U16(file, 4) & 0x8000, 0) << "the control page is no data page";
  ASSERT_EQ(offsets.size(), 50u);
  // The first page of 1024 bytes is the control page, and record 1 starts 6 bytes into the page
  // after it: 1024 + 6 = 1030.
  EXPECT_EQ(offsets[0], 1030u);
  // The records must also be listed in port order, with port k at index k - 1.
  for (int k = 1; k <= 50; ++k) {
    EXPECT_EQ(offsets[static_cast<std::size_t>(k - 1)], DemoPortRecordOffset(k))
        << "port " << k;
  }
}

TEST(DemoGame, DumpToolListsEveryPortRecord) {
  E2E_REQUIRE(DumpToolBuilt(), "the port dump tool");
  DemoGameOptions options;
  options.sectors = 5000;
  options.ports = 2999;
  GameDir game(options);
  const ProgramRun run =
      RunProgramIn(game.path(), (game / kDumpToolName).string());
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "");
  // The tool writes the distance from the previous record, not the position itself. The first
  // distance is taken from 0, so the first line is 1030. The remainder keeps each number within 16
  // bits.
  std::string expected;
  std::size_t previous = 0;
  for (int k = 1; k <= 2999; ++k) {
    const std::size_t offset = DemoPortRecordOffset(k);
    expected += std::to_string((offset - previous) % 65536) + "\r\n";
    previous = offset;
  }
  // The DOS end-of-file character closes the text, after the last line's CR LF.
  expected += '\x1A';
  EXPECT_EQ(game.Text("KELTEMP.DAT"), expected);
}

TEST(DemoGame, OptionsOutOfRangeAreRefused) {
  struct Case {
    int sectors;
    int ports;
  };
  // Most cases sit just past a limit: 10 and 32768 sectors, 12 ports in 11 sectors, 3000 ports.
  // The universe test accepts the neighbours 11, 32767, 11 ports in 11 sectors and 2999.
  static const Case kCases[] = {
      {10, 0}, {32768, 0}, {11, 12}, {100, 2}, {5000, 3000}, {-1, 0},
  };
  for (const auto& c : kCases) {
    ScopedTempDir temp;
    DemoGameOptions options;
    options.directory = temp.path() / "game";
    options.sectors = c.sectors;
    options.ports = c.ports;
    std::string err;
    EXPECT_FALSE(MakeDemoGame(options, &err))
        << c.sectors << " sectors, " << c.ports << " ports";
    EXPECT_FALSE(err.empty());
    // A refusal has to come before the settings file is written, so that no partial game is left
    // looking like a real one.
    EXPECT_FALSE(fs::exists(options.directory / "HVSTW.CFG"));
  }
}

TEST(DemoGame, EventListsNameSwitches) {
  DemoEvents events;
  std::string err;
  ASSERT_TRUE(ParseDemoEvents("none", &events, &err));
  EXPECT_FALSE(events.On("WanderingWormHole") || events.On("SpaceLanesChange") ||
               events.On("AlienAdvance"));
  // The same object is parsed into again, so a list must set exactly its own switches. The capital
  // in "Lanes" shows that case does not matter.
  ASSERT_TRUE(ParseDemoEvents("Lanes,advance", &events, &err));
  EXPECT_TRUE(events.On("SpaceLanesChange") && events.On("AlienAdvance"));
  EXPECT_FALSE(events.On("WanderingWormHole") || events.On("RandomizeTurns") ||
               events.On("RandomizeAliens"));
  ASSERT_TRUE(ParseDemoEvents("all", &events, &err));
  EXPECT_TRUE(events.On("WanderingWormHole") && events.On("RandomizeFerrengi"));
  // One unknown word refuses the whole list, although "lanes" is valid, and the message has to
  // quote that word.
  EXPECT_FALSE(ParseDemoEvents("lanes,wormhol", &events, &err));
  EXPECT_NE(err.find("wormhol"), std::string::npos) << err;
  EXPECT_FALSE(ParseDemoEvents("", &events, &err));
}

TEST(DemoGame, DumpToolIsCopiedUnderItsDosName) {
  struct Case {
    const char* source;
    const char* copy;
  };
  // The copy's name follows the source's extension: without one it is lower case, with .EXE it is
  // the upper-case DOS name.
  static const Case kCases[] = {{"tool", "kelvexro"},
                                {"TOOL.EXE", "KELVEXRO.EXE"}};
  for (const auto& c : kCases) {
    ScopedTempDir temp;
    WriteFileText(c.source, "binary");
    fs::permissions(c.source, fs::perms::owner_exec, fs::perm_options::add);
    DemoGameOptions options;
    options.directory = temp.path() / "game";
    options.sectors = 11;
    options.kelvexro = temp.path() / c.source;
    std::string err;
    ASSERT_TRUE(MakeDemoGame(options, &err)) << err;
    const fs::path copy = options.directory / c.copy;
    EXPECT_EQ(ReadFileText(copy), "binary") << c.copy;
    // The right content is not enough: the tool is run from the game directory, so the copy must
    // keep the owner's execute permission.
    EXPECT_NE(fs::status(copy).permissions() & fs::perms::owner_exec,
              fs::perms::none)
        << c.copy;
  }
}

}  // namespace
}  // namespace e2e
