#include "driver/report.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "demo_game.h"
#include "driver/run.h"
#include "gamedata/night.h"
#include "gamedata/night_state.h"
#include "gamedata/settings.h"
#include "platform/dos_text.h"
#include "run/config.h"
#include "run/logs.h"
#include "support/test_util.h"

namespace {

// Puts `text` into `line` from 1-based `column` on, as far as the line
// reaches.
std::string Overwrite(std::string line, int column, const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t at = static_cast<std::size_t>(column - 1) + i;
    if (at < line.size()) line[at] = text[i];
  }
  return line;
}

// A template line of `length` dashes with the ten bar characters
// "0123456789" from `bar_column` on.
std::string TemplateLine(int bar_column, std::size_t length) {
  return Overwrite(std::string(length, '-'), bar_column, "0123456789");
}

// The bar a length n leaves of "0123456789".
std::string Bar(int n) {
  std::string bar = "0123456789";
  for (int i = n; i < 10; ++i) bar[static_cast<std::size_t>(i)] = '.';
  return bar;
}

TEST(BarLength, IsTheTruncatedQuotientInSixteenBits) {
  struct Case {
    double value, low, high;
    int n;
  };
  static const Case kCases[] = {
      {50, 0, 100, 4},        // 4.5
      {0, 0, 100, 0},         // at the lower limit
      {99, 0, 100, 8},        // highest drawn value
      {100, 0, 100, 9},       // at the upper limit
      {200, 0, 100, 18},      // above the upper limit
      {-50, 0, 100, -4},      // below the lower limit: truncated toward zero
      {150, 100, 0, -4},      // limits the wrong way round
      {5, 5, 5, 10},          // equal limits: a full bar
      {1, 1, 1, 10},          // line 10 with PemaWarps 1
      {40001, 0, 7, -14107},  // 51429.857... keeps its low 16 bits
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(BarLength(c.value, c.low, c.high), c.n)
        << c.value << " between " << c.low << " and " << c.high;
  }
}

TEST(FillBar, WritesOnlyTheTenBarColumnsOfTheLine) {
  const std::string left(40, '<');
  const std::string right(10, '>');
  const std::string line = left + "0123456789" + right;
  struct Case {
    const char* name;
    std::size_t length;
    bool on;
    double value, low, high;
    std::string expected;
  };
  const Case kCases[] = {
      {"off marker", 60, false, 50, 0, 100, left + " -=OFF=-  " + right},
      {"half way", 60, true, 50, 0, 100, left + "0123......" + right},
      {"at the lower limit", 60, true, 0, 0, 100, left + ".........." + right},
      {"above the upper limit", 60, true, 200, 0, 100, line},
      {"equal limits", 60, true, 5, 5, 5, line},
      {"below the lower limit", 60, true, -50, 0, 100,
       left + ".........." + right},
      {"limits the wrong way round", 60, true, 150, 100, 0,
       left + ".........." + right},
      {"line ends inside the bar", 45, true, 0, 0, 100, left + "....."},
      {"off marker cut by the line end", 44, false, 0, 0, 100, left + " -=O"},
      {"line ends before the bar", 30, false, 0, 0, 100, left.substr(0, 30)},
  };
  for (const Case& c : kCases) {
    std::string filled = line.substr(0, c.length);
    FillBar(filled, 41, c.on, c.value, c.low, c.high);
    EXPECT_EQ(filled, c.expected) << c.name;
  }
}

TEST(PlaceNewsLine, CopiesTheSlotTextFromItsColumn) {
  ResetRunState();
  NewsLines.Set(4, "Sector 12 mined");
  NewsLines.Set(7, std::string(45, 'Q'));  // kept: the first 40
  struct Case {
    const char* name;
    int slot, column;
    std::size_t length;
    std::string expected;
  };
  const std::string dots(120, '.');
  const Case kCases[] = {
      {"news text", 4, 94, 120, Overwrite(dots, 94, "Sector 12 mined")},
      {"text cut at the line end", 4, 108, 115,
       Overwrite(dots.substr(0, 115), 108, "Sector 12 mined")},
      {"40 characters at most", 7, 10, 120,
       Overwrite(dots, 10, std::string(40, 'Q'))},
      {"an empty slot writes one blank", 1, 108, 120,
       Overwrite(dots, 108, " ")},
      {"line shorter than the column", 4, 94, 80, dots.substr(0, 80)},
  };
  for (const Case& c : kCases) {
    std::string line = dots.substr(0, c.length);
    PlaceNewsLine(line, c.column, c.slot);
    EXPECT_EQ(line, c.expected) << c.name;
  }
}

