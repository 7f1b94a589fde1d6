// Ending a run.
#include "driver/stop.h"

#include <cstdio>
#include <cstdlib>

#include "gamedata/night_state.h"
#include "platform/console.h"
#include "platform/dos_text.h"
#include "run/config.h"
#include "run/history.h"
#include "run/logs.h"
#include "run/night_files.h"
#include "run/run_state.h"

namespace {

const Night* g_stopping_night = nullptr;

// The night that a stop reports on; before the driver names one, a night
// that has not begun.
const Night& StoppingNight() {
  static const Night none;
  return g_stopping_night != nullptr ? *g_stopping_night : none;
}

constexpr const char* kLeftToFinishText =
    "the commit VEXORED.CMT stays; the next start of VEXORED finishes the "
    "night";
constexpr const char* kLeftToTakeBackText =
    "the commit VEXORED.CMT stays; the next start of VEXORED puts the game "
    "back as it was before the night";
constexpr const char* kTakenBackText =
    "nothing of this night was kept; the game is as it was before it";

// What the console and VEXOR.ERR add to the failure, by how far the night
// came: nothing, or what its commit left.
const char* WhatTheCommitLeft() {
  const Night& night = StoppingNight();
  switch (night.RunState.phase) {
    case RunPhase::kTakenBack:
      return kTakenBackText;
    case RunPhase::kLeftToFinish:
      return kLeftToFinishText;
    case RunPhase::kLeftToTakeBack:
      return kLeftToTakeBackText;
    default:
      return nullptr;
  }
}

// What the sysop log keeps of a stopped night. Its own lines were never
// appended, or were taken back, so the night's first line comes first.
// Returns what the log was told became of the night, if anything.
std::string LogStopInSysopLog(const std::string& text) {
  const Night& night = StoppingNight();
  if (!night.SysopLog.used() || night.RunState.writes_nothing) return "";
  std::vector<std::string> lines;
  switch (night.RunState.phase) {
    case RunPhase::kStartUp:
      return "";
    case RunPhase::kCommitted:
      // The night's own lines are in the log: what went wrong after them
      // follows (another program's writes that the commit could not keep).
      IgnoreError(
          AppendLine(night.SysopLog.name(), "VEXORED KEPT THE NIGHT: " + text));
      return "";
    case RunPhase::kNight:
      lines = {"******* VEXORED Starting **********", "VEXORED STOPPED: " + text,
               "VEXORED: nothing of this night was committed; the game is as "
               "it was before it"};
      break;
    case RunPhase::kTakenBack:
      lines = {"******* VEXORED Starting **********",
               "VEXORED STOPPED DURING THE COMMIT: " + text,
               "VEXORED: " + std::string(kTakenBackText)};
      break;
    case RunPhase::kLeftToFinish:
    case RunPhase::kLeftToTakeBack:
      lines = {"VEXORED STOPPED DURING THE COMMIT: " + text,
               "VEXORED: " + std::string(WhatTheCommitLeft())};
      break;
  }
  // A log that the night was to make begins with its first line.
  if (night.SysopLog.made_new() && !FileNameExists(night.SysopLog.name())) {
    lines.insert(lines.begin(), night.SysopLog.first_line());
  }
  for (const std::string& line : lines) {
    IgnoreError(AppendLine(night.SysopLog.name(), line));
  }
  return lines.back().substr(9);
}

// The history's entry of a stopped run, once the run holds the game and
// knows the log folder: its outcome and its warnings; nothing of the
// night's own, which was not kept. A stop signal that came during a commit
// that then failed is noted too.
void LogStopInHistory(const std::string& text, int exit_status,
                      const std::string& outcome) {
  const Night& night = StoppingNight();
  if (night.RunState.history_of.empty() || night.RunState.writes_nothing) {
    return;
  }
  std::vector<std::string> details;
  if (!outcome.empty()) details.push_back(outcome);
  const StopSignal signal = NotedStopSignal();
  if (signal != StopSignal::kNone &&
      night.RunState.phase != RunPhase::kStartUp &&
      night.RunState.phase != RunPhase::kNight) {
    details.push_back(StopSignalName(signal) +
                      " asked to stop during the commit, which was let end");
  }
  details.insert(details.end(), night.RunState.warnings.begin(),
                 night.RunState.warnings.end());
  // A night whose commit was made is kept, whatever went wrong after it.
  const char* ended = night.RunState.phase == RunPhase::kCommitted
                          ? " kept, exit "
                          : " stopped, exit ";
  AppendHistory(UtilityConfig.LogDirectory,
                night.RunState.history_of + ended +
                    std::to_string(exit_status) + ": " + text,
                details);
}

// The failure's line on the console and in VEXOR.ERR, then `more`.
void SayFailure(const IoStatus& status, const std::vector<std::string>& more) {
  const Night& night = StoppingNight();
  Console& console = RunConsole();
  console.SetTextColour(7);
  console.EndLine();
  console.Say(FailureLine(status));
  if (night.RunState.error_log_ready) {
    IgnoreError(AppendToErrorLog(kErrorPrefix, FailureText(status)));
  }
  for (const std::string& line : more) {
    console.Say(line);
    if (night.RunState.error_log_ready) {
      IgnoreError(AppendToErrorLog(kErrorPrefix, line));
    }
  }
}

// The logs that the night was to make at its commit and that are not
// there after the stop: the start-up said "CREATED :" of them. One line on
// the console and in VEXOR.ERR.
void SayLogsNotMade() {
  const Night& night = StoppingNight();
  // A run that writes nothing was never to make them.
  if (night.RunState.writes_nothing) return;
  std::vector<std::string> names;
  const StagedLog* logs[] = {&night.SysopLog, &night.UserLog};
  const std::string shown[] = {SysopLogName(), UserLogName()};
  for (int i = 0; i < 2; ++i) {
    if (logs[i]->made_new() && !FileNameExists(logs[i]->name())) {
      names.push_back(shown[i]);
    }
  }
  if (names.empty()) return;
  const std::string line =
      "VEXORED: " + names[0] +
      (names.size() == 1 ? " was" : " and " + names[1] + " were") +
      " not made (the night makes its new logs at its commit)";
  RunConsole().Say(line);
  if (night.RunState.error_log_ready) {
    IgnoreError(AppendToErrorLog(kErrorPrefix, line));
  }
}

}  // namespace

