// The game's sector file HVSTWSEC.D8A (one 91-byte record per sector, in
// sector order), the in-memory warp table on which the universe events
// work, the candidate sectors for the special ports and the file's
// signature.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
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
namespace sector_field {
constexpr std::size_t kSectorNumber = 0;
constexpr std::size_t kBeacon = 4;
constexpr std::size_t kWarps = 45;
constexpr std::size_t kPortNumber = 57;
constexpr std::size_t kDebrisPercent = 59;
constexpr std::size_t kFighters = 60;
constexpr std::size_t kFighterOwner = 64;
constexpr std::size_t kMines = 66;
constexpr std::size_t kOtherMines = 67;
constexpr std::size_t kMineOwner = 74;
}  // namespace sector_field

// A sector record read where it lies, in the staged file or in a copy.
class SectorRecordView {
 public:
  explicit SectorRecordView(const std::uint8_t* p) : p_(p) {}
  std::uint16_t SectorNumber() const {
    return GetU16(p_ + sector_field::kSectorNumber);
  }
  std::uint8_t BeaconFirstByte() const { return p_[sector_field::kBeacon]; }
  // REQUIRES: 1 <= slot <= 6.
  std::int16_t Warp(int slot) const {
    return GetI16(p_ + sector_field::kWarps + 2 * std::size_t(slot - 1));
  }
  std::uint16_t PortNumber() const {
    return GetU16(p_ + sector_field::kPortNumber);
  }
  std::uint8_t DebrisPercent() const {
    return p_[sector_field::kDebrisPercent];
  }
  std::int32_t Fighters() const { return GetI32(p_ + sector_field::kFighters); }
  std::uint16_t FighterOwner() const {
    return GetU16(p_ + sector_field::kFighterOwner);
  }
  std::uint8_t Mines() const { return p_[sector_field::kMines]; }
  std::uint8_t OtherMines() const { return p_[sector_field::kOtherMines]; }
  std::uint16_t MineOwner() const {
    return GetU16(p_ + sector_field::kMineOwner);
  }

 private:
  const std::uint8_t* p_;
};

// A sector record of its own, to change and stage.
struct SectorRecord {
  static constexpr std::size_t kSize = 91;
  std::array<std::uint8_t, kSize> bytes{};

  // The record whose first byte is `p`.
  static SectorRecord ReadFrom(const std::uint8_t* p) {
    SectorRecord record;
    std::copy(p, p + kSize, record.bytes.begin());
    return record;
  }
  SectorRecordView View() const { return SectorRecordView(bytes.data()); }

  std::uint16_t SectorNumber() const { return View().SectorNumber(); }
  void SetSectorNumber(std::uint16_t v) {
    PutU16(&bytes[sector_field::kSectorNumber], v);
  }
  std::uint8_t BeaconFirstByte() const { return View().BeaconFirstByte(); }
  // REQUIRES: 1 <= slot <= 6.
  std::int16_t Warp(int slot) const { return View().Warp(slot); }
  void SetWarp(int slot, std::int16_t v) {
    PutI16(&bytes[sector_field::kWarps + 2 * std::size_t(slot - 1)], v);
  }
  std::uint16_t PortNumber() const { return View().PortNumber(); }
  void SetPortNumber(std::uint16_t v) {
    PutU16(&bytes[sector_field::kPortNumber], v);
  }
  std::uint8_t DebrisPercent() const { return View().DebrisPercent(); }
  std::int32_t Fighters() const { return View().Fighters(); }
  void SetFighters(std::int32_t v) {
    PutI32(&bytes[sector_field::kFighters], v);
  }
  std::uint16_t FighterOwner() const { return View().FighterOwner(); }
  void SetFighterOwner(std::uint16_t v) {
    PutU16(&bytes[sector_field::kFighterOwner], v);
  }
  std::uint8_t Mines() const { return View().Mines(); }
  void SetMines(std::uint8_t v) { bytes[sector_field::kMines] = v; }
  std::uint8_t OtherMines() const { return View().OtherMines(); }
  std::uint16_t MineOwner() const { return View().MineOwner(); }
  void SetMineOwner(std::uint16_t v) {
    PutU16(&bytes[sector_field::kMineOwner], v);
  }
};
static_assert(SectorRecord::kSize == 91, "sector record size");

class StagedSectorFile;

// The six warp slots of every sector 1 to N. Either a table of its own
// (Allocate; row 0 belongs to no sector and is never used) or the warps of
// the staged sector file's records themselves (Attach): the sector map
// load works on the records in place, so that nothing is decoded into a
// table and encoded back.
class SectorMapTable {
 public:
  static constexpr std::size_t kRowBytes = 12;  // six slots, little-endian

  SectorMapTable() = default;
  SectorMapTable(const SectorMapTable& other) { *this = other; }
  SectorMapTable& operator=(const SectorMapTable& other);

