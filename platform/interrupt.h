// The sysop's ways to stop a run from outside: Ctrl-C, a request to end
// (SIGTERM, as a service manager or a shutdown sends it) and a hang-up on
// POSIX systems; Ctrl-C, Ctrl-Break and the console window closed on
// Windows. The handler only notes the signal; the run acts on it at its
// next safe point, where nothing is half done: between steps, at each
// console write and progress dot, while it waits for the dump tool. While
// the stops are held (a commit is being made), safe points do nothing, and
// the run ends as it would have once the commit is done.
#pragma once

#include <string>

enum class StopSignal {
  kNone,
  kInterrupt,  // SIGINT, Ctrl-C
  kTerminate,  // SIGTERM; Ctrl-Break on Windows
  kHangUp,     // SIGHUP; the console window closed on Windows
};

// The exit status of a run that a signal stopped, as a shell reports a
// program that the signal ended: 128 and the signal's number (130 Ctrl-C,
// 143 SIGTERM, 129 SIGHUP), the same numbers on Windows.
int StopSignalStatus(StopSignal signal);

// The signal as the sysop knows it ("SIGINT (Ctrl-C)", "Ctrl-Break").
std::string StopSignalName(StopSignal signal);

// Catches the stop signals from now on; each is only noted. A signal that
// whoever started the run ignores stays ignored. A second signal after the
// first ends the process at once, as the system ends it (a night stopped
// so, before or during its commit, is cleared or finished by the next
// start).
void CatchStopSignals();

// The first stop signal noted since CatchStopSignals, or kNone.
StopSignal NotedStopSignal();

// What a safe point does with a noted signal: `act` ends the run (it does
// not return). Only the driver ends a run; it gives this once.
void SetStopSignalAction(void (*act)(StopSignal signal));

// A safe point: when a signal was noted and the stops are not held, calls
// the action (once; the stops are held from then on).
void ActOnStopSignal();

// Holds the stops from now on, while a commit is made; ReleaseStopSignals
// lets safe points act again.
void HoldStopSignals();
void ReleaseStopSignals();
