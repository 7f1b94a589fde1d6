// The table of the night's events.
#include "run/night_events.h"

namespace {

// Line 4.
bool WormHoleOn(const UtilityConfigRecord& c) { return c.WanderingWormHole; }
// Line 36.
bool AliensOn(const UtilityConfigRecord& c) { return c.AlienAdvance; }
// Line 28.
bool LanesOn(const UtilityConfigRecord& c) { return c.SpaceLanesChange; }
// Line 38, on a night that rewires warps: the worm hole or the lanes.
bool ReachRepairOn(const UtilityConfigRecord& c) {
  return c.KeepUniverseWhole && (c.WanderingWormHole || c.SpaceLanesChange);
}
// Lines 5 and 6, on a night of the space lanes change: a port moves to one
// of the candidate sectors that only the lanes change gathers.
bool SpecialPortsOn(const UtilityConfigRecord& c) {
  return c.SpaceLanesChange &&
         (c.MoveFirstSpecialPort || c.MoveOtherSpecialPorts);
}
// Every night: each setting has its own line in the setting rows, and a
// night with none of them on changes none.
bool SettingsOn(const UtilityConfigRecord&) { return true; }

const std::vector<NightEvent>& Rows() {
  using F = NightFileId;
  static const std::vector<NightEvent> rows = {
      {NightEventId::kWormHole,
       WormHoleOn,
       " Wandering Worm Hole",
       HeadingShown::kWhenOn,
       {F::kSectors, F::kSectorBackup},
       {}},
      {NightEventId::kAliens,
       AliensOn,
       " Alien Race Advances",
       HeadingShown::kAlways,
       {F::kSectors, F::kSectorBackup},
       {}},
      {NightEventId::kSpaceLanes,
       LanesOn,
       " Space Lanes Change",
       HeadingShown::kWhenOn,
       {F::kSectors, F::kSectorCopy},
       {}},
      {NightEventId::kReachRepair,
       ReachRepairOn,
       nullptr,
       HeadingShown::kNever,
       {F::kSectors},
       {}},
      // The heading of the system level: the port moves and the settings.
      {NightEventId::kSpecialPorts,
       SpecialPortsOn,
       " System Level Changes",
       HeadingShown::kAlways,
       {F::kPorts, F::kNewPortFile, F::kSectors, F::kSectorBackup},
       {F::kRecordList}},
      {NightEventId::kSettings,
       SettingsOn,
       nullptr,
       HeadingShown::kNever,
       {F::kSettings},
       {}},
  };
  return rows;
}

bool Lists(const std::vector<NightFileId>& files, NightFileId file) {
  for (NightFileId listed : files) {
    if (listed == file) return true;
  }
  return false;
}

}  // namespace

const std::vector<NightEvent>& NightEvents() { return Rows(); }

const NightEvent& NightEventOf(NightEventId id) {
  return Rows()[static_cast<std::size_t>(id)];
}

bool EventIsOn(const UtilityConfigRecord& config, NightEventId id) {
  return NightEventOf(id).on(config);
}

bool EventsWrite(const UtilityConfigRecord& config, NightFileId file) {
  for (const NightEvent& event : Rows()) {
    if (event.on(config) && Lists(event.writes, file)) return true;
  }
  return false;
}

bool EventsRead(const UtilityConfigRecord& config, NightFileId file) {
  for (const NightEvent& event : Rows()) {
    if (event.on(config) && Lists(event.reads, file)) return true;
  }
  return false;
}
