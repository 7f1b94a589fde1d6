// The run's three logs (VEXOR.ERR, the game's sysop log HVSTW.LOG and user
// log HVSTWUSR.LOG in the log directory), the start-up file check and the
// progress dot.
#pragma once

#include <string>

#include "platform/dos_text.h"

constexpr const char* kErrorLogName = "VEXOR.ERR";
constexpr const char* kSysopLogName = "HVSTW.LOG";
constexpr const char* kUserLogName = "HVSTWUSR.LOG";

// The game's logs, open for appending from just after the settings load to
// the end of the run. Every line is flushed as it is written.
extern DosTextWriter SysopLog;
extern DosTextWriter UserLog;

// Full names of the game's logs: LogDirectory followed by the file name.
std::string SysopLogName();
std::string UserLogName();

// Creates VEXOR.ERR anew and empty; stops the run on failure.
void CreateErrorLog();

// Seeds the run's random generator from the clock, then tells whether the
// file can be opened for reading and writing at once. Never fails: errors
// make it false (a read-only file counts as missing).
bool FileExists(const std::string& name);

// Writes "FOUND : " and the name when the file exists. Otherwise writes
// "DID NOT FIND :" and the name, appends "VEXORED.EXE DID NOT FIND :" and
// the name to VEXOR.ERR, and ends the run with exit status 0.
void RequireFile(const std::string& name);

// Appends "VEXORED ERROR :" followed by `text` to VEXOR.ERR; stops the run
// when that fails.
void LogError(const std::string& text);

// One red dot at the cursor.
void ProgressDot();
