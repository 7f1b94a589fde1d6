// The stop signals on Windows: Ctrl-C, Ctrl-Break and the console window
// closed (or the user logged off, or the system shuts down).
#include "platform/interrupt.h"
#include "platform/windows_api.h"

namespace {

volatile LONG g_noted = 0;  // a StopSignal, 0 for none

// Runs on a thread of its own. The first event is noted and handled; a
// second one goes on to the handlers before this one (the console's, which
// puts its colours back) and to the system's, which ends the process.
BOOL WINAPI NoteStopSignal(DWORD event) {
  const StopSignal signal = event == CTRL_C_EVENT       ? StopSignal::kInterrupt
                            : event == CTRL_BREAK_EVENT ? StopSignal::kTerminate
                                                        : StopSignal::kHangUp;
  if (::InterlockedCompareExchange(&g_noted, static_cast<LONG>(signal), 0) !=
      0) {
    return FALSE;
  }
  if (signal == StopSignal::kHangUp) {
    // The system ends the process as soon as this returns: the run gets
    // the time the system gives (5 seconds and more) to reach its stop,
    // which ends the process itself.
    for (;;) ::Sleep(1000);
  }
  return TRUE;
}

}  // namespace

std::string StopSignalName(StopSignal signal) {
  switch (signal) {
    case StopSignal::kInterrupt:
      return "Ctrl-C";
    case StopSignal::kTerminate:
      return "Ctrl-Break";
    case StopSignal::kHangUp:
      return "the console window closed";
    case StopSignal::kNone:
      break;
  }
  return "";
}

void CatchStopSignals() { ::SetConsoleCtrlHandler(NoteStopSignal, TRUE); }

StopSignal NotedStopSignal() {
  return static_cast<StopSignal>(::InterlockedCompareExchange(&g_noted, 0, 0));
}
