// The table of the night's files and the rules over the configuration.
#include "run/night_files.h"

namespace {

// Lets rows without a condition fill the same function pointer as the others, so callers need no
// null test.
bool Always(const UtilityConfigRecord&) { return true; }

bool LanesChange(const UtilityConfigRecord& c) { return c.SpaceLanesChange; }

// The table is built at the first call, so it is complete even for a caller that runs while other
// globals are being set up. Row order is commit order: the game files come before the logs that
// tell of them.
const std::vector<NightFile>& Rows() {
  static const std::vector<NightFile> rows = {
      // The game files and the worm hole's state, durable and kept for undo.
      {NightFileId::kSettings, kGameSettingsFileName, false, Change::kReplace,
       Flush::kDurable, true, true, Always},
      {NightFileId::kSectors, kSectorFileName, false, Change::kReplace,
       Flush::kDurable, true, true, RewritesSectorFile},
      {NightFileId::kPorts, kPortFileName, false, Change::kReplace,
       Flush::kDurable, true, true, MovesPorts},
      {NightFileId::kWormHole, kWormHoleFileName, false, Change::kReplace,
       Flush::kDurable, true, true, Always},
      // The work files.
      {NightFileId::kSectorBackup, kSectorTempName, false, Change::kReplace,
       Flush::kHandedOver, false, false, PassesOverSectorRecords},
      {NightFileId::kSectorCopy, kSectorFileName, true, Change::kReplace,
       Flush::kHandedOver, false, false, LanesChange},
      {NightFileId::kNewPortFile, kNewPortFileName, false, Change::kReplace,
       Flush::kHandedOver, false, false, MovesPorts},
      {NightFileId::kRecordList, kRecordListName, false, Change::kDumpTool,
       Flush::kHandedOver, false, false, Always},
      // The logs.
      {NightFileId::kSysopLog, kSysopLogName, true, Change::kAppend,
       Flush::kDurable, false, true, Always},
      {NightFileId::kUserLog, kUserLogName, true, Change::kAppend,
       Flush::kDurable, false, true, Always},
      // The history of the nights.
      {NightFileId::kHistory, kHistoryLogName, true, Change::kAppend,
       Flush::kDurable, false, false, Always},
  };
  return rows;
}

}  // namespace

std::string NightFile::Path(const std::string& log_directory) const {
  // With "LOGS/", kSectorCopy gives LOGS/HVSTWSEC.D8A, while kSectors, which has the same name,
  // stays HVSTWSEC.D8A.
  return (in_log_folder ? log_directory : std::string()) + name;
}

std::string NightFile::TempPath(const std::string& log_directory) const {
  return Path(log_directory) + kTempSuffix;
}

const std::vector<NightFile>& NightFiles() { return Rows(); }

const NightFile& NightFileOf(NightFileId id) {
  // Found by id and not by position, so rows can be reordered without touching the enum.
  for (const NightFile& row : Rows()) {
    if (row.id == id) return row;
  }
  return Rows().front();  // every id has its row
}

std::vector<std::string> UndoFileNames() {
  std::vector<std::string> names;
  for (const NightFile& row : Rows()) {
    // The bare name is enough because no row kept for undo lies in the log directory.
    if (row.kept_for_undo) names.push_back(row.name);
  }
  return names;
}

bool MovesPorts(const UtilityConfigRecord& c) {
  return c.SpaceLanesChange &&
         (c.MoveFirstSpecialPort || c.MoveOtherSpecialPorts);
}

bool RewritesSectorFile(const UtilityConfigRecord& c) {
  // A port move needs no term of its own, since it requires SpaceLanesChange.
  return c.WanderingWormHole || c.AlienAdvance || c.SpaceLanesChange;
}

bool PassesOverSectorRecords(const UtilityConfigRecord& c) {
  // The lanes change alone does not count here: with only SpaceLanesChange set, RewritesSectorFile
  // is true and this is false, so no SECTTEMP.D8A is expected.
  return c.WanderingWormHole || c.AlienAdvance || MovesPorts(c);
}

bool UsesRecordList(const UtilityConfigRecord& c) { return MovesPorts(c); }
