// The run's logs: the names of VEXOR.ERR and of the game's sysop log
// HVSTW.LOG and user log HVSTWUSR.LOG in the log directory, the two game
// logs as the night appends to them, and the progress dot.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos_text.h"
#include "platform/files.h"
#include "run/night_files.h"
#include "run/night_stage.h"

constexpr const char* kErrorLogName = "VEXOR.ERR";
// The room that VEXOR.ERR and the lock file each set aside on the disk, so
// that the lines of a stop reach VEXOR.ERR when a full disk is the reason
// for it (see CreateErrorLog and RunLock::KeepRoom).
constexpr std::uint64_t kErrorLogReserve = 4096;

// A game log that the night appends to. Its lines are staged with the
// night's other files until the commit appends them all in one step; a
// night that stops before its commit appends none of them. A log that is
// not there is made by the commit, with the night's lines after its first
// line.
class StagedLog {
 public:
  StagedLog(NightStage& stage, NightFileId id) : stage_(&stage), id_(id) {}
  StagedLog(const StagedLog&) = delete;
  StagedLog& operator=(const StagedLog&) = delete;
  // Checks that `name` (matched without regard to case) can be opened for
  // appending (`probe`: kRead for a run that writes nothing, which only
  // reads it) and starts the night's lines. A log that is not there is
  // staged to be made (see MakeNew).
  IoStatus OpenAppend(const std::string& name,
                      OpenMode probe = OpenMode::kReadWrite);
  // Stages `name`, which is not there, as a new log whose first line is
  // `first_line`.
  void MakeNew(const std::string& name, const std::string& first_line);
  bool is_open() const { return open_; }
  // True when the commit makes the log, and the line it begins with.
  bool made_new() const { return made_new_; }
  const std::string& first_line() const { return first_line_; }
  // Adds `text` followed by CR LF to the night's lines.
  void WriteLine(const std::string& text);
  // Ends the night's lines; they stay staged for the commit.
  void Close() { open_ = false; }
  // The log's name as found on disk, and the lines the commit appends.
  const std::string& name() const { return name_; }
  const std::string& staged() const { return stage_->AppendedText(id_); }
  bool used() const { return !name_.empty(); }
  void Reset();

 private:
  NightStage* stage_;
  NightFileId id_;
  std::string name_;
  bool open_ = false;
  bool made_new_ = false;
  std::string first_line_;
};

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

// Full names of the logs: LogDirectory followed by the file name.
std::string SysopLogName();
std::string UserLogName();
std::string HistoryLogName();

// One red dot at the cursor.
void ProgressDot();
