// What the stop signals do at a safe point; the handlers are per system.
#include "platform/interrupt.h"

namespace {

void (*g_action)(StopSignal) = nullptr;
bool g_held = false;

}  // namespace

int StopSignalStatus(StopSignal signal) {
  switch (signal) {
    case StopSignal::kInterrupt:
      return 128 + 2;
    case StopSignal::kTerminate:
      return 128 + 15;
    case StopSignal::kHangUp:
      return 128 + 1;
    case StopSignal::kNone:
      break;
  }
  return 0;
}

void SetStopSignalAction(void (*act)(StopSignal)) { g_action = act; }

void ActOnStopSignal() {
  if (g_held || g_action == nullptr) return;
  const StopSignal signal = NotedStopSignal();
  if (signal == StopSignal::kNone) return;
  // The stop writes to the console too: its own safe points must not stop
  // it again.
  g_held = true;
  g_action(signal);
}

void HoldStopSignals() { g_held = true; }

void ReleaseStopSignals() { g_held = false; }
