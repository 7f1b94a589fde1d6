// The sector file and the sector map.
#include "gamedata/sector_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "driver/config.h"
#include "driver/logs.h"
#include "driver/report.h"
#include "driver/run_state.h"
#include "gamedata/settings.h"
#include "platform/random.h"

SectorMapTable SectorMap;
CandidateSectorsRecord CandidateSectors;

namespace {

// The load and the save each show one dot per 500-sector block of the
// largest map the game knew, eleven whatever N is.
constexpr int kMapProgressBlocks = 11;

// Warp slot 1 in a sector record; the six slots follow it.
constexpr std::size_t kWarpsOffset = 45;

// Sector s joins CandidateSectors when it has a fifth warp, no defences and
// no port, lies above the ten home sectors and wins a draw of 67 in 100.
// The draw is made only when every other condition holds.
void TestCandidate(int s, const SectorRecord& record) {
  if (record.Warp(5) == 0 || record.Fighters() != 0 ||
      record.PortNumber() != 0 || record.Mines() != 0 ||
      record.OtherMines() != 0 || s <= 10) {
    return;
  }
  if (RunRandom().Draw(100) >= 67) return;
  // Entries 1 to 99 keep the first candidates; entry 100 the latest.
  if (CandidateSectors.count < 100) ++CandidateSectors.count;
  CandidateSectors.Entry(CandidateSectors.count) = static_cast<std::int16_t>(s);
}

// Each news test draws first, whatever the record holds; a text made goes
// into a drawn slot before the next test's draw.
void MakeNews(int s, const SectorRecord& record) {
  // The texts are made only for the few records that give news.
  auto post = [s](const std::string& rest) {
    NewsLines.Set(RunRandom().Draw(8) + 1, std::to_string(s) + rest);
  };
  if (RunRandom().Draw(20) < 3 && record.Fighters() > 10) {
    post(" has " + std::to_string(record.Fighters()) + " fighters.");
  }
  if (RunRandom().Draw(20) < 3 && record.Mines() > 1) {
    post(" has " + std::to_string(record.Mines()) + " space mines.");
  }
  if (RunRandom().Draw(20) < 3 && record.DebrisPercent() > 1) {
    post(" has " + std::to_string(record.DebrisPercent()) + "% debris.");
  }
  if (RunRandom().Draw(75) < 3 && record.BeaconFirstByte() != 0) {
    post(" has a beacon.");
  }
}

// Puts the record's warps into the map, with every warp outside 0 to N set
// to 1 and reported. The sector copy keeps the wrong values.
IoStatus MapAndRepairWarps(int s, int n, const SectorRecord& record) {
  bool first_wrong = true;
  for (int slot = 1; slot <= 6; ++slot) {
    const std::int16_t warp = record.Warp(slot);
    if (warp >= 0 && warp <= n) {
      SectorMap.SetSlot(s, slot, warp);
      continue;
    }
    IoStatus status = SysopLog.WriteLine("");
    if (status.ok()) {
      status = SysopLog.WriteLine("VEXORED FIXED Sector:" + std::to_string(s) +
                                  " Warp #:" + std::to_string(slot));
    }
    if (status.ok() && first_wrong) {
      status = UserLog.WriteLine(
          "Vexored Found a problem in the datafiles, tell the");
      if (status.ok()) status = UserLog.WriteLine("sysop to run HVSTWFXX.EXE.");
    }
    if (!status.ok()) return status;
    first_wrong = false;
    SectorMap.SetSlot(s, slot, 1);
  }
  return OkStatus();
}

// Sector records are read and written in blocks of this many, about
// 64 KiB, rather than with one library call per record.
constexpr std::size_t kBlockRecords = 720;
constexpr std::size_t kBlockBytes = kBlockRecords * SectorRecord::kSize;

// The records wanted in the block that starts at record `first` of a pass
// over records 1 to n.
std::size_t BlockRecords(int first, int n) {
  return std::min(kBlockRecords, static_cast<std::size_t>(n - first + 1));
}

// The failure of a file that ends before record N, as a record-by-record
// reading reports it.
IoStatus ShortFile(const File& file) {
  return ErrorStatus(dos_error::kReadPastEnd, "read", file.name());
}

// Reads the next `records` records of `file` into `block`; *got is the
// count of bytes read, fewer than asked for when the file ends first.
IoStatus ReadBlock(File& file, std::uint8_t* block, std::size_t records,
                   std::size_t* got) {
  return file.ReadSome(block, records * SectorRecord::kSize, got);
}

// Reads records 1 to n of the sector file into the allocated map and into
// `copy`. Of a file that ends early, the whole records before its end are
// handled (news, repairs and their log lines) before the failure, as when
// the records are read one by one.
IoStatus LoadRecords(int n, ReplacementFile* copy) {
  File sector_file;
  IoStatus status = sector_file.Open(kSectorFileName, OpenMode::kRead);
  if (!status.ok()) return status;
  std::vector<std::uint8_t> block(kBlockBytes);
  SectorRecord record;
  for (int first = 1; first <= n;) {
    const std::size_t wanted = BlockRecords(first, n);
    std::size_t got = 0;
    status = ReadBlock(sector_file, block.data(), wanted, &got);
    if (!status.ok()) return status;
    const std::size_t whole = got / SectorRecord::kSize;
    status = copy->Write(block.data(), whole * SectorRecord::kSize);
    if (!status.ok()) return status;
    for (std::size_t i = 0; i < whole; ++i, ++first) {
      std::memcpy(record.bytes.data(), &block[i * SectorRecord::kSize],
                  SectorRecord::kSize);
      TestCandidate(first, record);
      MakeNews(first, record);
      status = MapAndRepairWarps(first, n, record);
      if (!status.ok()) return status;
    }
    if (whole < wanted) return ShortFile(sector_file);
  }
  return sector_file.Close();
}

}  // namespace

