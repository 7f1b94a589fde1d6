// The run's start-up.
#include "driver/startup.h"

#include <filesystem>
#include <system_error>

#include "driver/stop.h"
#include "platform/console.h"
#include "platform/dos_text.h"
#include "platform/random.h"
#include "run/config.h"
#include "run/logs.h"
#include "run/news.h"
#include "run/run_state.h"

void ReadUtilityConfig() {
  NewsLines.Reset();
  DosTextReader reader;
  if (!reader.Open(kConfigFileName).ok()) {
    RunConsole().WriteLine("Cannot find Config file!");
    // The sysop needs to know where it was looked for.
    std::error_code ec;
    const std::string where =
        (std::filesystem::current_path(ec) / kConfigFileName).string();
    IgnoreError(AppendLine(kErrorLogName, "VEXORED ERROR :Cannot find Config "
                                          "file! (looked for " +
                                              where + ")"));
    StopRun(0);
  }
  UtilityConfig = ParseUtilityConfig(reader);
}

void CreateErrorLog() {
  DosTextWriter log;
  StopOnFailure(log.Create(kErrorLogName));
  StopOnFailure(log.Close());
  RunState.error_log_ready = true;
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