// Where each of the report lines 3 to 12 carries its fills.
struct LineLayout {
  int line, bar_column, yes_column, news_column;
};
const LineLayout kLayout[] = {
    {3, 41, 0, 0},    {4, 46, 74, 0},  {5, 41, 67, 108}, {6, 46, 74, 115},
    {7, 41, 67, 108}, {8, 46, 0, 94},  {9, 41, 0, 87},   {10, 46, 0, 94},
    {11, 41, 0, 87},  {12, 46, 0, 94},
};

template <typename T>
void SetLimits(T& low, T& high, int from) {
  low = static_cast<T>(from);
  high = static_cast<T>(from + 90);
}

class FillReportLineTest : public testing::Test {
 protected:
  // The night under test, made anew for each test.
  Night night;

  void SetUp() override { ResetRunState(); }
  void TearDown() override { ResetRunState(); }
};

TEST_F(FillReportLineTest, EachLineShowsItsOwnSettingMarkAndNews) {
  UtilityConfigRecord& c = UtilityConfig;
  GameSettingsRecord& g = GameSettings;
  c.RandomizeColonists = c.RandomizeTurns = c.RandomizePortRegen = true;
  c.RandomizePhoton = c.RandomizeNavHaz = c.RandomizePlanetDensity = true;
  c.ShowReportedSetting = c.SpaceLanesChange = c.RandomizeFerrengi = true;
  c.RandomizeAliens = true;
  c.WanderingWormHole = c.MoveFirstSpecialPort = true;
  c.MoveOtherSpecialPorts = c.AlienAdvance = true;
  // Each bar gets its own limits L to L + 90 and the value L + 10n + 5,
  // so that its length n tells which fields it read.
  SetLimits(c.ColonistMin, c.ColonistMax, 0);
  g.SetColonistRegen(5);  // n 0
  SetLimits(c.TurnsMin, c.TurnsMax, 1);
  g.SetTurns(16);  // n 1
  SetLimits(c.PortRegenMin, c.PortRegenMax, 2);
  g.SetPortRegen(27);  // n 2
  SetLimits(c.PhotonMin, c.PhotonMax, 3);
  g.SetPhotonDuration(38);  // n 3
  SetLimits(c.NavHazMin, c.NavHazMax, 4);
  g.SetNavHazDecay(49);  // n 4
  SetLimits(c.PlanetDensityMin, c.PlanetDensityMax, 5);
  g.SetPlanetDensity(60);  // n 5
  SetLimits(c.ReportedSettingMin, c.ReportedSettingMax, 6);
  g.SetReportedSetting(71);  // n 6
  c.PemaWarps = 1;           // limits 1 and 1: a full bar
  SetLimits(c.FerrengiMin, c.FerrengiMax, 7);
  g.SetFerrengiSkittish(82);  // n 7
  SetLimits(c.AlienMin, c.AlienMax, 8);
  g.SetAlienSkittish(93);  // n 8
  const int kLength[] = {0, 1, 2, 3, 4, 5, 6, 10, 7, 8};
  for (int slot = 1; slot <= 8; ++slot) {
    NewsLines.Set(slot, "news " + std::to_string(slot));
  }
  NewsLines.Set(2, std::string(40, 'Q'));  // reaches column 154

  for (std::size_t i = 0; i < std::size(kLayout); ++i) {
    const LineLayout& l = kLayout[i];
    const std::string line = TemplateLine(l.bar_column, 160);
    std::string expected = Overwrite(line, l.bar_column, Bar(kLength[i]));
    if (l.yes_column != 0) expected = Overwrite(expected, l.yes_column, "YES");
    if (l.news_column != 0) {
      expected = Overwrite(expected, l.news_column, NewsLines.Get(l.line - 4));
    }
    EXPECT_EQ(FillReportLine(l.line, line), expected) << "line " << l.line;
  }
}

