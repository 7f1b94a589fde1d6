// The game's settings record: the first 153 bytes of HVSTW.CFG, kept as the
// file's bytes with the fields the system uses named. Every other byte, and
// any bytes after the 153rd of a longer file, survive the write-back.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/bytes.h"
#include "platform/files.h"
#include "run/night_files.h"
#include "run/night_stage.h"

struct Night;

// GameSettingsRecord: 153 bytes, packed, little-endian.
//   OFFSET SIZE NAME
//      2     2  SectorCount         (signed)
//      9     2  PortLimit           (signed, odd offset)
//     14     2  Turns               (signed)
//     31     2  ColonistRegen       (signed, odd offset)
//     41     1  PlanetDensity
//     78     2  SpecialPortSector1  (signed)
//     80     2  SpecialPortSector2  (signed)
//     82     2  SpecialPortSector3  (signed)
//     98     1  FerrengiSkittish
//     99     1  AlienSkittish
//    107     2  PhotonDuration      (unsigned, odd offset)
//    109     2  ReportedSetting     (unsigned, odd offset)
//    111     1  NavHazDecay
//    116     2  PortRegen           (signed)
//    151     2  AlienStrengthBase   (unsigned, odd offset)
//  all other bytes are the game's own and are kept as read.
struct GameSettingsRecord {
  static constexpr std::size_t kSize = 153;
  std::array<std::uint8_t, kSize> bytes{};
  // Bytes of HVSTW.CFG after the record, written back unchanged.
  std::vector<std::uint8_t> tail;

  std::int16_t SectorCount() const { return GetI16(&bytes[2]); }
  void SetSectorCount(std::int16_t v) { PutI16(&bytes[2], v); }
  std::int16_t PortLimit() const { return GetI16(&bytes[9]); }
  void SetPortLimit(std::int16_t v) { PutI16(&bytes[9], v); }
  std::int16_t Turns() const { return GetI16(&bytes[14]); }
  void SetTurns(std::int16_t v) { PutI16(&bytes[14], v); }
  std::int16_t ColonistRegen() const { return GetI16(&bytes[31]); }
  void SetColonistRegen(std::int16_t v) { PutI16(&bytes[31], v); }
  std::uint8_t PlanetDensity() const { return bytes[41]; }
  void SetPlanetDensity(std::uint8_t v) { bytes[41] = v; }
  // REQUIRES: 1 <= n <= 3.
  std::int16_t SpecialPortSector(int n) const {
    return GetI16(&bytes[78 + 2 * (n - 1)]);
  }
  void SetSpecialPortSector(int n, std::int16_t v) {
    PutI16(&bytes[78 + 2 * (n - 1)], v);
  }
  std::uint8_t FerrengiSkittish() const { return bytes[98]; }
  void SetFerrengiSkittish(std::uint8_t v) { bytes[98] = v; }
  std::uint8_t AlienSkittish() const { return bytes[99]; }
  void SetAlienSkittish(std::uint8_t v) { bytes[99] = v; }
  std::uint16_t PhotonDuration() const { return GetU16(&bytes[107]); }
  void SetPhotonDuration(std::uint16_t v) { PutU16(&bytes[107], v); }
  std::uint16_t ReportedSetting() const { return GetU16(&bytes[109]); }
  void SetReportedSetting(std::uint16_t v) { PutU16(&bytes[109], v); }
  std::uint8_t NavHazDecay() const { return bytes[111]; }
  void SetNavHazDecay(std::uint8_t v) { bytes[111] = v; }
  std::int16_t PortRegen() const { return GetI16(&bytes[116]); }
  void SetPortRegen(std::int16_t v) { PutI16(&bytes[116], v); }
  std::uint16_t AlienStrengthBase() const { return GetU16(&bytes[151]); }
  void SetAlienStrengthBase(std::uint16_t v) { PutU16(&bytes[151], v); }
};
static_assert(GameSettingsRecord::kSize == 153, "settings record size");

extern GameSettingsRecord GameSettings;

// Reads HVSTW.CFG into GameSettings. A file shorter than 153 bytes is a
// read failure (error 100) and changes nothing.
IoStatus LoadGameSettings(Night& night);

// Stages GameSettings (and the kept tail) as the new HVSTW.CFG, which the
// night's commit writes.
void SaveGameSettings(Night& night);
