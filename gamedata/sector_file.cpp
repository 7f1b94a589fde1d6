// The sector file and the sector map.
#include "gamedata/sector_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "gamedata/night_state.h"
#include "gamedata/settings.h"
#include "platform/random.h"
#include "run/config.h"
#include "run/logs.h"
#include "run/news.h"
#include "run/run_state.h"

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

// Puts the record's warps into the map, with every warp outside 0 to N
// repaired (RepairedWarp) and reported. The sector copy keeps the wrong
// values.
void MapAndRepairWarps(Night& night, int s, int n, const SectorRecord& record) {
  bool first_wrong = true;
  for (int slot = 1; slot <= 6; ++slot) {
    const std::int16_t warp = record.Warp(slot);
    SectorMap.SetSlot(s, slot, RepairedWarp(warp, n));
    if (warp >= 0 && warp <= n) continue;
    night.SysopLog.WriteLine("");
    night.SysopLog.WriteLine("VEXORED FIXED Sector:" + std::to_string(s) +
                             " Warp #:" + std::to_string(slot));
    if (first_wrong) {
      night.UserLog.WriteLine(
          "Vexored Found a problem in the datafiles, tell the");
      night.UserLog.WriteLine("sysop to run HVSTWFXX.EXE.");
    }
    first_wrong = false;
  }
}

// The failure of a file that ends before record N, as a record-by-record
// reading reports it.
IoStatus ShortFile(const Night& night) {
  return ErrorStatus(dos_error::kReadPastEnd, "read",
                     night.SectorFileStage.name());
}

// The staged sector file, read from disk on first use, that holds records 1
// to n; a shorter file fails with error 100.
IoStatus StagedRecords(Night& night, int n) {
  IoStatus status = night.SectorFileStage.Load();
  if (!status.ok()) return status;
  return night.SectorFileStage.HoldsRecords(n) ? OkStatus() : ShortFile(night);
}

// Reads records 1 to n of the staged sector file into the allocated map. Of
// a file that ends early, the whole records before its end are handled
// (news, repairs and their log lines) before the failure, as when the
// records are read one by one.
IoStatus LoadRecords(Night& night, int n) {
  IoStatus status = night.SectorFileStage.Load();
  if (!status.ok()) return status;
  const int whole = static_cast<int>(
      std::min<std::size_t>(night.SectorFileStage.size() / SectorRecord::kSize,
                            static_cast<std::size_t>(n)));
  SectorRecord record;
  for (int s = 1; s <= whole; ++s) {
    record = SectorRecord::ReadFrom(night.SectorFileStage.Record(s));
    TestCandidate(s, record);
    MakeNews(s, record);
    MapAndRepairWarps(night, s, n, record);
  }
  return whole < n ? ShortFile(night) : OkStatus();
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
  // The stamp first: a change during the read shows in a later stamp.
  FileStamp stamp;
  IoStatus status = StampOfFile(kSectorFileName, &stamp);
  if (status.ok()) status = ReadWholeFile(kSectorFileName, &bytes_);
  name_ = ResolveFileName(kSectorFileName);
  if (!status.ok()) {
    bytes_.clear();
    return status;
  }
  stage_->NoteRead(NightFileId::kSectors,
                   FileState::Of(bytes_.data(), bytes_.size()), stamp);
  size_ = bytes_.size();
  loaded_ = true;
  return OkStatus();
}

void StagedSectorFile::Journal::Start(std::size_t bytes) {
  active = true;
  size = bytes;
  saved_at.clear();
  saved.clear();
}

void StagedSectorFile::Journal::Keep(int s, const std::uint8_t* record) {
  if (!active || std::size_t(s) * SectorRecord::kSize > size) return;
  if (saved_at.size() <= std::size_t(s))
    saved_at.resize(std::size_t(s) + 1, -1);
  // The first change since the journal began keeps the record as it was.
  if (saved_at[std::size_t(s)] >= 0) return;
  saved_at[std::size_t(s)] = static_cast<std::int32_t>(saved.size());
  saved.insert(saved.end(), record, record + SectorRecord::kSize);
}

