// The game's sector file HVSTWSEC.D8A (one 91-byte record per sector, in
// sector order), the in-memory warp table on which the universe events
// work, the candidate sectors for the special ports and the file's
// signature.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/files.h"
#include "run/night_files.h"
#include "run/night_stage.h"

struct Night;

// SectorRecord: 91 bytes, packed, little-endian.
//   OFFSET SIZE NAME
//      0     2  SectorNumber   (unsigned)
//      2     2  (kept as read)
//      4    41  Beacon         (first byte 0: no beacon)
//     45    12  Warps          (six signed slots; 0 empty, 1..N a sector)
//     57     2  PortNumber
//     59     1  DebrisPercent
//     60     4  Fighters       (signed)
//     64     2  FighterOwner
//     66     1  Mines
//     67     1  OtherMines
//     68     6  (kept as read)
//     74     2  MineOwner
//     76    15  (kept as read)
struct SectorRecord {
  static constexpr std::size_t kSize = 91;
  std::array<std::uint8_t, kSize> bytes{};

  // The record whose first byte is `p`.
  static SectorRecord ReadFrom(const std::uint8_t* p) {
    SectorRecord record;
    std::copy(p, p + kSize, record.bytes.begin());
    return record;
  }

  std::uint16_t SectorNumber() const { return GetU16(&bytes[0]); }
  void SetSectorNumber(std::uint16_t v) { PutU16(&bytes[0], v); }
  std::uint8_t BeaconFirstByte() const { return bytes[4]; }
  // REQUIRES: 1 <= slot <= 6.
  std::int16_t Warp(int slot) const {
    return GetI16(&bytes[45 + 2 * (slot - 1)]);
  }
  void SetWarp(int slot, std::int16_t v) {
    PutI16(&bytes[45 + 2 * (slot - 1)], v);
  }
  std::uint16_t PortNumber() const { return GetU16(&bytes[57]); }
  void SetPortNumber(std::uint16_t v) { PutU16(&bytes[57], v); }
  std::uint8_t DebrisPercent() const { return bytes[59]; }
  std::int32_t Fighters() const { return GetI32(&bytes[60]); }
  void SetFighters(std::int32_t v) { PutI32(&bytes[60], v); }
  std::uint16_t FighterOwner() const { return GetU16(&bytes[64]); }
  void SetFighterOwner(std::uint16_t v) { PutU16(&bytes[64], v); }
  std::uint8_t Mines() const { return bytes[66]; }
  void SetMines(std::uint8_t v) { bytes[66] = v; }
  std::uint8_t OtherMines() const { return bytes[67]; }
  std::uint16_t MineOwner() const { return GetU16(&bytes[74]); }
  void SetMineOwner(std::uint16_t v) { PutU16(&bytes[74], v); }
};
static_assert(SectorRecord::kSize == 91, "sector record size");

// The six warp slots of every sector 1 to N, loaded from the sector file
// and saved back to it. Row 0 belongs to no sector and is never used.
class SectorMapTable {
 public:
  bool loaded() const { return loaded_; }
  int sector_count() const { return static_cast<int>(rows_.size()) - 1; }
  // Takes the memory for sectors 1 to `sector_count`, all slots empty.
  void Allocate(int sector_count);
  void Release();
  // REQUIRES: loaded, 1 <= sector <= N, 1 <= slot <= 6.
  std::int16_t Slot(int sector, int slot) const {
    return rows_[static_cast<std::size_t>(sector)]
                [static_cast<std::size_t>(slot - 1)];
  }
  void SetSlot(int sector, int slot, std::int16_t value) {
    rows_[static_cast<std::size_t>(sector)]
         [static_cast<std::size_t>(slot - 1)] = value;
  }

 private:
  std::vector<std::array<std::int16_t, 6>> rows_;
  bool loaded_ = false;
};

extern SectorMapTable SectorMap;

// Up to 100 sectors to which the port relocation may move a special port.
struct CandidateSectorsRecord {
  std::array<std::int16_t, 100> entries{};
  int count = 0;  // filled entries
  // REQUIRES: 1 <= number <= 100.
  std::int16_t& Entry(int number) {
    return entries[static_cast<std::size_t>(number - 1)];
  }
  void Clear() {
    entries.fill(0);
    count = 0;
  }
};

extern CandidateSectorsRecord CandidateSectors;

// The sector counts the system works with. The map, the draws of the
// events and the file passes are sized by the run's count; a count outside
// this range (a damaged or foreign HVSTW.CFG) must stop the run before any
// file is changed.
constexpr int kMinSectorCount = 11;
constexpr int kMaxSectorCount = 32767;

bool SectorCountInRange(int sector_count);

// What the sector map load makes of a warp slot: the warp itself when it is
// 0 (empty) or names a sector from 1 to `sector_count`, else 1.
inline std::int16_t RepairedWarp(std::int16_t warp, int sector_count) {
  return warp >= 0 && warp <= sector_count ? warp : 1;
}

// Success for a count in range; otherwise error 106 (invalid number) naming
// the count and HVSTW.CFG, e.g. "cannot use the sector count 5 of HVSTW.CFG
// (must be 11 to 32767)".
IoStatus CheckSectorCount(int sector_count);

// LogDirectory followed by HVSTWSEC.D8A: the copy of the sector file that
// the map load makes and the save reads.
std::string SectorCopyName();

// True when the sector copy would be the game's sector file itself (an
// empty LogDirectory, or one naming the game's directory by any spelling:
// "./", the absolute path, a path through a link, a case variant of the
// file name). Directories are compared as the same directory on disk, not
// as text.
bool SectorCopyIsSectorFile();

