// Tests of the stop: the lines a failure leaves on the console and in
// VEXOR.ERR.
#include "driver/stop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/run.h"
#include "driver/startup.h"
#include "gamedata/night_state.h"
#include "run/logs.h"
#include "run/run_state.h"
#include "support/test_util.h"

namespace {

class StopTest : public testing::Test {
 protected:
  // The night under test, made anew for each test.
  Night night;

  void SetUp() override {
    ResetRunState();
    StopsReportOn(&night);
  }
  void TearDown() override {
    StopsReportOn(nullptr);
    ResetRunState();
  }

  // VEXOR.ERR's lines, line ends dropped.
  static std::vector<std::string> ErrorLogLines() {
    std::vector<std::string> lines;
    const std::string text = ReadFileText("VEXOR.ERR");
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find("\r\n", at);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  }

  ScopedTempDir dir_;
};

// Every line of VEXOR.ERR fits the screen and begins with exactly one of
// its prefixes, whatever the text: a console message's own "VEXORED: ", a
// tab quoted from KELVEXOR.CFG, a long path.
TEST_F(StopTest, EveryErrorLogLineHasOnePrefixAndFitsTheScreen) {
  struct Case {
    const char* name;
    const char* prefix;
    std::string text;
    std::string whole;  // the message that the joined lines give back
  };
  const std::string long_path =
      "C:\\BBS\\DOORS\\THE SPACE TRADING GAME\\NODE ONE\\OF THE BOARD\\GAME "
      "FILES\\LOGS\\HVSTWUSR.LOG";
  const Case kCases[] = {
      {"short error", kErrorPrefix, "first", "first"},
      {"console message", kErrorPrefix,
       "VEXORED: the commit VEXORED.CMT stays; the next start of VEXORED "
       "finishes the night",
       "the commit VEXORED.CMT stays; the next start of VEXORED finishes the "
       "night"},
      {"quoted tab", kWarningPrefix,
       "KELVEXOR.CFG line 4 (WanderingWormHole): \"\t0\" reads as on (only a "
       "first character 0 is off)",
       "KELVEXOR.CFG line 4 (WanderingWormHole): \"^I0\" reads as on (only a "
       "first character 0 is off)"},
      {"long path", kMissingPrefix, long_path, long_path},
  };
  for (const Case& c : kCases) {
    IgnoreError(DeleteFile("VEXOR.ERR"));
    ASSERT_TRUE(AppendToErrorLog(c.prefix, c.text).ok()) << c.name;
    const std::string prefix = c.prefix;
    for (const std::string& line : ErrorLogLines()) {
      EXPECT_LE(line.size(), 79u) << c.name << ": " << line;
      EXPECT_EQ(line.rfind(prefix, 0), 0u) << c.name << ": " << line;
      EXPECT_EQ(line.find("VEXORED: "), std::string::npos)
          << c.name << ": " << line;
      EXPECT_EQ(line.find('\t'), std::string::npos) << c.name << ": " << line;
    }
    std::vector<std::string> faults;
    EXPECT_EQ(JoinErrorLogLines(ReadFileText("VEXOR.ERR"), &faults),
              prefix + c.whole + "\r\n")
        << c.name;
    EXPECT_TRUE(faults.empty()) << c.name;
  }
}

TEST_F(StopTest, FailureDuringTheCommitLogsEachLineWithOnePrefix) {
  QuietConsole console;
  ScopedRunConsole scoped(&console);
  CreateErrorLog(night);
  night.RunState.phase = RunPhase::kLeftToFinish;
  IoStatus failure =
      ErrorStatus(dos_error::kSharingViolation, "rename", "HVSTWSEC.D8A");
  EXPECT_EXIT(StopOnFailure(failure), testing::ExitedWithCode(32), "");
  std::vector<std::string> faults;
  const std::string joined =
      JoinErrorLogLines(ReadFileText("VEXOR.ERR"), &faults);
  EXPECT_TRUE(faults.empty()) << ReadFileText("VEXOR.ERR");
  EXPECT_EQ(joined,
            "VEXORED ERROR :" + FailureText(failure) +
                "\r\nVEXORED ERROR :the commit VEXORED.CMT stays; the next "
                "start of VEXORED finishes the night\r\n");
}

TEST_F(StopTest, WritesTheCommitCouldNotKeepLeaveTheNightKept) {
  // The night was committed; what another program wrote during the commit
  // went to the undo set: the logs say that the night was kept.
  QuietConsole console;
  ScopedRunConsole scoped(&console);
  CreateErrorLog(night);
  WriteFileText("HVSTW.LOG", "the night's lines\r\n");
  ASSERT_TRUE(night.SysopLog.OpenAppend("HVSTW.LOG").ok());
  night.RunState.history_of = "night";
  night.RunState.phase = RunPhase::kCommitted;
  IoStatus kept = ErrorStatus(dos_error::kWritesInUndoSet,
                              "keep in the game what another program wrote to",
                              "HVSTWSEC.D8A");
  EXPECT_EXIT(StopOnFailure(kept), testing::ExitedWithCode(34), "");
  EXPECT_EQ(ReadFileText("HVSTW.LOG"),
            "the night's lines\r\nVEXORED KEPT THE NIGHT: " +
                FailureText(kept) + "\r\n");
  const std::string history = JoinWrappedMessages(ReadFileText("VEXORED.LOG"));
  EXPECT_NE(history.find("night kept, exit 34: cannot keep in the game"),
            std::string::npos)
      << history;
  EXPECT_EQ(history.find("stopped"), std::string::npos) << history;
}

}  // namespace
