// The sector file and the sector map.
#include "gamedata/sector_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "run/config.h"
#include "run/logs.h"
#include "run/news.h"
#include "run/run_state.h"
#include "gamedata/settings.h"
#include "platform/random.h"

SectorMapTable SectorMap;
CandidateSectorsRecord CandidateSectors;
StagedSectorFile SectorFileStage;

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

// The failure of a file that ends before record N, as a record-by-record
// reading reports it.
IoStatus ShortFile() {
  return ErrorStatus(dos_error::kReadPastEnd, "read", SectorFileStage.name());
}

// The staged sector file, read from disk on first use, that holds records 1
// to n; a shorter file fails with error 100.
IoStatus StagedRecords(int n) {
  IoStatus status = SectorFileStage.Load();
  if (!status.ok()) return status;
  return SectorFileStage.HoldsRecords(n) ? OkStatus() : ShortFile();
}

// Reads records 1 to n of the staged sector file into the allocated map and
// into `copy`. Of a file that ends early, the whole records before its end
// are handled (news, repairs and their log lines) before the failure, as
// when the records are read one by one.
IoStatus LoadRecords(int n, ReplacementFile* copy) {
  IoStatus status = SectorFileStage.Load();
  if (!status.ok()) return status;
  const int whole = static_cast<int>(
      std::min<std::size_t>(SectorFileStage.size() / SectorRecord::kSize,
                            static_cast<std::size_t>(n)));
  if (whole > 0) {
    status = copy->Write(SectorFileStage.Record(1),
                         std::size_t(whole) * SectorRecord::kSize);
    if (!status.ok()) return status;
  }
  SectorRecord record;
  for (int s = 1; s <= whole; ++s) {
    record = SectorRecord::ReadFrom(SectorFileStage.Record(s));
    TestCandidate(s, record);
    MakeNews(s, record);
    status = MapAndRepairWarps(s, n, record);
    if (!status.ok()) return status;
  }
  return whole < n ? ShortFile() : OkStatus();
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

IoStatus StagedSectorFile::Load() {
  if (loaded_) return OkStatus();
  IoStatus status = ReadWholeFile(kSectorFileName, &bytes_);
  name_ = ResolveFileName(kSectorFileName);
  if (!status.ok()) {
    bytes_.clear();
    return status;
  }
  size_ = bytes_.size();
  loaded_ = true;
  return OkStatus();
}

void StagedSectorFile::SetRecord(int s, const SectorRecord& record) {
  std::uint8_t* bytes = &bytes_[std::size_t(s - 1) * SectorRecord::kSize];
  if (std::memcmp(bytes, record.bytes.data(), SectorRecord::kSize) == 0) return;
  // The first change since the last pass began keeps the record as that
  // pass found it, for SECTTEMP.D8A.
  if (passes_ > 0 && std::size_t(s) * SectorRecord::kSize <= backup_size_) {
    if (saved_at_.size() <= std::size_t(s)) saved_at_.resize(std::size_t(s) + 1, -1);
    if (saved_at_[std::size_t(s)] < 0) {
      saved_at_[std::size_t(s)] = static_cast<std::int32_t>(saved_.size());
      saved_.insert(saved_.end(), bytes, bytes + SectorRecord::kSize);
    }
  }
  std::memcpy(bytes, record.bytes.data(), SectorRecord::kSize);
}

void StagedSectorFile::BeginPass() {
  ++passes_;
  backup_size_ = size_;
  saved_at_.clear();
  saved_.clear();
}

void StagedSectorFile::EndRewrite(int n) {
  size_ = std::min(size_, std::size_t(n) * SectorRecord::kSize);
  rewritten_ = true;
}

IoStatus StagedSectorFile::WriteNewFile(ReplacementFile& file) const {
  return file.Write(bytes_.data(), size_);
}

IoStatus StagedSectorFile::WriteBackup(ReplacementFile& file) const {
  // The file's bytes, with each record changed since the pass began as it
  // was then.
  std::size_t written = 0;
  for (std::size_t s = 1; s < saved_at_.size(); ++s) {
    if (saved_at_[s] < 0) continue;
    const std::size_t at = (s - 1) * SectorRecord::kSize;
    IoStatus status = file.Write(&bytes_[written], at - written);
    if (!status.ok()) return status;
    status = file.Write(&saved_[std::size_t(saved_at_[s])], SectorRecord::kSize);
    if (!status.ok()) return status;
    written = at + SectorRecord::kSize;
  }
  return file.Write(bytes_.data() + written, backup_size_ - written);
}

void StagedSectorFile::Reset() {
  sector_copy_.Abandon();
  has_sector_copy_ = false;
  bytes_.clear();
  bytes_.shrink_to_fit();
  size_ = 0;
  name_.clear();
  loaded_ = false;
  rewritten_ = false;
  passes_ = 0;
  backup_size_ = 0;
  saved_at_.clear();
  saved_.clear();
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
  // change; the night's commit puts it in place of the previous copy.
  ReplacementFile& copy = SectorFileStage.sector_copy();
  status = copy.Create(SectorCopyName());
  if (!status.ok()) return status;
  status = SysopLog.WriteLine("***** Loading Sector Map ******");
  if (!status.ok()) return status;
  SectorMap.Allocate(n);
  for (int block = 0; block < kMapProgressBlocks; ++block) ProgressDot();
  status = LoadRecords(n, &copy);
  if (!status.ok()) {
    SectorMap.Release();
    copy.Abandon();
    return status;
  }
  SectorFileStage.set_has_sector_copy(true);
  return OkStatus();
}

IoStatus SaveSectorMap() {
  const int n = RunState.sector_count;
  if (!SectorMap.loaded() || SectorMap.sector_count() != n) {
    return ErrorStatus(dos_error::kFileNotOpen, "save", "the sector map");
  }
  IoStatus status = StagedRecords(n);
  if (!status.ok()) return status;
  SectorRecord record;
  for (int s = 1; s <= n; ++s) {
    record = SectorRecord::ReadFrom(SectorFileStage.Record(s));
    for (int slot = 1; slot <= 6; ++slot) {
      record.SetWarp(slot, SectorMap.Slot(s, slot));
    }
    SectorFileStage.SetRecord(s, record);
  }
  SectorFileStage.EndRewrite(n);
  SectorMap.Release();
  for (int block_dot = 0; block_dot < kMapProgressBlocks; ++block_dot) {
    ProgressDot();
  }
  return SysopLog.WriteLine("***** Saving Sector Map ******");
}

IoStatus SectorSignature(std::uint16_t* signature) {
  *signature = 0;
  const int n = RunState.sector_count;
  IoStatus status = StagedRecords(n);
  if (!status.ok()) return status;
  std::uint16_t value = 0;
  for (int s = 1; s <= n; ++s) {
    value ^= GetU16(SectorFileStage.Record(s) + kWarpsOffset);
  }
  *signature = value;
  return OkStatus();
}

IoStatus RewriteSectorRecords(
    const std::vector<int>& sectors,
    const std::function<void(int sector, SectorRecord& record)>& change) {
  const int n = RunState.sector_count;
  // A file of fewer than N records stops the night: nothing of it is
  // committed.
  IoStatus status = StagedRecords(n);
  if (!status.ok()) return status;
  SectorFileStage.BeginPass();
  SectorRecord record;
  int previous = 0;
  for (const int s : sectors) {
    if (s <= previous || s > n) continue;
    previous = s;
    record = SectorRecord::ReadFrom(SectorFileStage.Record(s));
    change(s, record);
    SectorFileStage.SetRecord(s, record);
  }
  SectorFileStage.EndRewrite(n);
  return OkStatus();
}

IoStatus FindSectorRecords(const std::vector<std::int32_t>& numbers,
                           std::vector<int>* positions) {
  positions->clear();
  const int n = RunState.sector_count;
  IoStatus status = StagedRecords(n);
  if (!status.ok()) return status;
  for (int s = 1; s <= n; ++s) {
    const std::int32_t number = GetU16(SectorFileStage.Record(s));
    for (const std::int32_t wanted : numbers) {
      if (number == wanted) {
        positions->push_back(s);
        break;
      }
    }
  }
  return OkStatus();
}