void StopsReportOn(const Night* night) { g_stopping_night = night; }

RunLock& GameLock() {
  static RunLock lock;
  return lock;
}

void ReleaseGameLock() {
  const RunStateRecord& run = StoppingNight().RunState;
  if (run.writes_nothing && run.lock_file_made && GameLock().held()) {
    // Where the system removes it with the lock (Windows) this may fail.
    IgnoreError(DeleteFile(kLockFileName));
  }
  GameLock().Release();
}

IoStatus AppendToErrorLog(const char* prefix, const std::string& text) {
  const std::string console_prefix = "VEXORED: ";
  const std::string message = text.rfind(console_prefix, 0) == 0
                                  ? text.substr(console_prefix.size())
                                  : text;
  const std::string lead = prefix;
  for (const std::string& line :
       WrapText(message, kMessageWidth - lead.size(), 4)) {
    IoStatus status = AppendLine(kErrorLogName, lead + line);
    if (!status.ok() && GameLock().GiveRoomBack()) {
      status = AppendLine(kErrorLogName, lead + line);
    }
    if (!status.ok()) return status;
  }
  return OkStatus();
}

IoStatus AppendToErrorLogOfRun(const char* prefix, const std::string& text) {
  if (StoppingNight().RunState.writes_nothing) return OkStatus();
  return AppendToErrorLog(prefix, text);
}

void StopRun(int exit_status) {
  ReleaseGameLock();
  RestoreConsoleColours();
  std::fflush(nullptr);
  std::exit(exit_status);
}

std::string FailureLine(const IoStatus& status) {
  return "VEXORED: " + FailureText(status);
}

void StopOnFailure(const IoStatus& status) {
  if (status.ok()) return;
  std::vector<std::string> more;
  if (const char* left = WhatTheCommitLeft()) {
    more.push_back("VEXORED: " + std::string(left));
  }
  SayFailure(status, more);
  const std::string text = FailureText(status);
  const std::string outcome = LogStopInSysopLog(text);
  SayLogsNotMade();
  LogStopInHistory(text, status.number, outcome);
  StopRun(status.number);
}

void StopWithAdvice(const IoStatus& status,
                    const std::vector<std::string>& advice) {
  SayFailure(status, advice);
  SayLogsNotMade();
  LogStopInHistory(FailureText(status), status.number, "");
  StopRun(status.number);
}

void StopOrderly(const std::string& reason) {
  SayLogsNotMade();
  LogStopInHistory(reason, 0, "");
  StopRun(0);
}

void StopBySignal(StopSignal signal) {
  const Night& night = StoppingNight();
  const std::string name = StopSignalName(signal);
  const std::string line =
      "VEXORED: stopped by " + name +
      (night.RunState.history_of.empty() || night.RunState.writes_nothing
           ? "; nothing was changed"
           : "; nothing of this night was committed; the game is as it was "
             "before it");
  Console& console = RunConsole();
  console.SetTextColour(7);
  console.EndLine();
  console.Say(line);
  if (night.RunState.error_log_ready) {
    IgnoreError(AppendToErrorLog(kErrorPrefix, line));
  }
  const std::string text = name + " asked it to stop";
  const std::string outcome = LogStopInSysopLog(text);
  SayLogsNotMade();
  LogStopInHistory(text, StopSignalStatus(signal), outcome);
  StopRun(StopSignalStatus(signal));
}

void LogStopPutOff(const std::string& what) {
  const StopSignal signal = NotedStopSignal();
  if (signal == StopSignal::kNone) return;
  AppendHistory(UtilityConfig.LogDirectory,
                StopSignalName(signal) + " asked to stop during the " + what +
                    "'s commit; the stop waited until it was made");
}
