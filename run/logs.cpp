// The run's logs and the progress dot.
#include "run/logs.h"

#include <cctype>

#include "platform/console.h"
#include "run/config.h"

// Stages the night's lines for the game logs, settles the log directory and draws the progress
// dot. OpenAppend probes a log that exists and passes a missing one to MakeNew; WriteLine then
// hands each line to the shared NightStage under the log's id. ResolveLogDirectory makes a prefix
// of the configured value, and the name functions read UtilityConfig.LogDirectory at each call.
IoStatus StagedLog::OpenAppend(const std::string& name, OpenMode probe) {
  // A log staged as new is not on disk before the commit; without this return it would be staged
  // again and its first line forgotten.
  if (made_new_ && SameIgnoringCase(name, name_)) {
    open_ = true;
    return OkStatus();
  }
  name_ = ResolveFileName(name);
  if (!FileNameExists(name_)) {
    MakeNew(name_, "");
    open_ = true;
    return OkStatus();
  }
  File file;
  IoStatus status = file.Open(name_, probe);
  if (status.ok()) status = file.Close();
  if (!status.ok()) {
    // An empty name makes used() false, so a log that failed its probe does not count as used.
    name_.clear();
    return status;
  }
  open_ = true;
  return OkStatus();
}

void StagedLog::MakeNew(const std::string& name,
                        const std::string& first_line) {
  name_ = name;
  made_new_ = true;
  first_line_ = first_line;
  stage_->MakeNew(id_);
  // An empty first line is skipped, as it would put a bare CR LF at the head of the log.
  if (!first_line.empty()) WriteLine(first_line);
}

void StagedLog::WriteLine(const std::string& text) {
  stage_->Append(id_, text + "\r\n");
}

// Only this object's own state is cleared; lines already handed to the stage stay there.
void StagedLog::Reset() {
  name_.clear();
  open_ = false;
  made_new_ = false;
  first_line_.clear();
}

namespace {

IoStatus LogDirectoryProblem(const std::string& value, const char* why) {
  // Control characters (a tab, the zero bytes of a file saved as UTF-16)
  // would go to the console and VEXOR.ERR as they are: each is shown.
  IoStatus problem = ErrorStatus(dos_error::kPathNotFound, "use",
                                 "the log directory \"" + ControlsShown(value) +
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
  // "LOGS" gains a separator and a warning, while "C:" stays bare, since a separator would turn it
  // into the drive's root.
  if (!EndsWithPathSeparator(folder) && !drive_alone) {
    result.directory += PathSeparator();
    result.warning = "line 3 of " + std::string(kConfigFileName) + ", " +
                     ControlsShown(trimmed) +
                     ", lacks the final separator; the logs go to " +
                     ControlsShown(result.directory);
  }
  return result;
}

std::string SysopLogName() {
  return UtilityConfig.LogDirectory + kSysopLogName;
}
std::string UserLogName() { return UtilityConfig.LogDirectory + kUserLogName; }
std::string HistoryLogName() {
  return UtilityConfig.LogDirectory + kHistoryLogName;
}

void ProgressDot() {
  Console& console = RunConsole();
  console.SetTextColour(4);
  console.Write(".");
}
