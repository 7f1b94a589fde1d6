// The run's logs and the progress dot.
#include "run/logs.h"

#include <cctype>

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

namespace {

IoStatus LogDirectoryProblem(const std::string& value, const char* why) {
  IoStatus problem = ErrorStatus(dos_error::kPathNotFound, "use",
                                 "the log directory \"" + value +
                                     "\" of line 3 of " + kConfigFileName);
  problem.detail = why;
  return problem;
}

bool IsDrivePath(const std::string& value) {
  return value.size() >= 2 && value[1] == ':' &&
         std::isalpha(static_cast<unsigned char>(value[0]));
}

}  // namespace

LogDirectoryValue ResolveLogDirectory(const std::string& value) {
  LogDirectoryValue result;
  std::string trimmed = value;
  while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) {
    trimmed.pop_back();
  }
  if (trimmed.empty()) return result;
  if (!SystemHasDrives() && IsDrivePath(trimmed)) {
    result.problem = LogDirectoryProblem(
        trimmed, "a drive path, and this system has no drives");
    return result;
  }
  const std::string folder = ResolveFolderPath(trimmed);
  if (!IsDirectory(folder)) {
    result.problem = LogDirectoryProblem(
        trimmed, FileNameExists(folder) ? "a file, not a folder"
                                        : "no such folder");
    return result;
  }
  result.directory = folder;
  // A drive alone (C:) is that drive's current folder, a prefix as it is.
  const bool drive_alone = folder.size() == 2 && IsDrivePath(folder);
  if (!EndsWithPathSeparator(folder) && !drive_alone) {
    result.directory += PathSeparator();
    result.warning = "line 3 of " + std::string(kConfigFileName) + ", " +
                     trimmed + ", lacks the final separator; the logs go to " +
                     result.directory;
  }
  return result;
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
