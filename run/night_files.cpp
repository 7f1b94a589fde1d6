// The table of the night's files and the rules over the configuration.
#include "run/night_files.h"

#include "run/night_events.h"

namespace {

using P = FileFolder;
using C = Change;
using U = UndoCopy;
using H = HolderRule;
using W = WrittenBy;

// The table is built at the first call and lives until the program ends, so references to its rows
// stay valid. A file name is no key to a row: kSectors and kSectorCopy share one name and differ
// in folder, so look rows up by id.
const std::vector<NightFile>& Rows() {
  static const std::vector<NightFile> rows = {
      // The game files and the worm hole's state, durable and kept for undo.
      {NightFileId::kSettings, kGameSettingsFileName, P::kGameFolder,
       C::kReplace, Flush::kDurable, U::kKept, H::kStopsNight, W::kEveryNight},
      {NightFileId::kSectors, kSectorFileName, P::kGameFolder, C::kReplace,
       Flush::kDurable, U::kKept, H::kStopsNight, W::kEvents},
      {NightFileId::kPorts, kPortFileName, P::kGameFolder, C::kReplace,
       Flush::kDurable, U::kKept, H::kStopsNight, W::kEvents},
      {NightFileId::kWormHole, kWormHoleFileName, P::kGameFolder, C::kReplace,
       Flush::kDurable, U::kKept, H::kStopsNight, W::kEveryNight},
      // The work files.
      {NightFileId::kSectorBackup, kSectorTempName, P::kGameFolder, C::kReplace,
       Flush::kHandedOver, U::kNotKept, H::kLeftAlone, W::kEvents},
      {NightFileId::kSectorCopy, kSectorFileName, P::kLogFolder, C::kReplace,
       Flush::kHandedOver, U::kNotKept, H::kLeftAlone, W::kEvents},
      {NightFileId::kNewPortFile, kNewPortFileName, P::kGameFolder, C::kReplace,
       Flush::kHandedOver, U::kNotKept, H::kLeftAlone, W::kEvents},
      {NightFileId::kRecordList, kRecordListName, P::kGameFolder, C::kDumpTool,
       Flush::kHandedOver, U::kNotKept, H::kLeftAlone, W::kEveryNight},
      // The logs.
      {NightFileId::kSysopLog, kSysopLogName, P::kLogFolder, C::kAppend,
       Flush::kDurable, U::kNotKept, H::kStopsNight, W::kEveryNight},
      {NightFileId::kUserLog, kUserLogName, P::kLogFolder, C::kAppend,
       Flush::kDurable, U::kNotKept, H::kStopsNight, W::kEveryNight},
      // The history of the nights.
      {NightFileId::kHistory, kHistoryLogName, P::kLogFolder, C::kAppend,
       Flush::kDurable, U::kNotKept, H::kLeftAlone, W::kEveryNight},
  };
  return rows;
}

}  // namespace

// A kEvents row asks the events' table with its own id: with the alien advance alone on, kSectors
// gives true and kPorts false.
bool NightFile::WrittenOn(const UtilityConfigRecord& config) const {
  return written == WrittenBy::kEveryNight || EventsWrite(config, id);
}

// No separator is added, so `log_directory` must end with its own: "LOGS/" makes kSectorCopy
// "LOGS/HVSTWSEC.D8A", while kSectors stays the bare "HVSTWSEC.D8A".
std::string NightFile::Path(const std::string& log_directory) const {
  return (in_log_folder() ? log_directory : std::string()) + name;
}

std::string NightFile::TempPath(const std::string& log_directory) const {
  return Path(log_directory) + kTempSuffix;
}

const std::vector<NightFile>& NightFiles() { return Rows(); }

const NightFile& NightFileOf(NightFileId id) {
  for (const NightFile& row : Rows()) {
    if (row.id == id) return row;
  }
  // An id without a row would get the HVSTW.CFG row, so a new NightFileId must come with its row.
  return Rows().front();  // every id has its row
}

// The names carry no folder, which is enough while each kKept row lies in the game folder, as the
// four here do.
std::vector<std::string> UndoFileNames() {
  std::vector<std::string> names;
  for (const NightFile& row : Rows()) {
    if (row.kept_for_undo()) names.push_back(row.name);
  }
  return names;
}

bool MovesPorts(const UtilityConfigRecord& c) {
  return EventsWrite(c, NightFileId::kPorts);
}

bool RewritesSectorFile(const UtilityConfigRecord& c) {
  return EventsWrite(c, NightFileId::kSectors);
}

// The backup's row tells a pass from other rewrites: the lanes alone write kSectors but not
// kSectorBackup, so RewritesSectorFile is true and this is false.
bool PassesOverSectorRecords(const UtilityConfigRecord& c) {
  return EventsWrite(c, NightFileId::kSectorBackup);
}

// This asks for readers, since the list's row is kEveryNight and WrittenOn would be true with no
// event on.
bool UsesRecordList(const UtilityConfigRecord& c) {
  return EventsRead(c, NightFileId::kRecordList);
}
