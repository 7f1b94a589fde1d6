// Ending a run.
#include "driver/stop.h"

#include <cstdio>
#include <cstdlib>

#include "run/logs.h"
#include "run/run_state.h"
#include "platform/console.h"
#include "platform/dos_text.h"

namespace {

constexpr const char* kRecordStays =
    "the commit record VEXORED.CMT stays; the next start of VEXORED finishes "
    "the night";

// What the sysop log keeps of a stopped night. Its own lines were never
// appended (they wait for the commit), so the night's first line comes
// first.
void LogStopInSysopLog(const std::string& text) {
  if (!SysopLog.used()) return;
  std::vector<std::string> lines;
  switch (RunState.phase) {
    case RunPhase::kStartUp:
    case RunPhase::kCommitted:
      return;
    case RunPhase::kNight:
      lines = {"******* VEXORED Starting **********", "VEXORED STOPPED: " + text,
               "VEXORED: nothing of this night was committed; the game is as "
               "it was before it"};
      break;
    case RunPhase::kCommitting:
      lines = {"VEXORED STOPPED DURING THE COMMIT: " + text,
               "VEXORED: " + std::string(kRecordStays)};
      break;
  }
  for (const std::string& line : lines) {
    IgnoreError(AppendLine(SysopLog.name(), line));
  }
}

}  // namespace

void StopRun(int exit_status) {
  std::fflush(nullptr);
  std::exit(exit_status);
}

std::string FailureLine(const IoStatus& status) {
  return "VEXORED: " + FailureText(status);
}

void StopOnFailure(const IoStatus& status) {
  if (status.ok()) return;
  Console& console = RunConsole();
  console.SetTextColour(7);
  console.EndLine();
  console.WriteLine(FailureLine(status));
  const std::string text = FailureText(status);
  if (RunState.error_log_ready) {
    IgnoreError(AppendLine(kErrorLogName, "VEXORED ERROR :" + text));
  }
  if (RunState.phase == RunPhase::kCommitting) {
    console.WriteLine("VEXORED: " + std::string(kRecordStays));
    if (RunState.error_log_ready) {
      IgnoreError(AppendLine(kErrorLogName,
                             "VEXORED ERROR :" + std::string(kRecordStays)));
    }
  }
  LogStopInSysopLog(text);
  StopRun(status.number);
}
