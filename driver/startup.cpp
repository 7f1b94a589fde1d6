// The run's start-up.
#include "driver/startup.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "driver/config_warnings.h"
#include "driver/dump_apart.h"
#include "driver/stop.h"
#include "gamedata/night.h"
#include "gamedata/night_state.h"
#include "gamedata/sector_file.h"
#include "platform/checksum.h"
#include "platform/commit.h"
#include "platform/commit_files.h"
#include "platform/console.h"
#include "platform/dos_text.h"
#include "platform/interrupt.h"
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
  for (const char* name : {kConfigFileName, kGameSettingsFileName,
                           kSectorFileName, kPortFileName}) {
    if (FileNameExists(name)) return true;
  }
  for (const std::string& name : CommitNamesWhere(&CommitName::marks_a_game)) {
    if (FileNameExists(name)) return true;
  }
  return false;
}

void StopWhereNoGameIs(const std::string& what) {
  if (FolderHoldsAGame()) return;
  if (!what.empty()) {
    const bool undo = what == "undo";
    IoStatus none =
        ErrorStatus(dos_error::kNoMoreFiles, undo ? "undo" : "discard",
                    (undo ? "the last night in " : "a stopped commit in ") +
                        CurrentFolder());
    none.detail = undo ? "it holds no game: there is no night to undo"
                       : "it holds no game: there is no stopped commit to "
                         "discard";
    RunConsole().Say(FailureLine(none));
    StopRun(none.number);
  }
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

void ReadUtilityConfig(Night& night) {
  NewsLines.Reset();
  DosTextReader reader;
  if (!reader.Open(kConfigFileName).ok()) {
    RunConsole().WriteLine("Cannot find Config file!");
    // The sysop needs to know where it was looked for.
    std::error_code ec;
    const std::string where =
        (std::filesystem::current_path(ec) / kConfigFileName).string();
    RunConsole().Say("VEXORED: looked for " + where);
    IgnoreError(AppendToErrorLogOfRun(
        kErrorPrefix, "Cannot find Config file! (looked for " + where + ")"));
    StopRun(0);
  }
  ConfigReading reading;
  UtilityConfig = ParseUtilityConfig(reader, &reading);
  // What the check warns about, the night says too; it reads the file as
  // it always does.
  for (const std::string& warning : ConfigWarnings(UtilityConfig, reading)) {
    LogWarning(night, warning);
  }
  const LogDirectoryValue logs = ResolveLogDirectory(UtilityConfig.LogDirectory);
  StopOnFailure(logs.problem);
  if (!logs.warning.empty()) LogWarning(night, logs.warning);
  UtilityConfig.LogDirectory = logs.directory;
}

bool LogDirectoryIsGameFolder() {
  return UtilityConfig.SpaceLanesChange && SectorCopyIsSectorFile();
}

void CreateErrorLog(Night& night) {
  // Room for the lines of a stop, when a full disk is the reason for it.
  // The file system keeps the room past the file's end from run to run: an
  // empty log of the last run is kept as it is, room and all, so that a
  // disk that filled since still has it; one that holds lines is cut and
  // its room taken back at once.
  std::uint64_t size = 1;
  const bool empty = FileNameExists(kErrorLogName) &&
                     FileSizeOf(kErrorLogName, &size).ok() && size == 0;
  DosTextWriter log;
  StopOnFailure(empty ? log.OpenAppend(kErrorLogName)
                      : log.Create(kErrorLogName));
  log.ReserveRoom(kErrorLogReserve);
  StopOnFailure(log.Close());
  night.RunState.error_log_ready = true;
}

namespace {

// Opens `name` for reading and writing (for reading alone in a run that
// writes nothing) and closes it again.
IoStatus OpenForUse(const std::string& name, bool writes_nothing = false) {
  File file;
  IoStatus status =
      file.Open(name, writes_nothing ? OpenMode::kRead : OpenMode::kReadWrite);
  if (status.ok()) IgnoreError(file.Close());
  return status;
}

// How a file of the game stands in its digest.
enum class DigestState : std::uint8_t {
  kMissing = 0,
  kThere = 1,
  kUnreadable = 2,  // there, but its length or bytes could not be read
};

// The most of a file whose bytes go into the digest: the settings and the
// worm hole's state are far smaller.
constexpr std::size_t kDigestedBytes = 64 * 1024;

void AddWord(Checksum* digest, std::uint64_t word) {
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = std::uint8_t(word >> (8 * i));
  digest->Update(bytes, sizeof bytes);
}

// Adds `name` to `digest`: its name and state, its length, and with
// `bytes` the checksum of its first kDigestedBytes.
void AddFile(Checksum* digest, const std::string& name, bool bytes) {
  digest->Update(name.c_str(), name.size() + 1);
  DigestState state = DigestState::kMissing;
  std::uint64_t size = 0;
  Checksum content;
  if (FileNameExists(name)) {
    state = FileSizeOf(name, &size).ok() ? DigestState::kThere
                                         : DigestState::kUnreadable;
  }
  if (state == DigestState::kThere && bytes) {
    File file;
    if (file.Open(name, OpenMode::kRead).ok()) {
      std::uint8_t buffer[4096];
      std::size_t got = 0;
      while (content.size() < kDigestedBytes &&
             file.ReadSome(buffer, sizeof buffer, &got).ok() && got > 0) {
        content.Update(buffer, got);
      }
      IgnoreError(file.Close());
    } else {
      state = DigestState::kUnreadable;
    }
  }
  const std::uint8_t state_byte = static_cast<std::uint8_t>(state);
  digest->Update(&state_byte, 1);
  AddWord(digest, size);
  AddWord(digest, content.Value());
}

// Seeds the run's generator for the night; the game's digest is read once.
void SeedRunRandom(RunStateRecord& run) {
  if (!run.game_digest_taken) {
    run.game_digest = GameDigest();
    run.game_digest_taken = true;
  }
  RunRandom().Seed(NightSeed(ReadClock(), run.game_digest));
}

}  // namespace

std::uint64_t GameDigest() {
  Checksum digest;
  AddFile(&digest, kGameSettingsFileName, true);
  AddFile(&digest, kWormHoleFileName, true);
  // The sector file is large: its length stands for it, and the logs'
  // lengths tell that the game was played or a night ran.
  AddFile(&digest, kSectorFileName, false);
  AddFile(&digest, kPortFileName, false);
  AddFile(&digest, SysopLogName(), false);
  AddFile(&digest, UserLogName(), false);
  AddFile(&digest, HistoryLogName(), false);
  return digest.Value();
}

bool OpensForUse(const std::string& name) { return OpenForUse(name).ok(); }

bool FileExists(Night& night, const std::string& name) {
  SeedRunRandom(night.RunState);
  return OpenForUse(name, night.RunState.writes_nothing).ok();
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
  StopOnFailure(AppendToErrorLogOfRun(kMissingPrefix, name));
  if (FileNameExists(name)) {
    const std::string why =
        IsDirectory(name)
            ? ResolveFileName(name) + " is a folder, not a file"
            : ResolveFileName(name) + " is there, but " + unusable;
    console.Say("VEXORED: " + why);
    StopOnFailure(AppendToErrorLogOfRun(kErrorPrefix, why));
    StopOrderly("did not find " + name + ": " + why);
  }
  StopOrderly("did not find " + name);
}

}  // namespace