TEST_F(FillReportLineTest, SwitchesOffShowTheOffMarkerAndNoMark) {
  // Every switch is off; every news slot holds its single blank.
  for (const LineLayout& l : kLayout) {
    const std::string line = std::string(160, 'x');
    std::string expected = Overwrite(line, l.bar_column, " -=OFF=-  ");
    if (l.news_column != 0) expected = Overwrite(expected, l.news_column, " ");
    EXPECT_EQ(FillReportLine(l.line, line), expected) << "line " << l.line;
  }
}

TEST_F(FillReportLineTest, OtherLinesAreCopiedAndLongLinesCut) {
  UtilityConfig.RandomizeColonists = true;
  UtilityConfig.ColonistMax = 100;  // ColonistRegen 0: n 0
  const std::string line = TemplateLine(41, 120);
  for (int number : {1, 2, 13, 40}) {
    EXPECT_EQ(FillReportLine(number, line), line) << "line " << number;
  }
  EXPECT_EQ(FillReportLine(1, std::string(300, 'L')), std::string(255, 'L'));
  // A cut line 3 is still filled.
  EXPECT_EQ(FillReportLine(3, std::string(300, 'L')),
            Overwrite(std::string(255, 'L'), 41, ".........."));
}

TEST_F(FillReportLineTest, ShortLineKeepsTheMarkAndLosesTheNews) {
  UtilityConfig.MoveFirstSpecialPort = true;
  NewsLines.Set(1, "Port moved");
  const std::string line(80, '-');
  EXPECT_EQ(FillReportLine(5, line),
            Overwrite(Overwrite(line, 41, " -=OFF=-  "), 67, "YES"));
}

// A bulletin line as the player's screen shows it: `text` without its
// colour codes ESC[...m, and for each byte of the line the 1-based screen
// column it shows in (0 for a byte of a colour code).
struct ScreenLine {
  std::string text;
  std::vector<int> column_of_byte;
};

ScreenLine OnScreen(const std::string& line) {
  ScreenLine screen;
  screen.column_of_byte.assign(line.size(), 0);
  for (std::size_t i = 0; i < line.size();) {
    std::size_t end = i;
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      end = line.find_first_not_of("0123456789;", i + 2);
    }
    if (end != i && end != std::string::npos && line[end] == 'm') {
      i = end + 1;
      continue;
    }
    screen.text += line[i];
    screen.column_of_byte[i++] = static_cast<int>(screen.text.size());
  }
  return screen;
}

