// Sector files built in code for the tests: N records in sector order, each
// with its own SectorNumber and a pattern in every byte the system keeps as
// read, and every field the system looks at (beacon, warps, port, debris,
// defences) empty until a test sets it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <vector>

#include "gamedata/sector_file.h"

class SectorFileBuilder {
 public:
  explicit SectorFileBuilder(int sector_count);

  int sector_count() const { return static_cast<int>(records_.size()); }
  // REQUIRES: 1 <= sector <= sector_count().
  SectorRecord& Sector(int sector);
  const SectorRecord& Sector(int sector) const;
  // Sets slots 1, 2, ... of `sector` to `warps` and the rest to 0.
  SectorFileBuilder& Warps(int sector, std::initializer_list<int> warps);
  // Appends one more record (a file longer than the run's count).
  SectorFileBuilder& AddSector();

  std::vector<std::uint8_t> Bytes() const;
  // Writes the records to `path` (the game's sector file by default).
  void Write(const std::filesystem::path& path = kSectorFileName) const;

 private:
  std::vector<SectorRecord> records_;
};

// The whole records of a sector file; a partial record at the end is
// dropped.
std::vector<SectorRecord> ReadSectorRecords(
    const std::filesystem::path& path = kSectorFileName);

std::array<std::int16_t, 6> WarpsOf(const SectorRecord& record);

// Six slot values for comparisons: listed values first, then zeros.
std::array<std::int16_t, 6> SlotList(const std::vector<int>& warps);
