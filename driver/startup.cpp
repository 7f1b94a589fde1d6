// The run's start-up.
#include "driver/startup.h"

#include <filesystem>
#include <system_error>

#include "driver/config_warnings.h"
#include "driver/stop.h"
#include "gamedata/night.h"
#include "gamedata/sector_file.h"
#include "platform/commit.h"
#include "platform/console.h"
#include "platform/dos_text.h"
#include "platform/process.h"
#include "platform/random.h"
#include "run/config.h"
#include "run/logs.h"
#include "run/news.h"
#include "run/night_files.h"
#include "run/run_state.h"

namespace {

std::string CurrentFolder() {
  std::error_code ec;
  return std::filesystem::current_path(ec).string();
}

}  // namespace

bool FolderHoldsAGame() {
  for (const char* name :
       {kConfigFileName, kGameSettingsFileName, kSectorFileName, kPortFileName,
        kNewCommitFolderName, kCommitFolderName, kUndoFolderName}) {
    if (FileNameExists(name)) return true;
  }
  return false;
}

void StopWhereNoGameIs() {
  if (FolderHoldsAGame()) return;
  RunConsole().WriteLine("Cannot find Config file!");
  RunConsole().Say("VEXORED: " + CurrentFolder() +
                   " holds no game (no KELVEXOR.CFG, HVSTW.CFG or "
                   "HVSTWSEC.D8A); run VEXORED in the game's folder. Nothing "
                   "was done");
  StopRun(0);
}

IoStatus CheckFoldersForRoot() {
  IoStatus status = CheckFolderSafeForRoot("", CurrentFolder());
  const std::string logs = ConfiguredLogFolder();
  if (status.ok() && !logs.empty()) {
    status = CheckFolderSafeForRoot(logs, logs);
  }
  return status;
}

void ReadUtilityConfig() {
  NewsLines.Reset();
  DosTextReader reader;
  if (!reader.Open(kConfigFileName).ok()) {
    RunConsole().WriteLine("Cannot find Config file!");
    // The sysop needs to know where it was looked for.
    std::error_code ec;
    const std::string where =
        (std::filesystem::current_path(ec) / kConfigFileName).string();
    RunConsole().Say("VEXORED: looked for " + where);
    IgnoreError(AppendLine(kErrorLogName, "VEXORED ERROR :Cannot find Config "
                                          "file! (looked for " +
                                              where + ")"));
    StopRun(0);
  }
  ConfigReading reading;
  UtilityConfig = ParseUtilityConfig(reader, &reading);
  // What the check warns about, the night says too; it reads the file as
  // it always does.
  for (const std::string& warning : ConfigWarnings(UtilityConfig, reading)) {
    LogWarning(warning);
  }
  const LogDirectoryValue logs = ResolveLogDirectory(UtilityConfig.LogDirectory);
  StopOnFailure(logs.problem);
  if (!logs.warning.empty()) LogWarning(logs.warning);
  UtilityConfig.LogDirectory = logs.directory;
}

bool LogDirectoryIsGameFolder() {
  return UtilityConfig.SpaceLanesChange && SectorCopyIsSectorFile();
}

void CreateErrorLog() {
  DosTextWriter log;
  StopOnFailure(log.Create(kErrorLogName));
  // Room for the lines of a stop, when a full disk is the reason for it.
  log.ReserveRoom(4096);
  StopOnFailure(log.Close());
  RunState.error_log_ready = true;
}

namespace {

// Opens `name` for reading and writing and closes it again.
IoStatus OpenForUse(const std::string& name) {
  File file;
  IoStatus status = file.Open(name, OpenMode::kReadWrite);
  if (status.ok()) IgnoreError(file.Close());
  return status;
}

}  // namespace

bool FileExists(const std::string& name) {
  RunRandom().Seed(ClockSeed());
  return OpenForUse(name).ok();
}