// The sample templates as the report fills every byte it can: the bars
// switched off (the off marker writes all ten bar bytes), every YES mark on
// and every news slot holding 40 characters. Each line fits the 79 screen
// columns that do not wrap, every fill is whole and in view, and in the
// colour bulletin the bars, the YES marks and the news each stand in one
// screen column.
TEST_F(FillReportLineTest, SampleBulletinsFitTheScreenWithEveryFieldFilled) {
  UtilityConfigRecord& c = UtilityConfig;
  c.WanderingWormHole = c.MoveFirstSpecialPort = true;
  c.MoveOtherSpecialPorts = c.AlienAdvance = true;
  for (int slot = 1; slot <= 8; ++slot) {
    NewsLines.Set(slot,
                  "News " + std::to_string(slot) + std::string(33, '~') + "!");
  }
  struct Template {
    const char* name;
    std::string text;
    bool aligned;  // the colour bulletin's columns line up on screen
    bool news;     // the plain lines end before the news columns
  };
  const Template kTemplates[] = {
      {"KELVEXOR.IBM", TemplateText(), true, true},
      {"KELVEXOR.ASC", PlainTemplateText(), false, false},
  };
  for (const Template& t : kTemplates) {
    DosTextReader reader;
    reader.OpenText(t.text);
    std::set<int> bar_columns, yes_columns, news_columns;
    for (int n = 1; !reader.AtEnd(); ++n) {
      const std::string filled = FillReportLine(n, reader.ReadLine());
      const std::string where =
          std::string(t.name) + " line " + std::to_string(n);
      const ScreenLine screen = OnScreen(filled);
      EXPECT_EQ(screen.text.find('\x1b'), std::string::npos)
          << where << ": a broken colour code in " << screen.text;
      EXPECT_LE(screen.text.size(), 79u) << where << ": " << screen.text;
      if (n < 3 || n > 12) continue;
      const LineLayout& l = kLayout[static_cast<std::size_t>(n - 3)];
      // 0 for a byte past the line's end or inside a colour code.
      auto column_of = [&](int byte_column) {
        const auto at = static_cast<std::size_t>(byte_column - 1);
        return at < filled.size() ? screen.column_of_byte[at] : 0;
      };
      auto shown = [&](int byte_column, std::size_t length) {
        const int column = column_of(byte_column);
        if (column == 0) return std::string("(not shown)");
        return screen.text.substr(static_cast<std::size_t>(column - 1), length);
      };
      bar_columns.insert(column_of(l.bar_column));
      EXPECT_EQ(shown(l.bar_column, 10), " -=OFF=-  ") << where;
      if (l.yes_column != 0) {
        yes_columns.insert(column_of(l.yes_column));
        EXPECT_EQ(shown(l.yes_column, 3), "YES") << where;
      }
      if (l.news_column == 0) continue;
      const std::string& news = NewsLines.Get(l.line - 4);
      if (t.news) {
        news_columns.insert(column_of(l.news_column));
        EXPECT_EQ(shown(l.news_column, 40), news) << where;
      } else {
        EXPECT_EQ(screen.text.find("News"), std::string::npos) << where;
      }
    }
    if (t.aligned) {
      EXPECT_EQ(bar_columns.size(), 1u) << t.name << ": bar columns";
      EXPECT_EQ(yes_columns.size(), 1u) << t.name << ": YES columns";
      EXPECT_EQ(news_columns.size(), 1u) << t.name << ": news columns";
    }
  }
}

class WriteReportTest : public testing::Test {
 protected:
  // The night under test, made anew for each test.
  Night night;

  void SetUp() override { ResetRunState(); }
  void TearDown() override { ResetRunState(); }
  void OpenUserLog(const std::string& old_text) {
    WriteFileText("HVSTWUSR.LOG", old_text);
    ASSERT_TRUE(night.UserLog.OpenAppend("HVSTWUSR.LOG").ok());
  }
  ScopedTempDir dir_;
  RecordingConsole console_;
  ScopedRunConsole scoped_console_{&console_};
};

TEST_F(WriteReportTest, AppendsTheFilledTemplateToTheUserLog) {
  OpenUserLog(DosLines({"Old news"}) + "\x1a");
  UtilityConfig.WanderingWormHole = true;
  std::vector<std::string> lines = {"Title", std::string(300, 'T')};
  for (int n = 3; n <= 12; ++n) lines.push_back(std::string(120, '-'));
  lines.push_back("The end");
  // The template's last line has no line end; it is still a line.
  std::string text = DosLines(lines);
  WriteFileText("KELVEXOR.IBM", text.substr(0, text.size() - 2));

  WriteReport(night);
  night.UserLog.Close();
  ASSERT_TRUE(CommitNight(night).ok());

  std::vector<std::string> expected = {"Old news", "Title",
                                       std::string(255, 'T')};
  for (const LineLayout& l : kLayout) {
    std::string line =
        Overwrite(std::string(120, '-'), l.bar_column, " -=OFF=-  ");
    if (l.line == 4) line = Overwrite(line, 74, "YES");
    if (l.news_column != 0) line = Overwrite(line, l.news_column, " ");
    expected.push_back(line);
  }
  expected.push_back("The end");
  EXPECT_EQ(ReadFileText("HVSTWUSR.LOG"), DosLines(expected));
}

TEST_F(WriteReportTest, MissingTemplateIsLoggedAndStopsTheRun) {
  OpenUserLog("");
  EXPECT_EXIT(WriteReport(night), testing::ExitedWithCode(2), "");
  EXPECT_EQ(ReadFileText("VEXOR.ERR"),
            DosLines({"VEXORED ERROR :NO VEXORED.IBM  Found - Please ensure "
                      "it is in this directory..."}));
  EXPECT_EQ(ReadFileText("HVSTWUSR.LOG"), "");
}

}  // namespace
