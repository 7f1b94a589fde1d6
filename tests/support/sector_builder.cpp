// Sector files built in code for the tests.
#include "support/sector_builder.h"

#include <fstream>
#include <iterator>

namespace {

// Every byte first gets a value worked out from the sector and its position, and the fields that
// must start empty are cleared afterwards. The pattern loop has to run first, since it writes over
// the whole record, the sector number included.
SectorRecord MakeRecord(int sector) {
  SectorRecord record;
  for (std::size_t i = 0; i < SectorRecord::kSize; ++i) {
    // The cast keeps the low eight bits. For sector 2, byte 6 is 14 + 78 + 1 = 93, while byte 20
    // is 275, stored as 19.
    record.bytes[i] = static_cast<std::uint8_t>(sector * 7 + i * 13 + 1);
  }
  record.SetSectorNumber(static_cast<std::uint16_t>(sector));
  record.bytes[4] = 0;  // no beacon; the rest of the beacon keeps the pattern
  for (int slot = 1; slot <= 6; ++slot) record.SetWarp(slot, 0);
  record.SetPortNumber(0);
  record.bytes[59] = 0;  // DebrisPercent
  record.SetFighters(0);
  record.SetFighterOwner(0);
  record.SetMines(0);
  record.bytes[67] = 0;  // OtherMines
  record.SetMineOwner(0);
  return record;
}

}  // namespace

SectorFileBuilder::SectorFileBuilder(int sector_count) {
  for (int s = 1; s <= sector_count; ++s) records_.push_back(MakeRecord(s));
}

// Sectors count from 1 and the vector from 0. Sector 0 becomes a huge index after the cast, so
// at() throws std::out_of_range for it just as it does for a sector past the end.
SectorRecord& SectorFileBuilder::Sector(int sector) {
  return records_.at(static_cast<std::size_t>(sector - 1));
}

const SectorRecord& SectorFileBuilder::Sector(int sector) const {
  return records_.at(static_cast<std::size_t>(sector - 1));
}

SectorFileBuilder& SectorFileBuilder::Warps(int sector,
                                            std::initializer_list<int> warps) {
  // SlotList fills up to six slots, so Warps(5, {2, 9}) gives 2, 9, 0, 0, 0, 0 and clears whatever
  // warps the sector had before.
  const auto slots = SlotList(warps);
  for (int slot = 1; slot <= 6; ++slot) {
    Sector(sector).SetWarp(slot, slots[static_cast<std::size_t>(slot - 1)]);
  }
  return *this;
}

SectorFileBuilder& SectorFileBuilder::AddSector() {
  // Growing the vector may move the records, so a reference taken from Sector() must not be used
  // after this call.
  records_.push_back(MakeRecord(sector_count() + 1));
  return *this;
}

std::vector<std::uint8_t> SectorFileBuilder::Bytes() const {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(records_.size() * SectorRecord::kSize);
  for (const auto& record : records_) {
    bytes.insert(bytes.end(), record.bytes.begin(), record.bytes.end());
  }
  return bytes;
}

void SectorFileBuilder::Write(const std::filesystem::path& path) const {
  const auto bytes = Bytes();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<SectorRecord> ReadSectorRecords(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes(std::istreambuf_iterator<char>(in), {});
  // The integer division drops a partial record at the end. A file that can't be opened reads as
  // no bytes and gives an empty vector.
  std::vector<SectorRecord> records(bytes.size() / SectorRecord::kSize);
  for (std::size_t r = 0; r < records.size(); ++r) {
    for (std::size_t i = 0; i < SectorRecord::kSize; ++i) {
      records[r].bytes[i] =
          static_cast<std::uint8_t>(bytes[r * SectorRecord::kSize + i]);
    }
  }
  return records;
}

std::array<std::int16_t, 6> WarpsOf(const SectorRecord& record) {
  std::array<std::int16_t, 6> slots{};
  for (int slot = 1; slot <= 6; ++slot) {
    slots[static_cast<std::size_t>(slot - 1)] = record.Warp(slot);
  }
  return slots;
}

std::array<std::int16_t, 6> SlotList(const std::vector<int>& warps) {
  std::array<std::int16_t, 6> slots{};
  std::size_t i = 0;
  for (int warp : warps) {
    // Values past the sixth are ignored, which also keeps the index inside the array.
    if (i < slots.size()) slots[i++] = static_cast<std::int16_t>(warp);
  }
  return slots;
}
