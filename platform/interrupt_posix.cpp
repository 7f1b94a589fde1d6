// The stop signals on POSIX systems: SIGINT, SIGTERM and SIGHUP.
#include <signal.h>

#include "platform/interrupt.h"

namespace {

constexpr int kCaught[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t g_noted = 0;  // a StopSignal, 0 for none
// What each signal did before it was caught: a second signal does that
// (the console's reset of the terminal's colours, then the system's end
// of the process).
struct sigaction g_before[3];

// Async-signal-safe: a store and sigaction.
extern "C" void NoteStopSignal(int signal_number) {
  for (int i = 0; i < 3; ++i) {
    if (kCaught[i] == signal_number)
      ::sigaction(signal_number, &g_before[i], nullptr);
  }
  if (g_noted != 0) return;
  g_noted = static_cast<sig_atomic_t>(
      signal_number == SIGINT    ? StopSignal::kInterrupt
      : signal_number == SIGTERM ? StopSignal::kTerminate
                                 : StopSignal::kHangUp);
}

}  // namespace

std::string StopSignalName(StopSignal signal) {
  switch (signal) {
    case StopSignal::kInterrupt:
      return "SIGINT (Ctrl-C)";
    case StopSignal::kTerminate:
      return "SIGTERM";
    case StopSignal::kHangUp:
      return "SIGHUP (the terminal closed)";
    case StopSignal::kNone:
      break;
  }
  return "";
}

void CatchStopSignals() {
  for (int i = 0; i < 3; ++i) {
    const int signal_number = kCaught[i];
    if (::sigaction(signal_number, nullptr, &g_before[i]) != 0) continue;
    if (g_before[i].sa_handler == SIG_IGN) continue;
    struct sigaction note {};
    note.sa_handler = NoteStopSignal;
    sigemptyset(&note.sa_mask);
    // No SA_RESTART: a wait for the dump tool returns to look at it.
    note.sa_flags = 0;
    ::sigaction(signal_number, &note, nullptr);
  }
}

StopSignal NotedStopSignal() { return static_cast<StopSignal>(g_noted); }