// The sector file as the night has changed it so far, held in memory until
// the night's commit: the file is read once and every pass changes the
// records here. Two earlier states of it are kept as journals of the
// records changed since: the file as it stood when the last pass that
// rewrote it record by record began (the worm hole, the alien advance, a
// port move), which becomes SECTTEMP.D8A, all of it on the first pass,
// records after N included, and N records after any rewrite; and the file
// as the sector map load found it, whose records 1 to N become the sector
// copy in the log directory. The night's stage writes the new file and
// both copies from here at the commit.
class StagedSectorFile {
 public:
  // The stage that the file's new content and copies go to.
  explicit StagedSectorFile(NightStage& stage) : stage_(&stage) {}
  StagedSectorFile(const StagedSectorFile&) = delete;
  StagedSectorFile& operator=(const StagedSectorFile&) = delete;

  // Reads the sector file whole, once per night. Later calls do nothing.
  IoStatus Load();
  bool loaded() const { return loaded_; }
  // The file's length as staged now.
  std::size_t size() const { return size_; }
  // The file's name as found on disk.
  const std::string& name() const { return name_; }
  // True when the staged file holds records 1 to `n`.
  bool HoldsRecords(int n) const {
    return size_ >= std::size_t(n) * SectorRecord::kSize;
  }
  // Record s (from 1). REQUIRES: loaded, HoldsRecords(s).
  const std::uint8_t* Record(int s) const {
    return &bytes_[std::size_t(s - 1) * SectorRecord::kSize];
  }
  // Replaces record s with `record` when they differ.
  void SetRecord(int s, const SectorRecord& record);
  // The positions (from 1) of records 1 to `n` whose SectorNumber is one of
  // `numbers`, in file order. REQUIRES: loaded, HoldsRecords(n).
  void FindRecords(int n, const std::vector<std::int32_t>& numbers,
                   std::vector<int>* positions);
  // A pass that rewrites the file record by record begins: the file as it
  // stands becomes the content of SECTTEMP.D8A.
  void BeginPass();
  // The sector map is loaded: records 1 to `n` of the file as it stands
  // become the content of the sector copy.
  void BeginMapLoad(int n);
  // The file has been written anew with records 1 to `n` only.
  void EndRewrite(int n);
  // Forgets everything staged.
  void Reset();

 private:
  // An earlier state of the file: its first `size` bytes as they were,
  // with, for each record changed since, its bytes at that moment in
  // `saved`, found through `saved_at` (record number to offset in `saved`,
  // or -1).
  struct Journal {
    bool active = false;
    std::size_t size = 0;
    std::vector<std::int32_t> saved_at;
    std::vector<std::uint8_t> saved;
    void Start(std::size_t bytes);
    void Keep(int s, const std::uint8_t* record);
  };
  // Writes the file as `journal` remembers it.
  IoStatus WriteAsBefore(const Journal& journal, ReplacementFile& file) const;
  StagedWriter WriterOf(const Journal& journal) const;

  NightStage* stage_;
  FileBytes bytes_;
  // Records 1 to indexed_ by their SectorNumber, made by the night's first
  // FindRecords and dropped when a record's number changes: the first
  // record of each number (0 for none) and each record's next of the same
  // number.
  int indexed_ = 0;
  std::vector<std::int32_t> first_of_number_;
  std::vector<std::int32_t> next_of_number_;
  std::size_t size_ = 0;
  std::string name_;
  bool loaded_ = false;
  Journal backup_;
  Journal map_load_;
};

// Reads records 1 to RunState.sector_count of the sector file into SectorMap,
// stages the sector copy, repairs warps outside 0 to N, writes sector news
// into NewsLines and gathers CandidateSectors. A file shorter than N records
// fails with error 100 and leaves the map released. A count out of range
// fails before any file is touched.
IoStatus LoadSectorMap(Night& night);

// Stages the sector file written anew, for the night's commit, from the
// file as it was loaded with the warps of SectorMap, and releases the map.
// REQUIRES: the map loaded by LoadSectorMap of the same run.
void SaveSectorMap(Night& night);

// Fills `map` with the warps of records 1 to RunState.sector_count of the
// sector file as the night has staged it, each as RepairedWarp reads it,
// and does nothing else of the map load (no news, candidates, log lines or
// sector copy). A short file fails with error 100 and leaves `map` as it
// was.
IoStatus ReadStagedWarps(Night& night, SectorMapTable* map);

// Stages the warps of `map` where they differ from the staged records (as
// RepairedWarp reads those): each such record gets the map's value in the
// slots that differ and keeps every other byte, also a warp outside 0 to N
// that the map reads as 1. When a record changed, the file is written anew
// with records 1 to N, as the sector map save writes it; SECTTEMP.D8A and
// the sector copy stay as they were. REQUIRES: a map of the run's sector
// count, and a staged file that holds its records.
void StageChangedWarps(Night& night, const SectorMapTable& map);

// The exclusive or of warp slot 1 over records 1 to N of the sector file as
// the night has staged it. A file shorter than N records fails with error
// 100.
IoStatus SectorSignature(Night& night, std::uint16_t* signature);

// One pass over the staged sector file that rewrites it record by record:
// SECTTEMP.D8A becomes the file as it stands, and the new sector file holds
// records 1 to N, of which the records at the positions `sectors` (from 1,
// in increasing order; others are ignored) are handed to `change` with
// their position first. A short file fails with error 100 and changes
// nothing.
IoStatus RewriteSectorRecords(
    Night& night, const std::vector<int>& sectors,
    const std::function<void(int sector, SectorRecord& record)>& change);

// The positions (from 1) of the records 1 to N of the staged sector file
// whose SectorNumber is one of `numbers`, in file order. A short file fails
// with error 100.
IoStatus FindSectorRecords(Night& night,
                           const std::vector<std::int32_t>& numbers,
                           std::vector<int>* positions);
