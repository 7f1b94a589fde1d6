// The run's logs and the progress dot.
#include "run/logs.h"

#include "platform/console.h"
#include "run/config.h"

StagedLog SysopLog;
StagedLog UserLog;

IoStatus StagedLog::OpenAppend(const std::string& name) {
  name_ = ResolveFileName(name);
  staged_.clear();
  File file;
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

void ProgressDot() {
  Console& console = RunConsole();
  console.SetTextColour(4);
  console.Write(".");
}