void SectorMapTable::Allocate(int sector_count) {
  rows_.assign(static_cast<std::size_t>(sector_count) + 1, {});
  loaded_ = true;
}

void SectorMapTable::Release() {
  rows_.clear();
  rows_.shrink_to_fit();
  loaded_ = false;
}

bool SectorCountInRange(int sector_count) {
  return sector_count >= kMinSectorCount && sector_count <= kMaxSectorCount;
}

IoStatus CheckSectorCount(int sector_count) {
  if (SectorCountInRange(sector_count)) return OkStatus();
  return ErrorStatus(dos_error::kInvalidNumber, "use",
                     "the sector count " + std::to_string(sector_count) +
                         " of " + kGameSettingsFileName + " (must be " +
                         std::to_string(kMinSectorCount) + " to " +
                         std::to_string(kMaxSectorCount) + ")");
}

std::string SectorCopyName() {
  return UtilityConfig.LogDirectory + kSectorFileName;
}

bool SectorCopyIsSectorFile() {
  namespace fs = std::filesystem;
  const fs::path copy(SectorCopyName());
  std::error_code ec;
  // The same file on disk under any name: a link, a case variant, a
  // directory spelled another way.
  if (fs::equivalent(ResolveFileName(copy.string()),
                     ResolveFileName(kSectorFileName), ec)) {
    return true;
  }
  // The sector file may be missing (the start-up check reports that later);
  // the copy is still the sector file when it names it in this directory.
  if (!SameIgnoringCase(copy.filename().string(), kSectorFileName)) {
    return false;
  }
  fs::path dir = copy.parent_path();
  if (dir.empty()) dir = ".";
  ec.clear();
  if (fs::equivalent(dir, ".", ec)) return true;
  ec.clear();
  const fs::path here = fs::weakly_canonical(fs::current_path(ec), ec);
  if (ec) return false;
  const fs::path there = fs::weakly_canonical(fs::absolute(dir, ec), ec);
  if (ec) return false;
  return here == there;
}

IoStatus LoadSectorMap() {
  const int n = RunState.sector_count;
  IoStatus status = CheckSectorCount(n);
  if (!status.ok()) return status;
  CandidateSectors.Clear();
  // The copy is the sysop's backup of the universe before the space lanes
  // change; it only takes the place of the previous copy when it is whole.
  ReplacementFile copy;
  status = copy.Create(SectorCopyName());
  if (!status.ok()) return status;
  status = SysopLog.WriteLine("***** Loading Sector Map ******");
  if (!status.ok()) return status;
  SectorMap.Allocate(n);
  for (int block = 0; block < kMapProgressBlocks; ++block) ProgressDot();
  status = LoadRecords(n, &copy);
  if (status.ok()) status = copy.Commit(Durability::kSystem);
  if (!status.ok()) SectorMap.Release();
  return status;
}