void RequireFile(Night& night, const std::string& name, bool created) {
  SeedRunRandom(night.RunState);
  if (!created) {
    // A link stops the night, as it does wherever the night meets one.
    StopOnFailure(RefuseSymbolicLink(name, "use"));
    const bool looks = night.RunState.writes_nothing;
    const IoStatus usable = OpenForUse(name, looks);
    // A file that another program holds stops the night as it does
    // wherever it is met, with error 32; only a missing or read-only file
    // is an orderly stop.
    if (usable.number == dos_error::kSharingViolation) StopOnFailure(usable);
    if (!usable.ok() && looks) StopForMissingFile(name, "cannot be read");
    if (!usable.ok()) StopForMissingFile(name);
  }
  RunConsole().Say(std::string(!created ? "FOUND : "
                               : night.RunState.writes_nothing
                                   ? "TO BE CREATED : "
                                   : "CREATED : ") +
                   name);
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

namespace {

// What the night makes of the dump tool's run (`code`, its last words
// `said`, whether its list `list` is there): a tool that could not be
// started or did not end by itself stops it, as a missing list does when
// the night moves ports.
void JudgePortDump(const std::string& tool, int code, const std::string& said,
                   const std::string& list) {
  // A stop signal while the tool ran (Ctrl-C reaches the tool too) stops
  // the night here, whatever became of the tool.
  ActOnStopSignal();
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
  // any change, rather than at a draw that may or may not come. The tool's
  // own words say why (it cannot open the port file, or cannot write the
  // list: a full disk, a folder in the way).
  if (UsesRecordList(UtilityConfig) && !FileNameExists(list)) {
    IoStatus none =
        ErrorStatus(dos_error::kFileNotFound, "find", kRecordListName);
    none.detail =
        code == 1 ? "the dump tool made no list: HVSTWPOR.DAT is not a "
                    "record-manager file"
        : !said.empty()
            ? "the dump tool made no list; it said: " + ControlsShown(said)
            : "the dump tool made no list";
    StopOnFailure(none);
  }
}

// The port dump of a run that writes nothing: the tool lists a copy of the
// port file in a folder of its own, and the night's steps read that list.
// The folder goes when the process ends, however a stop ends it.
void RunPortDumpApart(Night& night, const std::string& tool) {
  static DumpFolder apart("vexored-preview-");
  std::string said;
  IoStatus trial;
  const int code = apart.RunTool(tool, &said, &trial);
  StopOnFailure(trial);
  night.record_list = apart.ListName();
  JudgePortDump(tool, code, said, night.record_list);
}

}  // namespace

void RunPortDump(Night& night) {
  const std::string tool = DumpToolName();
  if (night.RunState.writes_nothing) {
    RunPortDumpApart(night, tool);
    return;
  }
  // This night's list only: a list that an earlier night left must never
  // stand in for one the tool could not make.
  if (FileNameExists(kRecordListName)) {
    const IoStatus deleted = DeleteFile(kRecordListName);
    // Where a program that holds the old list stops its deletion (Windows),
    // a night that moves no port goes on without a list.
    if (deleted.number == dos_error::kSharingViolation &&
        !UsesRecordList(UtilityConfig)) {
      LogWarning(
          night,
          ResolveFileName(kRecordListName) +
              " is in use by another program; it was not written tonight");
      return;
    }
    StopOnFailure(deleted);
  }
  // The undo set before the last one goes while the tool runs, beside it:
  // the night needs it no more, and its removal then costs the night no
  // time. Where it cannot go now, the commit's own removal before its
  // record stops the night with the reason.
  std::string said;
  const int code =
      RunChildProgram(tool, &said, [] { IgnoreError(RemoveOldUndoSet()); });
  JudgePortDump(tool, code, said, kRecordListName);
}

std::string DumpToolName() {
  const std::string exe = ResolveFileName("KELVEXRO.EXE");
  if (ProgramsCarryExeSuffix() || FileNameExists(exe)) return exe;
  return ResolveFileName("kelvexro");
}

void LogWarning(Night& night, const std::string& text) {
  const std::string line = kWarningPrefix + text;
  RunConsole().Say(line);
  night.RunState.warnings.push_back(line);
  StopOnFailure(AppendToErrorLogOfRun(kWarningPrefix, text));
}

void LogError(const std::string& text) {
  StopOnFailure(AppendToErrorLogOfRun(kErrorPrefix, text));
}

