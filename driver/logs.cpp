// The run's logs, the start-up file check and the progress dot.
#include "driver/logs.h"

#include "driver/config.h"
#include "driver/stop.h"
#include "platform/console.h"
#include "platform/random.h"

DosTextWriter SysopLog;
DosTextWriter UserLog;

std::string SysopLogName() {
  return UtilityConfig.LogDirectory + kSysopLogName;
}
std::string UserLogName() { return UtilityConfig.LogDirectory + kUserLogName; }

void CreateErrorLog() {
  DosTextWriter log;
  StopOnFailure(log.Create(kErrorLogName));
  StopOnFailure(log.Close());
}

bool FileExists(const std::string& name) {
  RunRandom().Seed(ClockSeed());
  File file;
  if (!file.Open(name, OpenMode::kReadWrite).ok()) return false;
  IgnoreError(file.Close());
  return true;
}

void RequireFile(const std::string& name) {
  Console& console = RunConsole();
  if (FileExists(name)) {
    console.WriteLine("FOUND : " + name);
    return;
  }
  console.WriteLine("DID NOT FIND :" + name);
  StopOnFailure(AppendLine(kErrorLogName, "VEXORED.EXE DID NOT FIND :" + name));
  StopRun(0);
}

void LogError(const std::string& text) {
  StopOnFailure(AppendLine(kErrorLogName, "VEXORED ERROR :" + text));
}

void ProgressDot() {
  Console& console = RunConsole();
  console.SetTextColour(4);
  console.Write(".");
}
