// Tests of the run's start-up: the configuration read, the file checks
// and the error log.
#include "driver/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/run.h"
#include "gamedata/night_state.h"
#include "platform/dos_text.h"
#include "run/config.h"
#include "run/logs.h"
#include "run/news.h"
#include "run/run_state.h"
#include "support/test_util.h"

namespace fs = std::filesystem;

namespace {

// Each test starts and ends with the run's global state reset and works in a temporary folder of
// its own, with a scripted generator standing in for the run's. The seeds it records let a test
// count how often the code seeded.
class LogsTest : public testing::Test {
 protected:
  // The night under test, made anew for each test.
  Night night;

  void SetUp() override { ResetRunState(); }
  void TearDown() override { ResetRunState(); }
  ScopedTempDir dir_;
  ScriptedRandom random_;
  // Declared after random_, whose address it takes: members are destroyed in reverse order, so the
  // override ends while the generator still exists.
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
  // LOGS is there but is a folder, and NOWHERE/HVSTW.CFG names a file that exists one level up:
  // neither the bare presence of a name nor a match on its last part is enough.
  static const Case kCases[] = {
      {"HVSTW.CFG", true},
      {"HVSTWSEC.D8A", true},  // matched without regard to case
      {"KELVEXOR.IBM", false},
      {"LOGS", false},
      {"NOWHERE/HVSTW.CFG", false},
  };
  for (const Case& c : kCases) {
    // Emptied for each case, so that the count of 1 below belongs to this call alone, for missing
    // names as well as found ones.
    random_.seeds.clear();
    EXPECT_EQ(FileExists(night, c.name), c.exists) << c.name;
    // Every call seeds the run's generator anew.
    EXPECT_EQ(random_.seeds.size(), 1u) << c.name;
  }
}

TEST_F(LogsTest, ReadOnlyFileCountsAsMissing) {
  WriteFileText("HVSTWSEC.D8A", "x");
  fs::permissions("HVSTWSEC.D8A", fs::perms::owner_read |
                                      fs::perms::group_read |
                                      fs::perms::others_read);
  // "r+b" asks for writing without truncating. Where it succeeds, the permission bits do not bind
  // this user, and the expectation below could not hold.
  if (std::FILE* f = std::fopen("HVSTWSEC.D8A", "r+b")) {
    std::fclose(f);
    GTEST_SKIP() << "this user may write read-only files (see "
                    "LogsPosix.ReadOnlyFileCountsAsMissingForAnyUser)";
  }
  EXPECT_FALSE(FileExists(night, "HVSTWSEC.D8A"));
}

TEST_F(LogsTest, RequireFileNamesAFoundFile) {
  RecordingConsole console;
  ScopedRunConsole scoped(&console);
  // Made before the check, so that the empty text expected at the end shows that a found file is
  // told to the console alone.
  CreateErrorLog(night);
  WriteFileText("HVSTW.CFG", "x");
  RequireFile(night, "HVSTW.CFG");
  EXPECT_EQ(console.text, "FOUND : HVSTW.CFG\n");
  EXPECT_EQ(ReadFileText("VEXOR.ERR"), "");
}

TEST_F(LogsTest, RequireFileStopsInOrderForAMissingFile) {
  StderrConsole console;
  ScopedRunConsole scoped(&console);
  // A line left from an earlier run: the exact match at the end holds only if CreateErrorLog drops
  // it.
  WriteFileText("VEXOR.ERR", "last run's error\r\n");
  CreateErrorLog(night);
  // The stop ends a child process, and the pattern is matched against that child's stderr, hence
  // the StderrConsole. The file that the child wrote stays in the folder for the parent to read.
  EXPECT_EXIT(RequireFile(night, "HVSTW.CFG"), testing::ExitedWithCode(0),
              "^DID NOT FIND :HVSTW.CFG\n$");
  EXPECT_EQ(ReadFileText("VEXOR.ERR"),
            "VEXORED.EXE DID NOT FIND :HVSTW.CFG\r\n");
}

TEST_F(LogsTest, LogErrorAppendsOneLineEach) {
  CreateErrorLog(night);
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
  // A stale line in one slot, so that the blanking can be seen to happen.
  NewsLines.Set(3, "old news");
  Night night;
  ReadUtilityConfig(night);
  // The expected record comes from the same parser, fed the text directly. The test thus checks
  // that the file is found and its values reach the global record; a fault in the parser itself
  // would show on both sides and pass.
  DosTextReader reader;
  reader.OpenText(text);
  const UtilityConfigRecord expected = ParseUtilityConfig(reader);
  for (const ConfigLine& line : ConfigLayout()) {
    EXPECT_EQ(ConfigValueText(UtilityConfig, line),
              ConfigValueText(expected, line))
        << line.line;
  }
  // Slots count from 1, and a blank one holds a single space, not an empty string.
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
  Night night;
  // A long path goes on a line of its own, as every message longer than
  // the screen is cut (a temporary folder under wine is one).
  EXPECT_EXIT(
      ReadUtilityConfig(night), testing::ExitedWithCode(0),
      "^Cannot find Config file!\nVEXORED: looked for\\s+.*KELVEXOR.CFG\n$");
  // VEXOR.ERR cuts the path too; the blanks of the joined lines aside, it
  // names the file.
  std::vector<std::string> faults;
  // The test makes no error log itself, so what is read here was written by the child on its way
  // to the stop.
  std::string logged = JoinErrorLogLines(ReadFileText("VEXOR.ERR"), &faults);
  EXPECT_TRUE(faults.empty()) << ReadFileText("VEXOR.ERR");
  logged.erase(std::remove(logged.begin(), logged.end(), ' '), logged.end());
  EXPECT_NE(logged.find("KELVEXOR.CFG)"), std::string::npos) << logged;
}

// A small game as a night finds it: the settings, the worm hole's state,
// the sector and port files and the three logs in LOGS/.
class GameDigestTest : public testing::Test {
 protected:
  // The night under test, made anew for each test.
  Night night;

