/*
 * Checks how configuration text becomes a record, where each value was read from, and the number
 * and layout helpers underneath. Most parser cases change a line of one valid 38-line sample and
 * make the matching change to a record filled through the layout table, so a stray effect on
 * another field shows up too. The record builder and the printed comparison both walk
 * ConfigLayout(), so they depend on the order and the member pointers that the layout test checks.
 * Every parse gets its own reader, opened on text in memory.
 */
#include "run/config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_util.h"

namespace {

// Every field of the record on its own line, so that a mismatch names it.
std::string Describe(const UtilityConfigRecord& c) {
  std::ostringstream out;
  for (const ConfigLine& line : ConfigLayout()) {
    // A comment line is tied to no member of the record, so it has no value to print.
    if (line.kind == ConfigKind::kComment) continue;
    out << line.field << "=[" << ConfigValueText(c, line) << "]\n";
  }
  return out.str();
}

// A complete file, line 1 first, every value distinct from its neighbours.
std::vector<std::string> SampleLines() {
  return {"Vexored configuration", "---------------------", "LOGS/",
          "1 worm hole", "0", "Y", "1", "10", "20", "1", "100", "200", "1",
          "3", "7", "0", "5", "9", "1", "1", "4", "1", "2", "6", "1", "0",
          "100", "1", "50", "1", "10", "90", "1", "20", "80", "1", "15", "1 keep it whole"};
}

// The record of SampleLines, each line's plain value put in its field.
UtilityConfigRecord SampleRecord() {
  const std::vector<std::string> lines = SampleLines();
  UtilityConfigRecord c;
  for (const ConfigLine& line : ConfigLayout()) {
    const std::string& value = lines[std::size_t(line.line - 1)];
    switch (line.kind) {
      case ConfigKind::kComment:
        break;
      case ConfigKind::kText:
        c.*line.text = value;
        break;
      case ConfigKind::kSwitch:
        // Any first character but '0' means on, so "Y" and "N" both do. This works only for values
        // that are not empty: the parser takes an empty switch line as off, which this test of the
        // first character would not give.
        c.*line.flag = value[0] != '0';
        break;
      case ConfigKind::kWordSwitch:
        // On only when the first word is exactly 1: "1 keep it whole" passes, "11 keep it whole"
        // does not. Searching backwards from position 0 looks at the front of the text alone.
        c.*line.flag = value.rfind("1 ", 0) == 0 || value == "1";
        break;
      case ConfigKind::kNumber16:
        // std::stoi throws on text that is not a number, so the sample must keep plain numerals on
        // its number lines.
        c.*line.number16 = std::int16_t(std::stoi(value));
        break;
      case ConfigKind::kNumber8:
        c.*line.number8 = std::uint8_t(std::stoi(value));
        break;
    }
  }
  return c;
}

// The sample with line `n` (from 1) replaced.
std::vector<std::string> WithLine(int n, const std::string& text) {
  std::vector<std::string> lines = SampleLines();
  // `n` is not checked: it must lie between 1 and 38.
  lines[static_cast<std::size_t>(n - 1)] = text;
  return lines;
}

// The sample with `inserted` put before line `n`.
std::vector<std::string> WithInsertedBefore(int n,
                                            std::vector<std::string> inserted) {
  std::vector<std::string> lines = SampleLines();
  lines.insert(lines.begin() + (n - 1), inserted.begin(), inserted.end());
  return lines;
}

// Every value from line 14 on, as a failed read of line 14 leaves them.
void ClearFromNumberLine14(UtilityConfigRecord& c) {
  // The values come from a default record and not from literal zeros, so the expectation follows
  // the record's own defaults.
  const UtilityConfigRecord empty;
  for (const ConfigLine& line : ConfigLayout()) {
    if (line.line < 14) continue;
    // At most one of these pointers is set on a layout line, so the null tests pick out the member
    // to reset.
    if (line.flag != nullptr) c.*line.flag = empty.*line.flag;
    if (line.number16 != nullptr) c.*line.number16 = empty.*line.number16;
    if (line.number8 != nullptr) c.*line.number8 = empty.*line.number8;
  }
}

// One input text and the edit that turns the starting record into the expected one. A case
// therefore states only what differs, and the comparison still covers the whole record.
struct ConfigCase {
  std::string name;
  std::string text;
  // Turns the sample's record into the expected one.
  std::function<void(UtilityConfigRecord&)> expect;
  bool from_empty = false;  // expect from a default record, not the sample
};

std::vector<ConfigCase> ConfigCases() {
  using R = UtilityConfigRecord;
  // Longer than the 255 characters kept of a line, so the last 45 must be lost. The lambda that
  // uses it captures a copy, because the returned cases outlive this local.
  const std::string long_dir(300, 'D');
  return {
      {"complete file", DosLines(SampleLines()), [](R&) {}},
      {"bare LF line ends",
       [] {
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
         lines.resize(36);
         return DosLines(lines);
       }(),
       [](R& c) {
         c.AlienAdvanceCount = 0;
         c.KeepUniverseWhole = false;
       }},
      {"37-line file leaves line 38 off",
       [] {
         std::vector<std::string> lines = SampleLines();
         lines.resize(37);
         return DosLines(lines);
       }(),
       [](R& c) { c.KeepUniverseWhole = false; }},
      {"last line without a line end",
       [] {
         std::string t = DosLines(SampleLines());
         return t.substr(0, t.size() - 2);
       }(),
       [](R&) {}},
      {"character 26 ends the file",
       DosLines(WithInsertedBefore(37, {std::string(1, '\x1a')})),
       [](R& c) {
         c.AlienAdvanceCount = 0;
         c.KeepUniverseWhole = false;
       }},
      {"lines after 38 are not read",
       DosLines(WithInsertedBefore(39, {"99", "junk"})), [](R&) {}},
      {"line 38: blanks before the 1", DosLines(WithLine(38, " \t1\tnote")),
       [](R&) {}},
      {"line 38: only the word 1 is on",
       DosLines(WithLine(38, "11 keep it whole")),
       [](R& c) { c.KeepUniverseWhole = false; }},
      {"line 38: 1x is off", DosLines(WithLine(38, "1x")),
       [](R& c) { c.KeepUniverseWhole = false; }},
      {"line 38: Y is off", DosLines(WithLine(38, "Y")),
       [](R& c) { c.KeepUniverseWhole = false; }},
      {"line 38: a note is off", DosLines(WithLine(38, "notes of the sysop")),
       [](R& c) { c.KeepUniverseWhole = false; }},
      {"line 38: empty is off", DosLines(WithLine(38, "")),
       [](R& c) { c.KeepUniverseWhole = false; }},
      {"line over 255 characters", DosLines(WithLine(3, long_dir)),
       [long_dir](R& c) { c.LogDirectory = long_dir.substr(0, 255); }},
      {"empty file", "", [](R&) {}, true},
  };
}

TEST(ParseUtilityConfig, ReadsEveryLineKindByItsRule) {
  for (const ConfigCase& test : ConfigCases()) {
    // The case's edit runs on this fresh copy, so no case sees the changes of another.
    UtilityConfigRecord expected =
        test.from_empty ? UtilityConfigRecord{} : SampleRecord();
    test.expect(expected);
    DosTextReader reader;
    reader.OpenText(test.text);
    EXPECT_EQ(Describe(ParseUtilityConfig(reader)), Describe(expected))
        << "case: " << test.name;
  }
}

// Where each value came from, as a sysop checking the file is told: the
// file's line, the text read and whether a number was malformed.
TEST(ParseUtilityConfig, TellsWhereEachValueCameFrom) {
  // `layout_line` is the line's number in the layout and `file_line` the place its value was
  // really read from, 0 when nothing was read. A null `text` leaves the text unchecked.
  struct Expect {
    int layout_line;
    int file_line;
    const char* text;
    bool malformed;
  };
  struct Case {
    const char* name;
    std::string text;
    bool line_3_empty;
    std::vector<Expect> expect;
  };
  const std::vector<Case> kCases = {
      {"the sample", DosLines(SampleLines()), false,
       {{3, 3, "LOGS/", false}, {8, 8, nullptr, false}, {37, 37, nullptr, false}}},
      {"empty line 3 moves every later line",
       DosLines(WithInsertedBefore(3, {""})), true,
       {{3, 4, "LOGS/", false}, {4, 5, nullptr, false}, {37, 38, nullptr, false}}},
      {"blank lines before a number", DosLines(WithInsertedBefore(8, {"", " "})),
       false, {{7, 7, nullptr, false}, {8, 10, nullptr, false}, {9, 11, nullptr, false}}},
      {"bare LF and CR count as line ends", "a\nb\rLOGS/\n1\n0\r\n", false,
       {{3, 3, "LOGS/", false}, {4, 4, "1", false}, {5, 5, "0", false},
        {6, 0, "", false}}},
      {"a malformed number and what follows it",
       DosLines(WithLine(14, "12abc")), false,
       {{14, 14, "12abc", true}, {15, 0, "", false}, {16, 0, "", false}}},
      {"past the end of the file", "a\r\nb\r\nLOGS/\r\n", false,
       {{4, 0, "", false}, {8, 0, "", false}}},
  };
  for (const Case& c : kCases) {
    DosTextReader reader;
    reader.OpenText(c.text);
    ConfigReading reading;
    (void)ParseUtilityConfig(reader, &reading);
    // The lookups below index by layout line, so there must be one entry per layout line, even
    // where nothing was read; going on without them could index out of range.
    ASSERT_EQ(reading.reads.size(), ConfigLayout().size()) << c.name;
    EXPECT_EQ(reading.log_directory_line_empty, c.line_3_empty) << c.name;
    for (const Expect& e : c.expect) {
      const ConfigRead& read =
          reading.reads[static_cast<std::size_t>(e.layout_line - 1)];
      EXPECT_EQ(read.line->line, e.layout_line) << c.name;
      EXPECT_EQ(read.file_line, e.file_line)
          << c.name << ", line " << e.layout_line;
      if (e.text != nullptr) {
        EXPECT_EQ(read.text, e.text) << c.name << ", line " << e.layout_line;
      }
      EXPECT_EQ(read.malformed, e.malformed)
          << c.name << ", line " << e.layout_line;
    }
  }
}

TEST(ParseConfigNumber, AcceptsSignedDecimalAndHexadecimalTokens) {
  struct Case {
    const char* token;
    bool ok;
    std::int32_t value;
  };
  // Hexadecimal digits fill the 32 bits as a pattern, so $80000000 is INT32_MIN and $FFFFFFFF is
  // -1, while $100000000 needs a 33rd bit and fails. Decimal must fit the signed range. The whole
  // token has to match: "12abc" is not read as 12.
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
    // No case expects 12345, so a failure that left the output untouched would be caught: a
    // refused token must set it to 0.
    std::int32_t value = 12345;
    EXPECT_EQ(ParseConfigNumber(c.token, &value), c.ok) << "token: " << c.token;
    EXPECT_EQ(value, c.value) << "token: " << c.token;
  }
}

