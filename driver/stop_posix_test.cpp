// The stop by a signal on POSIX systems, where a test can raise one: the
// lines it leaves, and the note of a stop that waited for a commit. Each
// case runs in a child process (a death test), whose handlers are its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>

#include "driver/run.h"
#include "driver/startup.h"
#include "driver/stop.h"
#include "gamedata/night_state.h"
#include "platform/interrupt.h"
#include "run/config.h"
#include "run/run_state.h"
#include "support/test_util.h"

namespace {

class StopBySignalTest : public testing::Test {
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
  ScopedTempDir dir_;
};

TEST_F(StopBySignalTest, NightStoppedAtASafePointSaysSoWithItsStatus) {
  EXPECT_EXIT(
      {
        QuietConsole console;
        ScopedRunConsole scoped(&console);
        CreateErrorLog(night);
        night.RunState.history_of = "night";
        SetStopSignalAction(StopBySignal);
        CatchStopSignals();
        ReleaseStopSignals();
        ::raise(SIGTERM);
        RunConsole();  // a safe point
        std::exit(1);
      },
      testing::ExitedWithCode(143), "");
  std::vector<std::string> faults;
  EXPECT_EQ(JoinErrorLogLines(ReadFileText("VEXOR.ERR"), &faults),
            "VEXORED ERROR :stopped by SIGTERM; nothing of this night was "
            "committed; the game is as it was before it\r\n");
  EXPECT_NE(JoinWrappedMessages(ReadFileText("VEXORED.LOG"))
                .find("night stopped, exit 143: SIGTERM asked it to stop"),
            std::string::npos)
      << ReadFileText("VEXORED.LOG");
}

TEST_F(StopBySignalTest, StopDuringTheCommitWaitsAndIsNoted) {
  EXPECT_EXIT(
      {
        QuietConsole console;
        ScopedRunConsole scoped(&console);
        night.RunState.history_of = "night";
        SetStopSignalAction(StopBySignal);
        CatchStopSignals();
        HoldStopSignals();  // the commit begins
        ::raise(SIGINT);
        RunConsole();  // held: the commit goes on
        LogStopPutOff("night");
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_NE(JoinWrappedMessages(ReadFileText("VEXORED.LOG"))
                .find("SIGINT (Ctrl-C) asked to stop during the night's "
                      "commit; the stop waited until it was made"),
            std::string::npos)
      << ReadFileText("VEXORED.LOG");
}

}  // namespace
