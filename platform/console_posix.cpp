// The console on POSIX systems: ANSI sequences on a terminal.
#include <signal.h>
#include <unistd.h>

#include "platform/console_impl.h"

namespace {

// Ctrl-C, a hang-up or a kill that can be caught: the terminal gets its
// own colours back, then the signal ends the run as it would have.
extern "C" void ResetAndEnd(int signal_number) {
  const ssize_t written =
      ::write(STDOUT_FILENO, kAnsiReset, sizeof kAnsiReset - 1);
  static_cast<void>(written);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void ResetColoursOnSignals() {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction now {};
    if (::sigaction(signal_number, nullptr, &now) != 0) continue;
    // A signal ignored by whoever started the run stays ignored, and one
    // that the run catches (see platform/interrupt.h) is the run's.
    if (now.sa_handler != SIG_DFL) continue;
    struct sigaction reset {};
    reset.sa_handler = ResetAndEnd;
    sigemptyset(&reset.sa_mask);
    ::sigaction(signal_number, &reset, nullptr);
  }
}

}  // namespace

std::unique_ptr<Console> MakeSystemConsole() {
  // A reader that goes away (vexored | head -1, a closed terminal window)
  // must not end the night: its output is only a copy of what the logs
  // keep, so a write to a closed pipe fails quietly instead of raising
  // SIGPIPE. The dump tool inherits this and writes on as quietly.
  ::signal(SIGPIPE, SIG_IGN);
  if (::isatty(STDOUT_FILENO)) {
    ResetColoursOnSignals();
    return std::make_unique<AnsiConsole>();
  }
  return std::make_unique<PlainConsole>();
}
