// The run's logs: the names of VEXOR.ERR and of the game's sysop log
// HVSTW.LOG and user log HVSTWUSR.LOG in the log directory, the two game
// logs as the night appends to them, and the progress dot.
#pragma once

#include <string>

#include "platform/dos_text.h"
#include "platform/files.h"

constexpr const char* kErrorLogName = "VEXOR.ERR";
constexpr const char* kSysopLogName = "HVSTW.LOG";
constexpr const char* kUserLogName = "HVSTWUSR.LOG";

// A game log that the night appends to. Its lines are kept until the
// night's commit appends them all in one step; a night that stops before
// its commit appends none of them.
class StagedLog {
 public:
  // Checks that `name` (matched without regard to case) can be opened for
  // appending, making it when missing, and starts the night's lines.
  IoStatus OpenAppend(const std::string& name);
  bool is_open() const { return open_; }
  // Adds `text` followed by CR LF to the night's lines.
  IoStatus WriteLine(const std::string& text);
  // Ends the night's lines; they stay staged for the commit.
  IoStatus Close();
  // The log's name as found on disk, and the lines the commit appends.
  const std::string& name() const { return name_; }
  const std::string& staged() const { return staged_; }
  bool used() const { return !name_.empty(); }
  // After the commit: the lines are in the log; later lines start afresh.
  void ClearStaged() { staged_.clear(); }
  void Reset();

 private:
  std::string name_;
  std::string staged_;
  bool open_ = false;
};

// The game's logs, open for appending from just after the settings load to
// the end of the run.
extern StagedLog SysopLog;
extern StagedLog UserLog;

// The log directory as line 3 of KELVEXOR.CFG gives it, made fit to go in
// front of a log's name: the trailing blanks dropped, a DOS path taken as
// this system names it (see ResolveFolderPath), and the final separator
// added where the value names a folder without it. Empty stays empty: the
// game's own folder.
struct LogDirectoryValue {
  std::string directory;  // the value to use
  std::string warning;    // a likely mistake that was mended, or ""
  IoStatus problem;       // not ok: the value names no folder to use
};
LogDirectoryValue ResolveLogDirectory(const std::string& value);

// Full names of the game's logs: LogDirectory followed by the file name.
std::string SysopLogName();
std::string UserLogName();

// One red dot at the cursor.
void ProgressDot();
