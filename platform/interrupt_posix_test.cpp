// The stop signals on POSIX systems: noted by the handler, acted on at a
// safe point unless held, a wait for the dump tool ended, a second signal
// the system's. Each case runs in a child process of its own (a death
// test), whose signal handlers are its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/interrupt.h"
#include "platform/process.h"
#include "support/test_util.h"

namespace {

// The action a driver gives: here, the exit with the signal's status.
void ExitWithTheSignalsStatus(StopSignal signal) {
  std::exit(StopSignalStatus(signal));
}

void CatchWithTheAction() {
  SetStopSignalAction(ExitWithTheSignalsStatus);
  CatchStopSignals();
  ReleaseStopSignals();
}

TEST(StopSignalsDeathTest, EachIsActedOnAtTheNextSafePointWithItsStatus) {
  const struct {
    int signal_number;
    int status;
  } kCases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
  for (const auto& c : kCases) {
    EXPECT_EXIT(
        {
          CatchWithTheAction();
          ::raise(c.signal_number);
          // Noted only: the run goes on to its safe point.
          if (NotedStopSignal() == StopSignal::kNone) std::exit(1);
          ActOnStopSignal();
          std::exit(2);
        },
        testing::ExitedWithCode(c.status), "")
        << "signal " << c.signal_number;
  }
}

TEST(StopSignalsDeathTest, HeldStopWaitsUntilReleased) {
  EXPECT_EXIT(
      {
        CatchWithTheAction();
        HoldStopSignals();
        ::raise(SIGTERM);
        ActOnStopSignal();
        // The commit goes on here; then the stops are let act.
        ReleaseStopSignals();
        ActOnStopSignal();
        std::exit(2);
      },
      testing::ExitedWithCode(143), "");
  // Held, nothing acts at all.
  EXPECT_EXIT(
      {
        CatchWithTheAction();
        HoldStopSignals();
        ::raise(SIGTERM);
        ActOnStopSignal();
        std::exit(3);
      },
      testing::ExitedWithCode(3), "");
}

TEST(StopSignalsDeathTest, SecondSignalEndsTheProcessAtOnce) {
  EXPECT_EXIT(
      {
        CatchWithTheAction();
        HoldStopSignals();
        ::raise(SIGTERM);
        ::raise(SIGTERM);
        std::exit(2);
      },
      testing::KilledBySignal(SIGTERM), "");
}

TEST(StopSignalsDeathTest, IgnoredSignalStaysIgnored) {
  EXPECT_EXIT(
      {
        ::signal(SIGHUP, SIG_IGN);
        CatchWithTheAction();
        ::raise(SIGHUP);
        ActOnStopSignal();
        std::exit(NotedStopSignal() == StopSignal::kNone ? 4 : 5);
      },
      testing::ExitedWithCode(4), "");
}

TEST(StopSignalsDeathTest, WaitForTheDumpToolEndsWithTheTool) {
  ScopedTempDir dir;
  // exec: no program of its own outlives it, holding its output open.
  WriteFileText("kelvexro", "#!/bin/sh\nexec sleep 60\n");
  std::filesystem::permissions("kelvexro", std::filesystem::perms::owner_all);
  EXPECT_EXIT(
      {
        CatchWithTheAction();
        HoldStopSignals();
        std::thread later([] {
          SleepMilliseconds(200);
          ::kill(::getpid(), SIGTERM);
        });
        const int code = RunChildProgram("kelvexro");
        later.join();
        std::exit(code == kChildStopped ? 6 : 7);
      },
      testing::ExitedWithCode(6), "");
}

}  // namespace