IoStatus SaveSectorMap() {
  const int n = RunState.sector_count;
  if (!SectorMap.loaded() || SectorMap.sector_count() != n) {
    return ErrorStatus(dos_error::kFileNotOpen, "save", "the sector map");
  }
  File copy;
  IoStatus status = copy.Open(SectorCopyName(), OpenMode::kRead);
  if (!status.ok()) return status;
  ReplacementFile sector_file;
  status = sector_file.Create(kSectorFileName);
  if (!status.ok()) return status;
  std::vector<std::uint8_t> block(kBlockBytes);
  for (int first = 1; first <= n;) {
    const std::size_t wanted = BlockRecords(first, n);
    std::size_t got = 0;
    status = ReadBlock(copy, block.data(), wanted, &got);
    if (!status.ok()) return status;
    if (got < wanted * SectorRecord::kSize) return ShortFile(copy);
    for (std::size_t i = 0; i < wanted; ++i, ++first) {
      std::uint8_t* warps = &block[i * SectorRecord::kSize + kWarpsOffset];
      for (int slot = 1; slot <= 6; ++slot) {
        PutI16(&warps[2 * (slot - 1)], SectorMap.Slot(first, slot));
      }
    }
    status = sector_file.Write(block.data(), got);
    if (!status.ok()) return status;
  }
  status = copy.Close();
  if (!status.ok()) return status;
  status = sector_file.Commit();
  if (!status.ok()) return status;
  SectorMap.Release();
  for (int block_dot = 0; block_dot < kMapProgressBlocks; ++block_dot) {
    ProgressDot();
  }
  return SysopLog.WriteLine("***** Saving Sector Map ******");
}

IoStatus SectorSignature(std::uint16_t* signature) {
  *signature = 0;
  File file;
  IoStatus status = file.Open(kSectorFileName, OpenMode::kRead);
  if (!status.ok()) return status;
  const int n = RunState.sector_count;
  std::uint16_t value = 0;
  std::vector<std::uint8_t> block(kBlockBytes);
  for (int first = 1; first <= n;) {
    const std::size_t wanted = BlockRecords(first, n);
    std::size_t got = 0;
    status = ReadBlock(file, block.data(), wanted, &got);
    if (!status.ok()) return status;
    if (got < wanted * SectorRecord::kSize) return ShortFile(file);
    for (std::size_t i = 0; i < wanted; ++i, ++first) {
      value ^= GetU16(&block[i * SectorRecord::kSize + kWarpsOffset]);
    }
  }
  status = file.Close();
  if (!status.ok()) return status;
  *signature = value;
  return OkStatus();
}

IoStatus RewriteSectorFile(
    const std::function<void(int sector, SectorRecord& record)>& change) {
  // One reading of the sector file writes both new files: SECTTEMP.D8A, the
  // sysop's backup of the sector file as it was before this pass (all of
  // it, records after N too), and the new sector file of records 1 to N.
  // The backup is put in place first, so that at every moment the game has
  // a whole sector file and SECTTEMP.D8A is whole.
  File old_file;
  IoStatus status = old_file.Open(kSectorFileName, OpenMode::kRead);
  if (!status.ok()) return status;
  ReplacementFile backup;
  status = backup.Create(kSectorTempName);
  if (!status.ok()) return status;
  ReplacementFile new_file;
  status = new_file.Create(kSectorFileName);
  if (!status.ok()) return status;
  const int n = RunState.sector_count;
  std::vector<std::uint8_t> block(kBlockBytes);
  SectorRecord record;
  bool short_file = false;
  for (int first = 1; first <= n && !short_file;) {
    const std::size_t wanted = BlockRecords(first, n);
    std::size_t got = 0;
    status = ReadBlock(old_file, block.data(), wanted, &got);
    if (!status.ok()) return status;
    status = backup.Write(block.data(), got);
    if (!status.ok()) return status;
    if (got < wanted * SectorRecord::kSize) {
      short_file = true;
      break;
    }
    for (std::size_t i = 0; i < wanted; ++i, ++first) {
      std::uint8_t* bytes = &block[i * SectorRecord::kSize];
      std::memcpy(record.bytes.data(), bytes, SectorRecord::kSize);
      change(first, record);
      std::memcpy(bytes, record.bytes.data(), SectorRecord::kSize);
    }
    status = new_file.Write(block.data(), got);
    if (!status.ok()) return status;
  }
  // The rest of the file, records after N, goes into the backup only.
  for (std::size_t got = 1; !short_file && got > 0;) {
    status = old_file.ReadSome(block.data(), block.size(), &got);
    if (!status.ok()) return status;
    status = backup.Write(block.data(), got);
    if (!status.ok()) return status;
  }
  status = old_file.Close();
  if (!status.ok()) return status;
  status = backup.Commit(Durability::kSystem);
  if (!status.ok()) return status;
  // A file of fewer than N records is still copied whole to SECTTEMP.D8A,
  // and the sector file stays as it is.
  if (short_file) return ShortFile(old_file);
  return new_file.Commit();
}