TEST(ConfigLayout, NamesEveryLineOnceInOrder) {
  const std::vector<ConfigLine>& layout = ConfigLayout();
  ASSERT_EQ(layout.size(), 38u);
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const ConfigLine& line = layout[i];
    EXPECT_EQ(line.line, int(i) + 1);
    // Each comparison adds 0 or 1. A line with a value has exactly one member pointer and a
    // comment line none, which the code that walks the layout relies on to find the field.
    const int members = (line.text != nullptr) + (line.flag != nullptr) +
                        (line.number16 != nullptr) + (line.number8 != nullptr);
    EXPECT_EQ(members, line.kind == ConfigKind::kComment ? 0 : 1) << line.line;
    // Switches must carry a tag, and the other kinds must have an empty one.
    EXPECT_EQ(std::string(line.tag).empty(), !IsSwitch(line.kind))
        << line.line;
  }
}

TEST(ConfigLayout, SampleFileReadsAsItsValues) {
  const std::string text =
      ConfigFileText([](const ConfigLine& line) { return line.line != 5; });
  DosTextReader reader;
  reader.OpenText(text);
  const UtilityConfigRecord config = ParseUtilityConfig(reader);
  for (const ConfigLine& line : ConfigLayout()) {
    if (line.kind == ConfigKind::kComment) continue;
    // The other kinds are compared with the layout's own sample text, not with SampleLines().
    const std::string expected =
        IsSwitch(line.kind) ? (line.line != 5 ? "on" : "off")
                                         : std::string(line.sample);
    EXPECT_EQ(ConfigValueText(config, line), expected) << line.field;
  }
}

}  // namespace
