/*
 * Checks the configuration reader by building small files in memory, parsing them and comparing
 * the resulting record with an expected one, both printed as text. One complete 37-line sample and
 * its matching record are the base: a case alters the sample's text and makes the corresponding
 * change to the record. The two therefore have to be edited together. Number tokens get a table of
 * their own, and the last two tests run the whole read from the current directory, once with a
 * file and once without.
 */
#include "driver/config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "driver/report.h"
#include "driver/run.h"
#include "helpers/test_util.h"

namespace {

// Every field of the record on its own line, so that a mismatch names it.
std::string Describe(const UtilityConfigRecord& c) {
  std::ostringstream out;
  // The 8-bit fields go through int because a stream prints std::uint8_t as a character: a limit
  // of 10 would appear as a line end. A field left out here is compared by no test in this file
  // that goes through the record.
  out << "LogDirectory=[" << c.LogDirectory << "]\n"
      << "WanderingWormHole=" << c.WanderingWormHole << "\n"
      << "MoveFirstSpecialPort=" << c.MoveFirstSpecialPort << "\n"
      << "MoveOtherSpecialPorts=" << c.MoveOtherSpecialPorts << "\n"
      << "RandomizeColonists=" << c.RandomizeColonists << "\n"
      << "ColonistMin=" << c.ColonistMin << "\n"
      << "ColonistMax=" << c.ColonistMax << "\n"
      << "RandomizeTurns=" << c.RandomizeTurns << "\n"
      << "TurnsMin=" << c.TurnsMin << "\n"
      << "TurnsMax=" << c.TurnsMax << "\n"
      << "RandomizePortRegen=" << c.RandomizePortRegen << "\n"
      << "PortRegenMin=" << c.PortRegenMin << "\n"
      << "PortRegenMax=" << c.PortRegenMax << "\n"
      << "RandomizePhoton=" << c.RandomizePhoton << "\n"
      << "PhotonMin=" << c.PhotonMin << "\n"
      << "PhotonMax=" << c.PhotonMax << "\n"
      << "RandomizeNavHaz=" << c.RandomizeNavHaz << "\n"
      << "NavHazMin=" << c.NavHazMin << "\n"
      << "NavHazMax=" << c.NavHazMax << "\n"
      << "RandomizePlanetDensity=" << c.RandomizePlanetDensity << "\n"
      << "PlanetDensityMin=" << c.PlanetDensityMin << "\n"
      << "PlanetDensityMax=" << c.PlanetDensityMax << "\n"
      << "ShowReportedSetting=" << c.ShowReportedSetting << "\n"
      << "ReportedSettingMin=" << int(c.ReportedSettingMin) << "\n"
      << "ReportedSettingMax=" << int(c.ReportedSettingMax) << "\n"
      << "SpaceLanesChange=" << c.SpaceLanesChange << "\n"
      << "PemaWarps=" << c.PemaWarps << "\n"
      << "RandomizeFerrengi=" << c.RandomizeFerrengi << "\n"
      << "FerrengiMin=" << int(c.FerrengiMin) << "\n"
      << "FerrengiMax=" << int(c.FerrengiMax) << "\n"
      << "RandomizeAliens=" << c.RandomizeAliens << "\n"
      << "AlienMin=" << int(c.AlienMin) << "\n"
      << "AlienMax=" << int(c.AlienMax) << "\n"
      << "AlienAdvance=" << c.AlienAdvance << "\n"
      << "AlienAdvanceCount=" << c.AlienAdvanceCount << "\n";
  return out.str();
}

// A complete file, line 1 first, every value distinct from its neighbours.
std::vector<std::string> SampleLines() {
  return {"Vexored configuration",
          "---------------------",
          "LOGS/",        // 3 LogDirectory
          "1 worm hole",  // 4
          "0",            // 5
          "Y",            // 6
          "1",            // 7 RandomizeColonists
          "10",           // 8
          "20",           // 9
          "1",            // 10 RandomizeTurns
          "100",          // 11
          "200",          // 12
          "1",            // 13 RandomizePortRegen
          "3",            // 14
          "7",            // 15
          "0",            // 16 RandomizePhoton
          "5",            // 17
          "9",            // 18
          "1",            // 19 RandomizeNavHaz
          "1",            // 20
          "4",            // 21
          "1",            // 22 RandomizePlanetDensity
          "2",            // 23
          "6",            // 24
          "1",            // 25 ShowReportedSetting
          "0",            // 26
          "100",          // 27
          "1",            // 28 SpaceLanesChange
          "50",           // 29
          "1",            // 30 RandomizeFerrengi
          "10",           // 31
          "90",           // 32
          "1",            // 33 RandomizeAliens
          "20",           // 34
          "80",           // 35
          "1",            // 36 AlienAdvance
          "15"};          // 37
}

UtilityConfigRecord SampleRecord() {
  UtilityConfigRecord c;
  c.LogDirectory = "LOGS/";
  c.WanderingWormHole = true;
  c.MoveFirstSpecialPort = false;
  c.MoveOtherSpecialPorts = true;
  c.RandomizeColonists = true;
  c.ColonistMin = 10;
  c.ColonistMax = 20;
  c.RandomizeTurns = true;
  c.TurnsMin = 100;
  c.TurnsMax = 200;
  c.RandomizePortRegen = true;
  c.PortRegenMin = 3;
  c.PortRegenMax = 7;
  c.RandomizePhoton = false;
  c.PhotonMin = 5;
  c.PhotonMax = 9;
  c.RandomizeNavHaz = true;
  c.NavHazMin = 1;
  c.NavHazMax = 4;
  c.RandomizePlanetDensity = true;
  c.PlanetDensityMin = 2;
  c.PlanetDensityMax = 6;
  c.ShowReportedSetting = true;
  c.ReportedSettingMin = 0;
  c.ReportedSettingMax = 100;
  c.SpaceLanesChange = true;
  c.PemaWarps = 50;
  c.RandomizeFerrengi = true;
  c.FerrengiMin = 10;
  c.FerrengiMax = 90;
  c.RandomizeAliens = true;
  c.AlienMin = 20;
  c.AlienMax = 80;
  c.AlienAdvance = true;
  c.AlienAdvanceCount = 15;
  return c;
}

// The sample with line `n` (from 1) replaced.
std::vector<std::string> WithLine(int n, const std::string& text) {
  std::vector<std::string> lines = SampleLines();
  // Takes n from 1 to 37; the index is not checked. Replacing a line keeps the line count, so
  // every other value stays in its place.
  lines[static_cast<std::size_t>(n - 1)] = text;
  return lines;
}

// The sample with `inserted` put before line `n`.
std::vector<std::string> WithInsertedBefore(int n,
                                            std::vector<std::string> inserted) {
  std::vector<std::string> lines = SampleLines();
  // Lines from n on move down by the number inserted. With n = 38 the position is the end of the
  // sample, so the new lines follow the last value.
  lines.insert(lines.begin() + (n - 1), inserted.begin(), inserted.end());
  return lines;
}

// Every value from line 14 on, as a failed read of line 14 leaves them.
void ClearFromNumberLine14(UtilityConfigRecord& c) {
  c.PortRegenMin = c.PortRegenMax = 0;
  c.RandomizePhoton = false;
  c.PhotonMin = c.PhotonMax = 0;
  c.RandomizeNavHaz = false;
  c.NavHazMin = c.NavHazMax = 0;
  c.RandomizePlanetDensity = false;
  c.PlanetDensityMin = c.PlanetDensityMax = 0;
  c.ShowReportedSetting = false;
  c.ReportedSettingMin = c.ReportedSettingMax = 0;
  c.SpaceLanesChange = false;
  c.PemaWarps = 0;
  c.RandomizeFerrengi = false;
  c.FerrengiMin = c.FerrengiMax = 0;
  c.RandomizeAliens = false;
  c.AlienMin = c.AlienMax = 0;
  c.AlienAdvance = false;
  c.AlienAdvanceCount = 0;
}

// One file text and the change that it should make to the expected record. An empty `expect` says
// that the text parses to exactly the starting record.
struct ConfigCase {
  std::string name;
  std::string text;
  // Turns the sample's record into the expected one.
  std::function<void(UtilityConfigRecord&)> expect;
  // For texts not built from the sample. With "a", "b", "", "", "X/", "0" the second empty line is
  // taken as the directory, so "X/" falls to the first switch and turns it on, "0" turns the next
  // one off, and the rest keeps its defaults.
  bool from_empty = false;  // expect from a default record, not the sample
};

std::vector<ConfigCase> ConfigCases() {
  using R = UtilityConfigRecord;
  // 45 characters over the limit of 255. The case's lambda captures it by copy because `expect`
  // runs after this function has returned.
  const std::string long_dir(300, 'D');
  return {
      {"complete file", DosLines(SampleLines()), [](R&) {}},
      {"bare LF line ends",
       [] {
         // Joined by hand instead of with DosLines, so that each line ends in LF alone.
         std::string t;
         for (const auto& l : SampleLines()) t += l + "\n";
         return t;
       }(),
       [](R&) {}},
      {"empty line 3 reads line 4", DosLines(WithInsertedBefore(3, {""})),
       [](R&) {}},
      {"two empty lines at 3 give an empty directory",
       DosLines({"a", "b", "", "", "X/", "0"}),
       [](R& c) { c.WanderingWormHole = true; }, true},
      {"switch N is on", DosLines(WithLine(5, "N")),
       [](R& c) { c.MoveFirstSpecialPort = true; }},
      {"switch 0 with a comment is off",
       DosLines(WithLine(4, "0 no worm hole")),
       [](R& c) { c.WanderingWormHole = false; }},
      {"empty switch line is off", DosLines(WithLine(7, "")),
       [](R& c) { c.RandomizeColonists = false; }},
      {"blank, 25 and a comment", DosLines(WithLine(8, " 25 colonists min")),
       [](R& c) { c.ColonistMin = 25; }},
      {"tab before a number", DosLines(WithLine(8, "\t\t-7\tlow")),
       [](R& c) { c.ColonistMin = -7; }},
      {"hexadecimal $1F", DosLines(WithLine(9, "$1F")),
       [](R& c) { c.ColonistMax = 31; }},
      {"signed hexadecimal -$10", DosLines(WithLine(11, "-$10")),
       [](R& c) { c.TurnsMin = -16; }},
      {"16-bit field keeps its low 16 bits", DosLines(WithLine(29, "40000")),
       [](R& c) { c.PemaWarps = -25536; }},
      {"$FFFFFFFF is -1", DosLines(WithLine(12, "$FFFFFFFF")),
       [](R& c) { c.TurnsMax = -1; }},
      {"300 in an 8-bit field", DosLines(WithLine(31, "300")),
       [](R& c) { c.FerrengiMin = 44; }},
      {"-1 in an 8-bit field", DosLines(WithLine(34, "-1")),
       [](R& c) { c.AlienMin = 255; }},
      {"12abc zeroes every later value", DosLines(WithLine(14, "12abc")),
       ClearFromNumberLine14},
      {"sign without digits fails", DosLines(WithLine(14, "-")),
       ClearFromNumberLine14},
      {"number above 32 bits fails", DosLines(WithLine(14, "2147483648")),
       ClearFromNumberLine14},
      {"empty lines before a number",
       DosLines(WithInsertedBefore(8, {"", " \t "})), [](R&) {}},
      {"36-line file",
       [] {
         std::vector<std::string> lines = SampleLines();
         // Drops the line of AlienAdvanceCount. Reaching the end of the file before a token gives
         // 0 without the failed state.
         lines.pop_back();
         return DosLines(lines);
       }(),
       [](R& c) { c.AlienAdvanceCount = 0; }},
      {"last number without a line end",
       [] {
         std::string t = DosLines(SampleLines());
         // Cuts the two characters of the last line end, so the token 15 is ended by the end of
         // the text and not by a separator.
         return t.substr(0, t.size() - 2);
       }(),
       [](R&) {}},
      {"character 26 ends the file",
       DosLines(WithInsertedBefore(37, {std::string(1, '\x1a')})),
       [](R& c) { c.AlienAdvanceCount = 0; }},
      {"lines after 37 are not read",
       DosLines(WithInsertedBefore(38, {"99", "junk"})), [](R&) {}},
      {"line over 255 characters", DosLines(WithLine(3, long_dir)),
       [long_dir](R& c) { c.LogDirectory = long_dir.substr(0, 255); }},
      {"empty file", "", [](R&) {}, true},
  };
}

TEST(ParseUtilityConfig, ReadsEveryLineKindByItsRule) {
  for (const ConfigCase& test : ConfigCases()) {
    // A fresh record for each case, since `expect` changes it in place.
    UtilityConfigRecord expected =
        test.from_empty ? UtilityConfigRecord{} : SampleRecord();
    test.expect(expected);
    DosTextReader reader;
    reader.OpenText(test.text);
    // EXPECT lets the loop go on after a mismatch, so one run shows every failing case; the
    // streamed name tells which one it was.
    EXPECT_EQ(Describe(ParseUtilityConfig(reader)), Describe(expected))
        << "case: " << test.name;
  }
}

TEST(ParseConfigNumber, AcceptsSignedDecimalAndHexadecimalTokens) {
  struct Case {
    const char* token;
    bool ok;
    std::int32_t value;
  };
  // The sign comes before the '$', and it decides the decimal limit: 2147483648 fails, yet
  // -2147483648 passes. The limit is tested after each digit, so the twenty nines are refused at
  // the tenth digit, long before the 64-bit sum could wrap around. $FFFFFFFF becomes 4294967295 -
  // 4294967296 = -1.
  static const Case kCases[] = {
      {"0", true, 0},
      {"25", true, 25},
      {"+7", true, 7},
      {"-1", true, -1},
      {"$1F", true, 31},
      {"$ff", true, 255},
      {"-$10", true, -16},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"$FFFFFFFF", true, -1},
      {"$80000000", true, INT32_MIN},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"$100000000", false, 0},
      {"12abc", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"", false, 0},
      {"1-2", false, 0},
      {"0x1F", false, 0},
      {"$G", false, 0},
      {"--1", false, 0},
  };
  for (const Case& c : kCases) {
    // A value that no case expects, so a refused token passes only if the parser really writes 0.
    std::int32_t value = 12345;
    EXPECT_EQ(ParseConfigNumber(c.token, &value), c.ok) << "token: " << c.token;
    EXPECT_EQ(value, c.value) << "token: " << c.token;
  }
}