  // Also called in the middle of a test to undo a change: it rewrites every file that the cases
  // below touch, removed ones included. The sizes matter to those cases: 20 sector records of 91
  // bytes, four port pages of 512.
  void SetUp() override {
    ResetRunState();
    fs::create_directory("LOGS");
    UtilityConfig.LogDirectory = "LOGS/";
    WriteFileBytes("HVSTW.CFG", std::vector<std::uint8_t>(153, 7));
    WriteFileBytes("KELVEXOR.DAT", std::vector<std::uint8_t>(44, 3));
    WriteFileBytes("HVSTWSEC.D8A", std::vector<std::uint8_t>(91 * 20, 0));
    WriteFileBytes("HVSTWPOR.DAT", std::vector<std::uint8_t>(2048, 0));
    WriteFileText("LOGS/HVSTW.LOG", "NEW SYSOP LOG FILE\r\n");
    WriteFileText("LOGS/HVSTWUSR.LOG", "a player's line\r\n");
    WriteFileText("LOGS/VEXORED.LOG", "a night\r\n");
  }
  void TearDown() override { ResetRunState(); }

  // Flips the lowest bit, so the byte is sure to differ while the file keeps its length: a 7
  // becomes 6, a 3 becomes 2. `at` must lie inside the file; it is not checked.
  static void ChangeByte(const char* name, std::size_t at) {
    std::vector<std::uint8_t> bytes = ReadFileBytes(name);
    bytes[at] ^= 1;
    WriteFileBytes(name, bytes);
  }
  static void Append(const char* name, const std::string& text) {
    WriteFileText(name, ReadFileText(name) + text);
  }

  ScopedTempDir dir_;
};

TEST_F(GameDigestTest, AChangedGameGivesAnotherDigest) {
  struct Case {
    const char* name;
    void (*change)();
  };
  // The sector and port files hold only zeros and grow by zeros, so their length has to count. A
  // missing file and an empty one are separate cases, and the same "x" line goes to two logs, so
  // which file changed has to count too.
  static const Case kCases[] = {
      {"a byte of HVSTW.CFG", [] { ChangeByte("HVSTW.CFG", 100); }},
      {"the last byte of the worm hole's state",
       [] { ChangeByte("KELVEXOR.DAT", 43); }},
      {"no worm hole's state yet", [] { fs::remove("KELVEXOR.DAT"); }},
      {"an empty worm hole's state",
       [] { WriteFileBytes("KELVEXOR.DAT", {}); }},
      {"a sector file one record longer",
       [] { Append("HVSTWSEC.D8A", std::string(91, '\0')); }},
      {"a port file grown by a page",
       [] { Append("HVSTWPOR.DAT", std::string(512, '\0')); }},
      {"a play of the game in the sysop log",
       [] { Append("LOGS/HVSTW.LOG", "x\r\n"); }},
      {"a player's message in the user log",
       [] { Append("LOGS/HVSTWUSR.LOG", "x\r\n"); }},
      {"a night more in the history", [] { Append("LOGS/VEXORED.LOG", "x"); }},
      {"no user log", [] { fs::remove("LOGS/HVSTWUSR.LOG"); }},
      {"an empty user log", [] { WriteFileText("LOGS/HVSTWUSR.LOG", ""); }},
  };
  const std::uint64_t before = GameDigest();
  EXPECT_EQ(GameDigest(), before) << "the same files give the same digest";
  // Starts with the unchanged game's digest and gains one per case, so the 11 cases and the
  // baseline must give 12 different values.
  std::vector<std::uint64_t> seen = {before};
  for (const Case& c : kCases) {
    // Puts the whole game back first, so that each digest reflects one change and not the sum of
    // those before it.
    SetUp();
    c.change();
    const std::uint64_t after = GameDigest();
    EXPECT_NE(after, before) << c.name;
    for (const std::uint64_t other : seen) {
      EXPECT_NE(after, other) << c.name << ": same digest as another case";
    }
    seen.push_back(after);
  }
}

TEST_F(GameDigestTest, NamesAreMatchedWithoutRegardToCase) {
  const std::uint64_t before = GameDigest();
  fs::rename("HVSTW.CFG", "hvstw.cfg");
  fs::rename("LOGS/HVSTWUSR.LOG", "LOGS/hvstwusr.log");
  EXPECT_EQ(GameDigest(), before);
}

// The first FileExists call takes the digest as it seeds the generator and keeps it in the night;
// the second call must seed again from the kept value.
TEST_F(GameDigestTest, TheStartUpReadsTheGameOnce) {
  ScriptedRandom random;
  ScopedRunRandom scoped(&random);
  EXPECT_TRUE(FileExists(night, "HVSTW.CFG"));
  // Asserted, as comparing the digest means nothing if none was taken.
  ASSERT_TRUE(night.RunState.game_digest_taken);
  EXPECT_EQ(night.RunState.game_digest, GameDigest());
  // Later seedings of the same run keep the digest the night started with.
  ChangeByte("HVSTW.CFG", 0);
  EXPECT_TRUE(FileExists(night, "HVSTW.CFG"));
  // The game on disk now gives another digest, so a night that had read it again would match here.
  EXPECT_NE(night.RunState.game_digest, GameDigest());
  EXPECT_EQ(random.seeds.size(), 2u);
}

}  // namespace
