// The sysop's manual VEXORED.TXT: a text that TYPE | MORE and a DOS editor
// show as it is, and that names what the programs do.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "game_run.h"

namespace e2e {
namespace {

std::vector<std::string> ManualLines() {
  return Lines(ReadFileText(MANUAL_FILE));
}

TEST(Manual, IsPlainAsciiWithCrLfAndAtMost79Columns) {
  const std::string text = ReadFileText(MANUAL_FILE);
  ASSERT_FALSE(text.empty());
  std::size_t line = 1;
  std::size_t column = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r') {
      ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n')
          << "a CR without LF on line " << line;
      continue;
    }
    if (c == '\n') {
      ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "a bare LF on line " << line;
      EXPECT_LE(column, 79u) << "line " << line;
      ++line;
      column = 0;
      continue;
    }
    ASSERT_TRUE(c >= 32 && c <= 126)
        << "character " << int(c) << " on line " << line;
    ++column;
  }
  EXPECT_EQ(column, 0u) << "the last line has no line end";
}

TEST(Manual, StartsWithTheProgramsVersion) {
  ScopedTempDir dir;
  const ProgramRun run = RunProgramIn(dir.path(), VEXORED_BIN, "--version");
  ASSERT_EQ(run.status, 0);
  const std::string version = Lines(run.output).at(0);  // "VEXORED 1.1.0"
  EXPECT_EQ(ManualLines().at(0).rfind(version + " ", 0), 0u)
      << ManualLines().at(0) << " is not of " << version;
}

// Every line of KELVEXOR.CFG is in the manual's table, with its number,
// its name and the sample's value.
TEST(Manual, TableOfTheConfigurationHasEveryLine) {
  const std::vector<std::string> lines = ManualLines();
  for (const ConfigLine& line : ConfigLayout()) {
    bool found = false;
    for (const std::string& text : lines) {
      std::istringstream words(text);
      std::string number;
      std::string kind;
      std::string field;
      std::string sample;
      words >> number >> kind;
      if (kind == "line") words >> kind;  // "line 38"
      words >> field >> sample;
      if (number != std::to_string(line.line)) continue;
      if (line.kind == ConfigKind::kComment) {
        found = found || kind == "comment";
      } else {
        found = found || (field == line.field && sample == line.sample);
      }
    }
    EXPECT_TRUE(found) << "line " << line.line << " " << line.field;
  }
}

}  // namespace
}  // namespace e2e
