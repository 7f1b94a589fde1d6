// The one way a run of vexored ends early: a failed file operation prints
// one console line and ends the run with the DOS error number as the exit
// status; the orderly stops end it with status 0. Only the driver stops the
// run; the game data and event code return an IoStatus up to it.
#pragma once

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/lock.h"

// The prefixes of VEXOR.ERR's lines: each of its lines begins with one,
// so that a batch file's FIND or grep tells the kinds apart line by line.
constexpr const char* kErrorPrefix = "VEXORED ERROR :";
constexpr const char* kWarningPrefix = "VEXORED WARNING :";
constexpr const char* kMissingPrefix = "VEXORED.EXE DID NOT FIND :";

struct Night;

// The night whose phase, logs and warnings a stop reports (null: none).
// The driver names its night as soon as it makes it: a stop can come from
// any step, and from a stop signal at any safe point.
void StopsReportOn(const Night* night);

// The lock of the game directory, held until the process ends.
RunLock& GameLock();

// Gives the lock back. A run that writes nothing removes the lock file that
// it made, first: while the lock is held no other run can lock that file.
void ReleaseGameLock();

// Appends `text` to VEXOR.ERR after `prefix`, in lines of at most 79
// columns that each begin with `prefix` (a line that goes on with the one
// before indented by four blanks after it). The "VEXORED: " that begins a
// console message is left out: the prefix stands in its place. A line that
// finds no room on the disk is written again once the lock file has given
// its room back. Fails as the append does.
IoStatus AppendToErrorLog(const char* prefix, const std::string& text);

// As AppendToErrorLog for a line of the run that reports on its night (see
// StopsReportOn): nothing, and success, for a run that writes nothing (a
// preview), whose lines go to the console alone.
IoStatus AppendToErrorLogOfRun(const char* prefix, const std::string& text);

// Ends the run with `exit_status`, the lock given back (ReleaseGameLock).
// The logs are flushed line by line as they are written, so everything
// logged so far is on disk.
[[noreturn]] void StopRun(int exit_status);

// Does nothing for a success. For a failure, writes one console line naming
// the operation, the file and the DOS error number, and the same to
// VEXOR.ERR once the run made it; once the night has begun (unless the run
// writes nothing), the sysop log says that it stopped,
// why, and what it left: the game as it was (before the commit record) or a
// commit that the next start finishes. Then StopRun(number).
void StopOnFailure(const IoStatus& status);

// The one console line for a failure: "VEXORED: " and FailureText.
std::string FailureLine(const IoStatus& status);

// As StopOnFailure for a failure that leaves the sysop a choice: after its
// line, each of `advice` on the console and in VEXOR.ERR.
[[noreturn]] void StopWithAdvice(const IoStatus& status,
                                 const std::vector<std::string>& advice);

// An orderly stop, after its own lines (a missing file): nothing was
// changed. The console and VEXOR.ERR name the logs that the night would
// have made and did not; the history of the nights, where its folder is
// known and there, says why it stopped (`reason`). A run that writes
// nothing adds nothing to its lines. Then StopRun(0).
[[noreturn]] void StopOrderly(const std::string& reason);

// A stop signal acted on at a safe point, before any commit: one line on
// the console and in VEXOR.ERR, the sysop log and the history as for a
// failure, nothing of the night kept (for a run that writes nothing, the
// console line alone); then StopRun with the signal's status
// (StopSignalStatus). The driver gives it to SetStopSignalAction.
[[noreturn]] void StopBySignal(StopSignal signal);

// After a commit (a night's or an undo's) during which a stop signal came:
// the history notes that the stop was put off until the commit was done.
void LogStopPutOff(const std::string& what);
