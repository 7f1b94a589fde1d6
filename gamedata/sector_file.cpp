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

constexpr std::size_t kWarpsOffset = sector_field::kWarps;

// Sector s joins CandidateSectors when it has a fifth warp, no defences and
// no port, lies above the ten home sectors and wins a draw of 67 in 100.
// The draw is made only when every other condition holds.
void TestCandidate(int s, const SectorRecordView& record) {
  if (record.Warp(5) == 0 || record.Fighters() != 0 ||
      record.PortNumber() != 0 || record.Mines() != 0 ||
      record.OtherMines() != 0 || s <= 10) {
    return;
  }
  if (RunDraw(100) >= 67) return;
  // Entries 1 to 99 keep the first candidates; entry 100 the latest.
  if (CandidateSectors.count < 100) ++CandidateSectors.count;
  CandidateSectors.Entry(CandidateSectors.count) = static_cast<std::int16_t>(s);
}

// Each news test draws first, whatever the record holds; a text made goes
// into a drawn slot before the next test's draw.
void MakeNews(int s, const SectorRecordView& record) {
  // The texts are made only for the few records that give news.
  auto post = [s](const std::string& rest) {
    NewsLines.Set(RunDraw(8) + 1, std::to_string(s) + rest);
  };
  if (RunDraw(20) < 3 && record.Fighters() > 10) {
    post(" has " + std::to_string(record.Fighters()) + " fighters.");
  }
  if (RunDraw(20) < 3 && record.Mines() > 1) {
    post(" has " + std::to_string(record.Mines()) + " space mines.");
  }
  if (RunDraw(20) < 3 && record.DebrisPercent() > 1) {
    post(" has " + std::to_string(record.DebrisPercent()) + "% debris.");
  }
  if (RunDraw(75) < 3 && record.BeaconFirstByte() != 0) {
    post(" has a beacon.");
  }
}

