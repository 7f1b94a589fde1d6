// The fields of UtilityConfigRecord by kind, for the fuzz targets that set
// or compare whole records.
#pragma once

#include <cstdint>

#include "driver/config.h"

namespace fuzz {

using Config = UtilityConfigRecord;

// The switches of the report's bars first, then those of its YES marks.
inline bool Config::*const kSwitches[] = {
    &Config::RandomizeColonists,    &Config::RandomizeTurns,
    &Config::RandomizePortRegen,    &Config::RandomizePhoton,
    &Config::RandomizeNavHaz,       &Config::RandomizePlanetDensity,
    &Config::ShowReportedSetting,   &Config::SpaceLanesChange,
    &Config::RandomizeFerrengi,     &Config::RandomizeAliens,
    &Config::WanderingWormHole,     &Config::MoveFirstSpecialPort,
    &Config::MoveOtherSpecialPorts, &Config::AlienAdvance,
};

inline std::int16_t Config::*const kNumbers16[] = {
    &Config::ColonistMin, &Config::ColonistMax,       &Config::TurnsMin,
    &Config::TurnsMax,    &Config::PortRegenMin,      &Config::PortRegenMax,
    &Config::PhotonMin,   &Config::PhotonMax,         &Config::NavHazMin,
    &Config::NavHazMax,   &Config::PlanetDensityMin,  &Config::PlanetDensityMax,
    &Config::PemaWarps,   &Config::AlienAdvanceCount,
};

inline std::uint8_t Config::*const kNumbers8[] = {
    &Config::ReportedSettingMin, &Config::ReportedSettingMax,
    &Config::FerrengiMin,        &Config::FerrengiMax,
    &Config::AlienMin,           &Config::AlienMax,
};

inline bool SameConfig(const Config& a, const Config& b) {
  if (a.LogDirectory != b.LogDirectory) return false;
  for (const auto field : kSwitches) {
    if (a.*field != b.*field) return false;
  }
  for (const auto field : kNumbers16) {
    if (a.*field != b.*field) return false;
  }
  for (const auto field : kNumbers8) {
    if (a.*field != b.*field) return false;
  }
  return true;
}

}  // namespace fuzz