TEST(ReadUtilityConfig, FillsTheRunRecordAndBlanksTheNews) {
  // UtilityConfig and NewsLines are shared by the whole process, so what an earlier test left in
  // them could otherwise decide this one.
  ResetRunState();
  ScopedTempDir dir;
  // File names are matched without regard to case.
  WriteFileText("kelvexor.cfg", DosLines(SampleLines()));
  // Without old text in a slot, the loop below could pass on news lines that were blank before the
  // read.
  NewsLines.Set(3, "old news");
  ReadUtilityConfig();
  EXPECT_EQ(Describe(UtilityConfig), Describe(SampleRecord()));
  for (int slot = 1; slot <= 8; ++slot) {
    EXPECT_EQ(NewsLines.Get(slot), " ") << "slot " << slot;
  }
}

// StopRun ends the process, so EXPECT_EXIT runs the call in a child process and checks its exit
// status there.
TEST(ReadUtilityConfigDeathTest, MissingFileIsAnOrderlyStop) {
  ResetRunState();
  ScopedTempDir dir;
  // EXPECT_EXIT matches its pattern against standard error only, so the console's text has to go
  // there.
  StderrConsole console;
  ScopedRunConsole scoped(&console);
  // The pattern is anchored at both ends: the message must be the only output. The longer text
  // with the path searched goes to the error log, not to the console.
  EXPECT_EXIT(ReadUtilityConfig(), testing::ExitedWithCode(0),
              "^Cannot find Config file!\n$");
}

}  // namespace
