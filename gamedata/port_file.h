// The rewrite of the game's port file HVSTWPOR.DAT: a port record found
// through the record location list KELTEMP.DAT gets a new sector, the file
// is rebuilt as KELPOR.DAT and put in place of the old one, and the sector
// file names the port in its new sector.
#pragma once

#include <array>
#include <cstdint>

#include "platform/bytes.h"
#include "platform/files.h"

constexpr const char* kPortFileName = "HVSTWPOR.DAT";
constexpr const char* kNewPortFileName = "KELPOR.DAT";
constexpr const char* kRecordListName = "KELTEMP.DAT";

// PortRecord: the first 140 bytes at a listed position, little-endian.
//   OFFSET SIZE NAME
//      0     2  PortNumber  (signed)
//      2     2  Sector      (unsigned)
//      4   136  (kept as read)
struct PortRecord {
  static constexpr std::size_t kSize = 140;
  std::array<std::uint8_t, kSize> bytes{};
  std::int16_t PortNumber() const { return GetI16(&bytes[0]); }
  std::uint16_t Sector() const { return GetU16(&bytes[2]); }
  void SetSector(std::uint16_t v) { PutU16(&bytes[2], v); }
};
static_assert(PortRecord::kSize == 140, "port record size");

// Moves the port of `old_sector` to `new_sector`. On return `new_sector` is
// unchanged when the port moved (the port file and the sector file were
// rewritten), or equal to `old_sector` when nothing moved and no game file
// was touched.
IoStatus MovePort(std::int16_t old_sector, std::int16_t& new_sector);