void StagedSectorFile::SetRecord(int s, const SectorRecord& record) {
  std::uint8_t* bytes = &bytes_[std::size_t(s - 1) * SectorRecord::kSize];
  if (std::memcmp(bytes, record.bytes.data(), SectorRecord::kSize) == 0) return;
  backup_.Keep(s, bytes);
  map_load_.Keep(s, bytes);
  if (s <= indexed_ && GetU16(bytes) != record.SectorNumber()) indexed_ = 0;
  std::memcpy(bytes, record.bytes.data(), SectorRecord::kSize);
}

void StagedSectorFile::FindRecords(int n,
                                   const std::vector<std::int32_t>& numbers,
                                   std::vector<int>* positions) {
  positions->clear();
  if (indexed_ != n) {
    // Last record first, so that each number's records chain in file
    // order.
    first_of_number_.assign(std::size_t(1) << 16, 0);
    next_of_number_.assign(std::size_t(n) + 1, 0);
    for (int s = n; s >= 1; --s) {
      const std::uint16_t number = GetU16(Record(s));
      next_of_number_[std::size_t(s)] = first_of_number_[number];
      first_of_number_[number] = s;
    }
    indexed_ = n;
  }
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const std::int32_t wanted = numbers[i];
    if (wanted < 0 || wanted > 0xffff ||
        std::find(numbers.begin(), numbers.begin() + std::ptrdiff_t(i),
                  wanted) != numbers.begin() + std::ptrdiff_t(i)) {
      continue;
    }
    for (std::int32_t s = first_of_number_[std::size_t(wanted)]; s != 0;
         s = next_of_number_[std::size_t(s)]) {
      positions->push_back(s);
    }
  }
  std::sort(positions->begin(), positions->end());
}

void StagedSectorFile::BeginPass() {
  backup_.Start(size_);
  stage_->SetWriter(NightFileId::kSectorBackup, WriterOf(backup_));
}

void StagedSectorFile::BeginMapLoad(int n) {
  map_load_.Start(std::min(size_, std::size_t(n) * SectorRecord::kSize));
  stage_->SetWriter(NightFileId::kSectorCopy, WriterOf(map_load_));
}

void StagedSectorFile::EndRewrite(int n) {
  size_ = std::min(size_, std::size_t(n) * SectorRecord::kSize);
  stage_->SetWriter(NightFileId::kSectors,
                    {[this] { return std::uint64_t(size_); },
                     [this](ReplacementFile& file) {
                       return file.Write(bytes_.data(), size_);
                     }});
}

IoStatus StagedSectorFile::WriteAsBefore(const Journal& journal,
                                         ReplacementFile& file) const {
  // The file's bytes, with each record changed since the journal began as
  // it was then.
  std::size_t written = 0;
  for (std::size_t s = 1; s < journal.saved_at.size(); ++s) {
    if (journal.saved_at[s] < 0) continue;
    const std::size_t at = (s - 1) * SectorRecord::kSize;
    IoStatus status = file.Write(&bytes_[written], at - written);
    if (!status.ok()) return status;
    status = file.Write(&journal.saved[std::size_t(journal.saved_at[s])],
                        SectorRecord::kSize);
    if (!status.ok()) return status;
    written = at + SectorRecord::kSize;
  }
  return file.Write(bytes_.data() + written, journal.size - written);
}

StagedWriter StagedSectorFile::WriterOf(const Journal& journal) const {
  const Journal* j = &journal;
  return {[j] { return std::uint64_t(j->size); },
          [this, j](ReplacementFile& file) { return WriteAsBefore(*j, file); }};
}

