// Tests of the run's start-up: the configuration read, the file checks
// and the error log.
#include "driver/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "driver/run.h"
#include "platform/dos_text.h"
#include "run/config.h"
#include "run/logs.h"
#include "run/news.h"
#include "support/test_util.h"

namespace fs = std::filesystem;

namespace {

class LogsTest : public testing::Test {
 protected:
  void SetUp() override { ResetRunState(); }
  void TearDown() override { ResetRunState(); }
  ScopedTempDir dir_;
  ScriptedRandom random_;
  ScopedRunRandom scoped_random_{&random_};
};

TEST_F(LogsTest, FileExistsOnlyForFilesOpenForReadingAndWriting) {
  WriteFileText("HVSTW.CFG", "x");
  WriteFileText("hvstwsec.d8a", "x");
  fs::create_directory("LOGS");
  struct Case {
    const char* name;
    bool exists;
  };
  static const Case kCases[] = {
      {"HVSTW.CFG", true},
      {"HVSTWSEC.D8A", true},  // matched without regard to case
      {"KELVEXOR.IBM", false},
      {"LOGS", false},
      {"NOWHERE/HVSTW.CFG", false},
  };
  for (const Case& c : kCases) {
    random_.seeds.clear();
    EXPECT_EQ(FileExists(c.name), c.exists) << c.name;
    // Every call seeds the run's generator anew.
    EXPECT_EQ(random_.seeds.size(), 1u) << c.name;
  }
}

TEST_F(LogsTest, ReadOnlyFileCountsAsMissing) {
  WriteFileText("HVSTWSEC.D8A", "x");
  fs::permissions("HVSTWSEC.D8A", fs::perms::owner_read |
                                      fs::perms::group_read |
                                      fs::perms::others_read);
  if (std::FILE* f = std::fopen("HVSTWSEC.D8A", "r+b")) {
    std::fclose(f);
    GTEST_SKIP() << "this user may write read-only files (see "
                    "LogsPosix.ReadOnlyFileCountsAsMissingForAnyUser)";
  }
  EXPECT_FALSE(FileExists("HVSTWSEC.D8A"));
}

TEST_F(LogsTest, RequireFileNamesAFoundFile) {
  RecordingConsole console;
  ScopedRunConsole scoped(&console);
  CreateErrorLog();
  WriteFileText("HVSTW.CFG", "x");
  RequireFile("HVSTW.CFG");
  EXPECT_EQ(console.text, "FOUND : HVSTW.CFG\n");
  EXPECT_EQ(ReadFileText("VEXOR.ERR"), "");
}

TEST_F(LogsTest, RequireFileStopsInOrderForAMissingFile) {
  StderrConsole console;
  ScopedRunConsole scoped(&console);
  WriteFileText("VEXOR.ERR", "last run's error\r\n");
  CreateErrorLog();
  EXPECT_EXIT(RequireFile("HVSTW.CFG"), testing::ExitedWithCode(0),
              "^DID NOT FIND :HVSTW.CFG\n$");
  EXPECT_EQ(ReadFileText("VEXOR.ERR"),
            "VEXORED.EXE DID NOT FIND :HVSTW.CFG\r\n");
}

TEST_F(LogsTest, LogErrorAppendsOneLineEach) {
  CreateErrorLog();
  LogError("first");
  LogError("second");
  EXPECT_EQ(ReadFileText("VEXOR.ERR"),
            "VEXORED ERROR :first\r\nVEXORED ERROR :second\r\n");
}

TEST(ReadUtilityConfig, FillsTheRunRecordAndBlanksTheNews) {
  ResetRunState();
  ScopedTempDir dir;
  // File names are matched without regard to case.
  const std::string text = ConfigFileText(
      [](const ConfigLine& line) { return line.line % 2 == 0; });
  WriteFileText("kelvexor.cfg", text);
  std::filesystem::create_directory("LOGS");
  NewsLines.Set(3, "old news");
  ReadUtilityConfig();
  DosTextReader reader;
  reader.OpenText(text);
  const UtilityConfigRecord expected = ParseUtilityConfig(reader);
  for (const ConfigLine& line : ConfigLayout()) {
    EXPECT_EQ(ConfigValueText(UtilityConfig, line),
              ConfigValueText(expected, line))
        << line.line;
  }
  for (int slot = 1; slot <= 8; ++slot) {
    EXPECT_EQ(NewsLines.Get(slot), " ") << "slot " << slot;
  }
  ResetRunState();
}

TEST(ReadUtilityConfigDeathTest, MissingFileIsAnOrderlyStop) {
  ResetRunState();
  ScopedTempDir dir;
  StderrConsole console;
  ScopedRunConsole scoped(&console);
  // A long path goes on a line of its own, as every message longer than
  // the screen is cut (a temporary folder under wine is one).
  EXPECT_EXIT(
      ReadUtilityConfig(), testing::ExitedWithCode(0),
      "^Cannot find Config file!\nVEXORED: looked for\\s+.*KELVEXOR.CFG\n$");
  // VEXOR.ERR cuts the path too; the blanks of the joined lines aside, it
  // names the file.
  std::vector<std::string> faults;
  std::string logged = JoinErrorLogLines(ReadFileText("VEXOR.ERR"), &faults);
  EXPECT_TRUE(faults.empty()) << ReadFileText("VEXOR.ERR");
  logged.erase(std::remove(logged.begin(), logged.end(), ' '), logged.end());
  EXPECT_NE(logged.find("KELVEXOR.CFG)"), std::string::npos) << logged;
}

}  // namespace
