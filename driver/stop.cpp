// Ending a run.
#include "driver/stop.h"

#include <cstdio>
#include <cstdlib>

#include "platform/console.h"

void StopRun(int exit_status) {
  std::fflush(nullptr);
  std::exit(exit_status);
}

std::string FailureLine(const IoStatus& status) {
  return std::string("VEXORED: cannot ") + status.operation + " " +
         status.file + ": DOS error " + std::to_string(status.number) + ", " +
         DosErrorText(status.number);
}

void StopOnFailure(const IoStatus& status) {
  if (status.ok()) return;
  Console& console = RunConsole();
  console.SetTextColour(7);
  console.EndLine();
  console.WriteLine(FailureLine(status));
  StopRun(status.number);
}