namespace {

// The orderly stop for a required file that is not there or not usable: a
// file that is there gets one more line saying why it cannot be used
// (`unusable`, or a folder's or a read-only file's reason).
[[noreturn]] void StopForMissingFile(const std::string& name,
                                     const char* unusable =
                                         "read-only or in use by another "
                                         "program") {
  Console& console = RunConsole();
  console.Say("DID NOT FIND :" + name);
  StopOnFailure(AppendLine(kErrorLogName, "VEXORED.EXE DID NOT FIND :" + name));
  if (FileNameExists(name)) {
    const std::string why =
        IsDirectory(name)
            ? ResolveFileName(name) + " is a folder, not a file"
            : ResolveFileName(name) + " is there, but " + unusable;
    console.Say("VEXORED: " + why);
    StopOnFailure(AppendLine(kErrorLogName, "VEXORED ERROR :" + why));
  }
  StopRun(0);
}

}  // namespace

void RequireFile(const std::string& name, bool created) {
  RunRandom().Seed(ClockSeed());
  if (!created) {
    // A link stops the night, as it does wherever the night meets one.
    StopOnFailure(RefuseSymbolicLink(name, "use"));
    const IoStatus usable = OpenForUse(name);
    // A file that another program holds stops the night as it does
    // wherever it is met, with error 32; only a missing or read-only file
    // is an orderly stop.
    if (usable.number == dos_error::kSharingViolation) StopOnFailure(usable);
    if (!usable.ok()) StopForMissingFile(name);
  }
  RunConsole().Say((created ? "CREATED : " : "FOUND : ") + name);
}

void RequireProgram(const std::string& name) {
  if (!FileNameExists(name) || IsDirectory(name)) StopForMissingFile(name);
  if (!IsRunnableProgram(name)) {
    StopForMissingFile(name, ProgramsCarryExeSuffix()
                                 ? "not a program this system can start"
                                 : "not a program this system can start "
                                   "(chmod +x)");
  }
  RunConsole().Say("FOUND : " + name);
}

void RunPortDump() {
  const std::string tool = DumpToolName();
  // This night's list only: a list that an earlier night left must never
  // stand in for one the tool could not make.
  if (FileNameExists(kRecordListName))
    StopOnFailure(DeleteFile(kRecordListName));
  const int code = RunChildProgram(tool);
  if (code == kChildNotStarted || code == kChildEndedAbnormally) {
    IoStatus failed =
        ErrorStatus(code == kChildNotStarted ? dos_error::kBadFormat
                                             : dos_error::kGeneralFailure,
                    "run the dump tool", tool);
    failed.detail = code == kChildNotStarted ? "it could not be started"
                                             : "it did not end by itself";
    StopOnFailure(failed);
  }
  // A port move reads the list: without one the night stops here, before
  // any change, rather than at a draw that may or may not come.
  if (UsesRecordList(UtilityConfig) && !FileNameExists(kRecordListName)) {
    IoStatus none =
        ErrorStatus(dos_error::kFileNotFound, "find", kRecordListName);
    none.detail = code == 1 ? "the dump tool made no list: HVSTWPOR.DAT is not "
                              "a record-manager file"
                  : code == 2 ? "the dump tool made no list: it cannot open "
                                "HVSTWPOR.DAT"
                              : "the dump tool made no list";
    StopOnFailure(none);
  }
}

std::string DumpToolName() {
  const std::string exe = ResolveFileName("KELVEXRO.EXE");
  if (ProgramsCarryExeSuffix() || FileNameExists(exe)) return exe;
  return ResolveFileName("kelvexro");
}

void LogWarning(const std::string& text) {
  const std::string line = "VEXORED WARNING :" + text;
  RunConsole().Say(line);
  RunState.warnings.push_back(line);
  StopOnFailure(AppendLine(kErrorLogName, line));
}

void LogError(const std::string& text) {
  StopOnFailure(AppendLine(kErrorLogName, "VEXORED ERROR :" + text));
}