  bool loaded() const { return loaded_; }
  int sector_count() const { return sector_count_; }
  // Takes the memory for sectors 1 to `sector_count`, all slots empty.
  void Allocate(int sector_count);
  // Fills a table of its own with the warps of records 1 to `sector_count`
  // of `file`, each as RepairedWarp reads it. REQUIRES: file.HoldsRecords.
  void CopyFrom(const StagedSectorFile& file, int sector_count);
  // The map becomes the warp slots of records 1 to `sector_count` of
  // `file`: each read is the record's slot, each change is staged in the
  // record (StagedSectorFile::SetWarp). REQUIRES: file.HoldsRecords, and
  // no slot outside 0 to N (the map load repairs them first).
  void Attach(StagedSectorFile& file, int sector_count);
  void Release();
  // REQUIRES: loaded, 1 <= sector <= N, 1 <= slot <= 6 (row 0 too for a
  // table of its own).
  std::int16_t Slot(int sector, int slot) const {
    return GetI16(RowBytes(sector) + 2 * std::size_t(slot - 1));
  }
  void SetSlot(int sector, int slot, std::int16_t value);
  // True when the map is the staged file's records (Attach).
  bool attached() const { return file_ != nullptr; }
  // The six slots of `sector` at once, slot 1 first.
  std::array<std::int16_t, 6> Row(int sector) const {
    const std::uint8_t* row = RowBytes(sector);
    return {GetI16(row),     GetI16(row + 2), GetI16(row + 4),
            GetI16(row + 6), GetI16(row + 8), GetI16(row + 10)};
  }
  // Sets the six slots of `sector` from a record's warps, each as
  // RepairedWarp reads it. REQUIRES: a table of its own.
  void SetRowFromRecord(int sector, const std::uint8_t* record);
  // True when sector `s` has the same six slots in both maps.
  bool SameRow(const SectorMapTable& other, int s) const {
    // Twelve bytes as two words.
    std::uint64_t a8, b8;
    std::uint32_t a4, b4;
    std::memcpy(&a8, RowBytes(s), 8);
    std::memcpy(&b8, other.RowBytes(s), 8);
    std::memcpy(&a4, RowBytes(s) + 8, 4);
    std::memcpy(&b4, other.RowBytes(s) + 8, 4);
    return a8 == b8 && a4 == b4;
  }

 private:
  // The map becomes `file`'s records (Attach), or, for nullptr, rows_.
  void Become(StagedSectorFile* file, int sector_count);
  const std::uint8_t* RowBytes(int sector) const {
    return sector1_ + std::ptrdiff_t(sector - 1) * std::ptrdiff_t(stride_);
  }

  FileBytes rows_;                         // a table of its own, row 0 first
  StagedSectorFile* file_ = nullptr;       // attached
  const std::uint8_t* sector1_ = nullptr;  // sector 1's slot 1
  std::size_t stride_ = kRowBytes;
  int sector_count_ = 0;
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
  // Sets warp `slot` of record s to `value`, as SetRecord would.
  void SetWarp(int s, int slot, std::int16_t value);
  // The sector map load has repaired every warp of records 1 to `n`: each
  // lies in 0 to `n` until a change stages one outside.
  void NoteWarpsInRange(int n) { warps_in_range_of_ = n; }
  bool WarpsInRange(int n) const { return warps_in_range_of_ == n; }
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
  // The repair of reach notes the universe: records 1 to `n` as they
  // stand are kept as the night changes them, for NotedRecords.
  void BeginNote(int n);
  // Calls `visit(s, record)` for each record s changed since BeginNote,
  // with its bytes as they were then, in the order they were first
  // changed.
  template <typename Visit>
  void ForEachNotedRecord(const Visit& visit) const {
    for (std::size_t i = 0; i < noted_.kept.size(); ++i) {
      visit(int(noted_.kept[i]), &noted_.saved[i * SectorRecord::kSize]);
    }
  }
  // The file has been written anew with records 1 to `n` only.
  void EndRewrite(int n);
  // Forgets everything staged.
  void Reset();

 private:
  // An earlier state of the file: its first `size` bytes as they were,
  // with, for each record changed since, its number in `kept` and its
  // bytes at that moment in `saved`, in the order they were kept; `is_kept`
  // marks them by number. A night changes a few hundred records of
  // thousands, so only the marks are sized by the file.
  struct Journal {
    bool active = false;
    std::size_t size = 0;
    std::vector<std::uint8_t> is_kept;
    std::vector<std::int32_t> kept;
    std::vector<std::uint8_t> saved;
    void Start(std::size_t bytes);
    void Keep(int s, const std::uint8_t* record);
  };
  // Keeps record s, as it is before a change, in each journal.
  void KeepInJournals(int s);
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
  int warps_in_range_of_ = 0;  // NoteWarpsInRange's N, 0 when unknown
  std::string name_;
  bool loaded_ = false;
  Journal backup_;
  Journal map_load_;
  Journal noted_;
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

// The warps of records 1 to RunState.sector_count of the sector file as the
// night has staged it, each as RepairedWarp reads it, for a pass that may
// change a few: `map` is attached to the staged records when none of their
// warps lies outside 0 to N (the sector map load repaired them), else a
// copy of its own. A short file fails with error 100 and leaves `map` as it
// was.
IoStatus StagedWarpsForChange(Night& night, SectorMapTable* map);

// Warps of one sector: the sector and its six slots.
struct SectorWarps {
  int sector = 0;
  std::array<std::int16_t, 6> slots{};
};

// Notes the sector file as the night has staged it so far (records 1 to
// RunState.sector_count), for the two below. A short file fails with
// error 100.
IoStatus NoteStagedWarps(Night& night);

// The sectors 1 to N whose records the night changed since
// NoteStagedWarps, in increasing order, each with its warps as they were
// then, as RepairedWarp reads them: every sector whose warps may differ
// from the noted ones.
std::vector<SectorWarps> NotedWarpChanges(Night& night);

// Fills `before` with the warps of records 1 to N as NoteStagedWarps found
// them, as RepairedWarp reads them.
void NotedWarps(Night& night, SectorMapTable* before);

// Stages the warps of `map` where they differ from the staged records (as
// RepairedWarp reads those): each such record gets the map's value in the
// slots that differ and keeps every other byte, also a warp outside 0 to N
// that the map reads as 1. When a record changed, the file is written anew
// with records 1 to N, as the sector map save writes it; SECTTEMP.D8A and
// the sector copy stay as they were. A map attached to the staged records
// has staged its changes already: the file is written anew. REQUIRES: a
// map of the run's sector count, and a staged file that holds its records.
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
