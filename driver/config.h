// The sysop's configuration, KELVEXOR.CFG: the log directory, the switches
// of the events and randomizers and their limits, one value per line.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos_text.h"

constexpr const char* kConfigFileName = "KELVEXOR.CFG";

struct UtilityConfigRecord {
  std::string LogDirectory;  // put directly in front of the log file names
  bool WanderingWormHole = false;
  bool MoveFirstSpecialPort = false;
  bool MoveOtherSpecialPorts = false;
  bool RandomizeColonists = false;
  std::int16_t ColonistMin = 0;
  std::int16_t ColonistMax = 0;
  bool RandomizeTurns = false;
  std::int16_t TurnsMin = 0;
  std::int16_t TurnsMax = 0;
  bool RandomizePortRegen = false;
  std::int16_t PortRegenMin = 0;
  std::int16_t PortRegenMax = 0;
  bool RandomizePhoton = false;
  std::int16_t PhotonMin = 0;
  std::int16_t PhotonMax = 0;
  bool RandomizeNavHaz = false;
  std::int16_t NavHazMin = 0;
  std::int16_t NavHazMax = 0;
  bool RandomizePlanetDensity = false;
  std::int16_t PlanetDensityMin = 0;
  std::int16_t PlanetDensityMax = 0;
  bool ShowReportedSetting = false;
  std::uint8_t ReportedSettingMin = 0;
  std::uint8_t ReportedSettingMax = 0;
  bool SpaceLanesChange = false;
  std::int16_t PemaWarps = 0;
  bool RandomizeFerrengi = false;
  std::uint8_t FerrengiMin = 0;
  std::uint8_t FerrengiMax = 0;
  bool RandomizeAliens = false;
  std::uint8_t AlienMin = 0;
  std::uint8_t AlienMax = 0;
  bool AlienAdvance = false;
  std::int16_t AlienAdvanceCount = 0;
};

// The run's configuration, filled by ReadUtilityConfig.
extern UtilityConfigRecord UtilityConfig;

// Reads one number token: an optional sign, then decimal digits or '$' and
// hexadecimal digits. A decimal number must fit a signed 32-bit integer, a
// hexadecimal one 32 bits (taken as two's complement). False, with 0 in
// `*value`, for anything else, including a token without digits.
bool ParseConfigNumber(const std::string& token, std::int32_t* value);

// Reads the configuration from `reader` by the rules of its lines. Reading
// errors are never reported: a malformed number gives 0 and every later
// value reads as empty text, 0 or off.
UtilityConfigRecord ParseUtilityConfig(DosTextReader& reader);

// Sets the eight news lines to a single blank and fills UtilityConfig from
// KELVEXOR.CFG. A missing file is an orderly stop: "Cannot find Config
// file!" on the console and exit status 0.
void ReadUtilityConfig();
