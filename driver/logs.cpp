// The run's logs, the start-up file check and the progress dot.
#include "driver/logs.h"

#include "driver/config.h"
#include "driver/run_state.h"
#include "driver/stop.h"
#include "platform/console.h"
#include "platform/random.h"

// Collects the sysop and user logs as text in memory, while error lines go to their file one by
// one. OpenAppend has to succeed before WriteLine accepts text. Close only ends the writing: the
// collected text stays until Reset or the next OpenAppend drops it.
StagedLog SysopLog;
StagedLog UserLog;

IoStatus StagedLog::OpenAppend(const std::string& name) {
  name_ = ResolveFileName(name);
  staged_.clear();
  File file;
  // A trial open, closed again at once: it shows at the start whether the log's file can be
  // opened, before any line is collected.
  IoStatus status = file.Open(name_, FileNameExists(name_) ? OpenMode::kReadWrite
                                                           : OpenMode::kAppend);
  if (status.ok()) status = file.Close();
  if (!status.ok()) {
    name_.clear();
    return status;
  }
  open_ = true;
  return OkStatus();
}

IoStatus StagedLog::WriteLine(const std::string& text) {
  if (!open_) return ErrorStatus(dos_error::kFileNotOpen, "write", name_);
  staged_ += text;
  staged_ += "\r\n";
  return OkStatus();
}

IoStatus StagedLog::Close() {
  if (!open_) return ErrorStatus(dos_error::kFileNotOpen, "close", name_);
  open_ = false;
  return OkStatus();
}

void StagedLog::Reset() {
  name_.clear();
  staged_.clear();
  open_ = false;
}

std::string SysopLogName() {
  return UtilityConfig.LogDirectory + kSysopLogName;
}
std::string UserLogName() { return UtilityConfig.LogDirectory + kUserLogName; }

void CreateErrorLog() {
  DosTextWriter log;
  StopOnFailure(log.Create(kErrorLogName));
  StopOnFailure(log.Close());
  RunState.error_log_ready = true;
}

bool FileExists(const std::string& name) {
  // Each check reseeds the run's shared generator, so adding, removing or moving a call also
  // changes the random draws that follow.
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
  // The error line has to be appended before StopRun, which ends the run.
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