void StagedSectorFile::Reset() {
  bytes_.clear();
  bytes_.shrink_to_fit();
  size_ = 0;
  name_.clear();
  loaded_ = false;
  backup_ = Journal{};
  map_load_ = Journal{};
  indexed_ = 0;
  first_of_number_.clear();
  first_of_number_.shrink_to_fit();
  next_of_number_.clear();
  next_of_number_.shrink_to_fit();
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

IoStatus LoadSectorMap(Night& night) {
  const int n = night.RunState.sector_count;
  IoStatus status = CheckSectorCount(n);
  if (!status.ok()) return status;
  CandidateSectors.Clear();
  night.SysopLog.WriteLine("***** Loading Sector Map ******");
  SectorMap.Allocate(n);
  for (int block = 0; block < kMapProgressBlocks; ++block) ProgressDot();
  status = LoadRecords(night, n);
  if (!status.ok()) {
    SectorMap.Release();
    return status;
  }
  // The copy is the sysop's backup of the universe before the space lanes
  // change; the night's commit puts it in place of the previous copy.
  night.SectorFileStage.BeginMapLoad(n);
  return OkStatus();
}

void SaveSectorMap(Night& night) {
  const int n = night.RunState.sector_count;
  SectorRecord record;
  for (int s = 1; s <= n; ++s) {
    record = SectorRecord::ReadFrom(night.SectorFileStage.Record(s));
    for (int slot = 1; slot <= 6; ++slot) {
      record.SetWarp(slot, SectorMap.Slot(s, slot));
    }
    night.SectorFileStage.SetRecord(s, record);
  }
  night.SectorFileStage.EndRewrite(n);
  SectorMap.Release();
  for (int block_dot = 0; block_dot < kMapProgressBlocks; ++block_dot) {
    ProgressDot();
  }
  night.SysopLog.WriteLine("***** Saving Sector Map ******");
}

IoStatus ReadStagedWarps(Night& night, SectorMapTable* map) {
  const int n = night.RunState.sector_count;
  IoStatus status = StagedRecords(night, n);
  if (!status.ok()) return status;
  map->Allocate(n);
  // The warps alone: the rest of each record is not needed here.
  for (int s = 1; s <= n; ++s) {
    const std::uint8_t* warps = night.SectorFileStage.Record(s) + kWarpsOffset;
    for (int slot = 1; slot <= 6; ++slot) {
      map->SetSlot(s, slot, RepairedWarp(GetI16(warps + 2 * (slot - 1)), n));
    }
  }
  return OkStatus();
}

void StageChangedWarps(Night& night, const SectorMapTable& map) {
  const int n = map.sector_count();
  bool changed = false;
  for (int s = 1; s <= n; ++s) {
    const std::uint8_t* warps = night.SectorFileStage.Record(s) + kWarpsOffset;
    bool differs = false;
    for (int slot = 1; slot <= 6 && !differs; ++slot) {
      differs =
          RepairedWarp(GetI16(warps + 2 * (slot - 1)), n) != map.Slot(s, slot);
    }
    if (!differs) continue;
    SectorRecord record =
        SectorRecord::ReadFrom(night.SectorFileStage.Record(s));
    for (int slot = 1; slot <= 6; ++slot) {
      if (RepairedWarp(record.Warp(slot), n) == map.Slot(s, slot)) continue;
      record.SetWarp(slot, map.Slot(s, slot));
    }
    night.SectorFileStage.SetRecord(s, record);
    changed = true;
  }
  if (changed) night.SectorFileStage.EndRewrite(n);
}

IoStatus SectorSignature(Night& night, std::uint16_t* signature) {
  *signature = 0;
  const int n = night.RunState.sector_count;
  IoStatus status = StagedRecords(night, n);
  if (!status.ok()) return status;
  std::uint16_t value = 0;
  for (int s = 1; s <= n; ++s) {
    value ^= GetU16(night.SectorFileStage.Record(s) + kWarpsOffset);
  }
  *signature = value;
  return OkStatus();
}

IoStatus RewriteSectorRecords(
    Night& night, const std::vector<int>& sectors,
    const std::function<void(int sector, SectorRecord& record)>& change) {
  const int n = night.RunState.sector_count;
  // A file of fewer than N records stops the night: nothing of it is
  // committed.
  IoStatus status = StagedRecords(night, n);
  if (!status.ok()) return status;
  night.SectorFileStage.BeginPass();
  SectorRecord record;
  int previous = 0;
  for (const int s : sectors) {
    if (s <= previous || s > n) continue;
    previous = s;
    record = SectorRecord::ReadFrom(night.SectorFileStage.Record(s));
    change(s, record);
    night.SectorFileStage.SetRecord(s, record);
  }
  night.SectorFileStage.EndRewrite(n);
  return OkStatus();
}

IoStatus FindSectorRecords(Night& night,
                           const std::vector<std::int32_t>& numbers,
                           std::vector<int>* positions) {
  positions->clear();
  const int n = night.RunState.sector_count;
  IoStatus status = StagedRecords(night, n);
  if (!status.ok()) return status;
  night.SectorFileStage.FindRecords(n, numbers, positions);
  return OkStatus();
}
