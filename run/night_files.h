// The files a night or an undo may write, one row each, and the rules that
// decide which of them a night needs. The night's staging, its commit, the
// recovery at every start, the leftovers of a stopped night, the undo set,
// `vexored --check` and the tests all read these rows: a new file is one
// row here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/commit.h"
#include "run/config.h"

// The game's files.
constexpr const char* kGameSettingsFileName = "HVSTW.CFG";
constexpr const char* kSectorFileName = "HVSTWSEC.D8A";
constexpr const char* kPortFileName = "HVSTWPOR.DAT";
// The worm hole's state between nights.
constexpr const char* kWormHoleFileName = "KELVEXOR.DAT";
// The night's work files, which the game never reads.
constexpr const char* kSectorTempName = "SECTTEMP.D8A";
constexpr const char* kNewPortFileName = "KELPOR.DAT";
constexpr const char* kRecordListName = "KELTEMP.DAT";
// The game's logs, in the log directory.
constexpr const char* kSysopLogName = "HVSTW.LOG";
constexpr const char* kUserLogName = "HVSTWUSR.LOG";
// VEXORED's own history of the nights, in the log directory.
constexpr const char* kHistoryLogName = "VEXORED.LOG";

// The lock of a game folder. The commit's own folders and files are the
// rows of platform/commit_files.h.
constexpr const char* kLockFileName = "VEXORED.LCK";

enum class NightFileId {
  kSettings,      // HVSTW.CFG
  kSectors,       // HVSTWSEC.D8A
  kPorts,         // HVSTWPOR.DAT
  kWormHole,      // KELVEXOR.DAT
  kSectorBackup,  // SECTTEMP.D8A
  kSectorCopy,    // HVSTWSEC.D8A in the log directory
  kNewPortFile,   // KELPOR.DAT
  kRecordList,    // KELTEMP.DAT
  kSysopLog,      // HVSTW.LOG
  kUserLog,       // HVSTWUSR.LOG
  kHistory,       // VEXORED.LOG
};

// How a file's new content reaches the disk.
enum class Flush {
  // Flushed before the commit record is written: a power cut leaves the old
  // file or the new one, whole.
  kDurable,
  // Handed whole to the system, not flushed: a kill leaves the old file or
  // the new one, a power cut may leave it empty or damaged. For the work
  // files, which the game never reads and each night makes anew.
  kHandedOver,
};

// How the night writes a file.
enum class Change {
  kReplace,   // a new file under the temporary name, renamed over the old
  kAppend,    // lines added at its end; made when it is not there
  kDumpTool,  // written by the dump tool while the night waits for it
};

// Where the file lies.
enum class FileFolder {
  kGameFolder,  // the game's own folder
  kLogFolder,   // the log directory of line 3 of KELVEXOR.CFG
};

// Whether the commit keeps the old file in the undo set.
enum class UndoCopy {
  kKept,
  kNotKept,
};

// What another program that holds the file open does to a night (see
// CheckNotHeld). The game's files and KELVEXOR.DAT, whose holder's later
// writes would go to the old file that the commit moves aside, and the
// game's logs, which the game writes while it is played, stop it. The work
// files and VEXORED.LOG are VEXORED's own; whoever reads them loses
// nothing.
enum class HolderRule {
  kStopsNight,
  kLeftAlone,
};

// Which nights write the file.
enum class WrittenBy {
  kEveryNight,  // whatever the configuration switches on
  kEvents,      // when an event that writes it is on (see NightEvents)
};

// One row per file. Every field is of a type of its own, so that a row
// that names two of them in the wrong order does not build.
struct NightFile {
  NightFileId id;
  const char* name;
  FileFolder place;
  Change change;
  Flush flush;
  UndoCopy undo;
  HolderRule holder;
  WrittenBy written;

  bool in_log_folder() const { return place == FileFolder::kLogFolder; }
  bool kept_for_undo() const { return undo == UndoCopy::kKept; }
  bool stops_for_holder() const { return holder == HolderRule::kStopsNight; }
  // Whether a night with this configuration may write the file: every
  // night, or one whose events write it.
  bool WrittenOn(const UtilityConfigRecord& config) const;

  // The file's name with `log_directory` in front where it belongs.
  std::string Path(const std::string& log_directory) const;
  // Path() with kTempSuffix: where the commit builds the new file.
  std::string TempPath(const std::string& log_directory) const;
};

// Every row, in the order in which a commit makes their changes.
const std::vector<NightFile>& NightFiles();
const NightFile& NightFileOf(NightFileId id);
// The names of the rows that the undo set keeps: the files an undo puts
// back.
std::vector<std::string> UndoFileNames();

// ---- the rules the night and the check share, from the events' table ----

// True when the night may move special ports (HVSTWPOR.DAT is written).
bool MovesPorts(const UtilityConfigRecord& config);
// True when the night rewrites the sector file.
bool RewritesSectorFile(const UtilityConfigRecord& config);
// True when a pass rewrites the sector file record by record, keeping the
// file before it as SECTTEMP.D8A: the worm hole, the alien advance, a port
// move.
bool PassesOverSectorRecords(const UtilityConfigRecord& config);
// True when the night reads the dump tool's list: only a port move does.
bool UsesRecordList(const UtilityConfigRecord& config);