// Repairs in place each warp of record s outside 0 to N (RepairedWarp)
// and reports it; `stage` false reports only (a file that ends early
// stops the night). The sector copy keeps the wrong values.
void RepairWarps(Night& night, int s, int n, bool stage) {
  const SectorRecordView record(night.SectorFileStage.Record(s));
  bool first_wrong = true;
  for (int slot = 1; slot <= 6; ++slot) {
    const std::int16_t warp = record.Warp(slot);
    if (warp >= 0 && warp <= n) continue;
    if (stage) night.SectorFileStage.SetWarp(s, slot, RepairedWarp(warp, n));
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

// True when every warp of the record lies in 0 to N.
inline bool RecordWarpsInRange(const std::uint8_t* record, int n) {
  // Read unsigned, a negative warp is above any N; the largest of the six
  // decides, without a branch for each.
  const std::uint8_t* w = record + kWarpsOffset;
  const std::uint16_t a = std::max(GetU16(w), GetU16(w + 2));
  const std::uint16_t b = std::max(GetU16(w + 4), GetU16(w + 6));
  const std::uint16_t c = std::max(GetU16(w + 8), GetU16(w + 10));
  return std::max(a, std::max(b, c)) <= std::uint16_t(n);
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

// The map load's pass over records 1 to n of the staged sector file: news,
// candidates and repairs, with the sector copy staged first so that it
// keeps the file as found. Of a file that ends early, the whole records
// before its end are handled (news, repairs and their log lines) before the
// failure, as when the records are read one by one, and nothing is staged.
IoStatus LoadRecords(Night& night, int n) {
  IoStatus status = night.SectorFileStage.Load();
  if (!status.ok()) return status;
  StagedSectorFile& file = night.SectorFileStage;
  const int whole = static_cast<int>(std::min<std::size_t>(
      file.size() / SectorRecord::kSize, static_cast<std::size_t>(n)));
  const bool stage = whole == n;
  // The copy is the sysop's backup of the universe before the space lanes
  // change; the night's commit puts it in place of the previous copy.
  if (stage) file.BeginMapLoad(n);
  for (int s = 1; s <= whole; ++s) {
    const SectorRecordView record(file.Record(s));
    TestCandidate(s, record);
    MakeNews(s, record);
    if (!RecordWarpsInRange(file.Record(s), n)) RepairWarps(night, s, n, stage);
  }
  return stage ? OkStatus() : ShortFile(night);
}

}  // namespace

SectorMapTable& SectorMapTable::operator=(const SectorMapTable& other) {
  if (this == &other) return *this;
  rows_ = other.rows_;
  // The copy's rows are its own: its pointer is made anew.
  if (other.loaded_) {
    Become(other.file_, other.sector_count_);
  } else {
    Release();
  }
  return *this;
}

void SectorMapTable::Become(StagedSectorFile* file, int sector_count) {
  file_ = file;
  sector1_ = file != nullptr ? file->Record(1) + kWarpsOffset
                             : rows_.data() + kRowBytes;
  stride_ = file != nullptr ? SectorRecord::kSize : kRowBytes;
  sector_count_ = sector_count;
  loaded_ = true;
}

void SectorMapTable::Allocate(int sector_count) {
  rows_.assign((static_cast<std::size_t>(sector_count) + 1) * kRowBytes, 0);
  Become(nullptr, sector_count);
}

void SectorMapTable::CopyFrom(const StagedSectorFile& file, int sector_count) {
  rows_.resize((static_cast<std::size_t>(sector_count) + 1) * kRowBytes);
  std::fill_n(rows_.begin(), kRowBytes, 0);
  Become(nullptr, sector_count);
  std::uint8_t* row = rows_.data() + kRowBytes;
  for (int s = 1; s <= sector_count; ++s, row += kRowBytes) {
    const std::uint8_t* record = file.Record(s);
    // Most records' warps are in range and go as they are.
    if (RecordWarpsInRange(record, sector_count)) {
      std::memcpy(row, record + kWarpsOffset, kRowBytes);
    } else {
      SetRowFromRecord(s, record);
    }
  }
}

void SectorMapTable::SetRowFromRecord(int sector, const std::uint8_t* record) {
  std::uint8_t* row = &rows_[std::size_t(sector) * kRowBytes];
  for (int slot = 1; slot <= 6; ++slot) {
    PutI16(row + 2 * std::size_t(slot - 1),
           RepairedWarp(SectorRecordView(record).Warp(slot), sector_count_));
  }
}

void SectorMapTable::Attach(StagedSectorFile& file, int sector_count) {
  rows_.clear();
  rows_.shrink_to_fit();
  Become(&file, sector_count);
}

void SectorMapTable::Release() {
  rows_.clear();
  rows_.shrink_to_fit();
  file_ = nullptr;
  sector1_ = nullptr;
  sector_count_ = 0;
  loaded_ = false;
}

void SectorMapTable::SetSlot(int sector, int slot, std::int16_t value) {
  if (file_ != nullptr) {
    file_->SetWarp(sector, slot, value);
    return;
  }
  PutI16(&rows_[std::size_t(sector) * kRowBytes + 2 * std::size_t(slot - 1)],
         value);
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
  is_kept.assign(bytes / SectorRecord::kSize + 1, 0);
  kept.clear();
  saved.clear();
}

void StagedSectorFile::Journal::Keep(int s, const std::uint8_t* record) {
  if (!active || std::size_t(s) * SectorRecord::kSize > size) return;
  // The first change since the journal began keeps the record as it was.
  if (is_kept[std::size_t(s)]) return;
  is_kept[std::size_t(s)] = 1;
  kept.push_back(s);
  saved.insert(saved.end(), record, record + SectorRecord::kSize);
}

void StagedSectorFile::SetRecord(int s, const SectorRecord& record) {
  std::uint8_t* bytes = &bytes_[std::size_t(s - 1) * SectorRecord::kSize];
  if (std::memcmp(bytes, record.bytes.data(), SectorRecord::kSize) == 0) return;
  KeepInJournals(s);
  if (s <= indexed_ && GetU16(bytes) != record.SectorNumber()) indexed_ = 0;
  if (warps_in_range_of_ != 0 && s <= warps_in_range_of_ &&
      !RecordWarpsInRange(record.bytes.data(), warps_in_range_of_)) {
    warps_in_range_of_ = 0;
  }
  std::memcpy(bytes, record.bytes.data(), SectorRecord::kSize);
}

void StagedSectorFile::SetWarp(int s, int slot, std::int16_t value) {
  std::uint8_t* record = &bytes_[std::size_t(s - 1) * SectorRecord::kSize];
  std::uint8_t* warp = record + kWarpsOffset + 2 * std::size_t(slot - 1);
  if (GetI16(warp) == value) return;
  if (s <= warps_in_range_of_ && (value < 0 || value > warps_in_range_of_)) {
    warps_in_range_of_ = 0;
  }
  KeepInJournals(s);
  PutI16(warp, value);
}

void StagedSectorFile::KeepInJournals(int s) {
  const std::uint8_t* record = Record(s);
  backup_.Keep(s, record);
  map_load_.Keep(s, record);
  noted_.Keep(s, record);
}

void StagedSectorFile::FindRecords(int n,
                                   const std::vector<std::int32_t>& numbers,
                                   std::vector<int>* positions) {
  positions->clear();
  if (indexed_ != n) {
    // Last record first, so that each number's records chain in file
    // order.
    std::uint16_t largest = 0;
    for (int s = 1; s <= n; ++s) {
      largest = std::max(largest, GetU16(Record(s)));
    }
    first_of_number_.assign(std::size_t(largest) + 1, 0);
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
    if (wanted < 0 || std::size_t(wanted) >= first_of_number_.size() ||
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

void StagedSectorFile::BeginNote(int n) {
  noted_.Start(std::min(size_, std::size_t(n) * SectorRecord::kSize));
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
  // it was then, in file order.
  std::vector<std::size_t> order(journal.kept.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&journal](std::size_t a, std::size_t b) {
              return journal.kept[a] < journal.kept[b];
            });
  std::size_t written = 0;
  for (const std::size_t i : order) {
    const std::size_t at =
        std::size_t(journal.kept[i] - 1) * SectorRecord::kSize;
    IoStatus status = file.Write(&bytes_[written], at - written);
    if (!status.ok()) return status;
    status = file.Write(&journal.saved[i * SectorRecord::kSize],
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
  warps_in_range_of_ = 0;
  name_.clear();
  loaded_ = false;
  backup_ = Journal{};
  map_load_ = Journal{};
  noted_ = Journal{};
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
  SectorMap.Release();
  for (int block = 0; block < kMapProgressBlocks; ++block) ProgressDot();
  status = LoadRecords(night, n);
  if (!status.ok()) return status;
  night.SectorFileStage.NoteWarpsInRange(n);
  SectorMap.Attach(night.SectorFileStage, n);
  return OkStatus();
}

void SaveSectorMap(Night& night) {
  // The map's changes are in the staged records already.
  night.SectorFileStage.EndRewrite(night.RunState.sector_count);
  SectorMap.Release();
  for (int block_dot = 0; block_dot < kMapProgressBlocks; ++block_dot) {
    ProgressDot();
  }
  night.SysopLog.WriteLine("***** Saving Sector Map ******");
}

IoStatus StagedWarpsForChange(Night& night, SectorMapTable* map) {
  const int n = night.RunState.sector_count;
  IoStatus status = StagedRecords(night, n);
  if (!status.ok()) return status;
  if (night.SectorFileStage.WarpsInRange(n)) {
    map->Attach(night.SectorFileStage, n);
  } else {
    map->CopyFrom(night.SectorFileStage, n);
  }
  return OkStatus();
}

IoStatus NoteStagedWarps(Night& night) {
  const int n = night.RunState.sector_count;
  IoStatus status = StagedRecords(night, n);
  if (!status.ok()) return status;
  night.SectorFileStage.BeginNote(n);
  return OkStatus();
}

std::vector<SectorWarps> NotedWarpChanges(Night& night) {
  const int n = night.RunState.sector_count;
  std::vector<SectorWarps> changes;
  night.SectorFileStage.ForEachNotedRecord(
      [&](int s, const std::uint8_t* record) {
        if (s > n) return;
        SectorWarps warps;
        warps.sector = s;
        for (int slot = 1; slot <= 6; ++slot) {
          warps.slots[std::size_t(slot - 1)] =
              RepairedWarp(SectorRecordView(record).Warp(slot), n);
        }
        changes.push_back(warps);
      });
  std::sort(changes.begin(), changes.end(),
            [](const SectorWarps& a, const SectorWarps& b) {
              return a.sector < b.sector;
            });
  return changes;
}

void NotedWarps(Night& night, SectorMapTable* before) {
  const int n = night.RunState.sector_count;
  before->CopyFrom(night.SectorFileStage, n);
  night.SectorFileStage.ForEachNotedRecord(
      [&](int s, const std::uint8_t* record) {
        if (s <= n) before->SetRowFromRecord(s, record);
      });
}

void StageChangedWarps(Night& night, const SectorMapTable& map) {
  const int n = map.sector_count();
  if (map.attached()) {
    night.SectorFileStage.EndRewrite(n);
    return;
  }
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
