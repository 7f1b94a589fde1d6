// The rewrite of the game's port file HVSTWPOR.DAT: a port record found
// through the record location list KELTEMP.DAT gets a new sector, the file
// is rebuilt as KELPOR.DAT and put in place of the old one, and the sector
// file names the port in its new sector.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/dos_text.h"
#include "platform/files.h"
#include "run/night_files.h"
#include "run/night_stage.h"

struct Night;

// PortRecord: the first 140 bytes at a listed position, little-endian.
//   OFFSET SIZE NAME
//      0     2  PortNumber  (signed)
//      2     2  Sector      (unsigned)
//      4   136  (kept as read)
struct PortRecord {
  static constexpr std::size_t kSize = 140;
  std::array<std::uint8_t, kSize> bytes{};
  // The record whose first byte is `p`, and the record put back there.
  static PortRecord ReadFrom(const std::uint8_t* p) {
    PortRecord record;
    std::copy(p, p + kSize, record.bytes.begin());
    return record;
  }
  void WriteTo(std::uint8_t* p) const {
    std::copy(bytes.begin(), bytes.end(), p);
  }
  std::int16_t PortNumber() const { return GetI16(&bytes[0]); }
  std::uint16_t Sector() const { return GetU16(&bytes[2]); }
  void SetSector(std::uint16_t v) { PutU16(&bytes[2], v); }
};
static_assert(PortRecord::kSize == 140, "port record size");

// The port file's control record, as far as the rewrite reads it. The port
// file must be of the older record-manager format, whose listed positions
// are the first bytes of the records, with records stored uncompressed.
//   OFFSET SIZE NAME
//      0     4  PgSeq     (zero in the older format)
//      8     2  PagSize   (page size in bytes)
//     24     2  PhyLen    (record slot size on a data page)
//     26     4  Nrecs     (record count, high word first)
//    262     2  UsrFlgs   (bit 0x0008: compressed records)
// Every page begins with a 6-byte header; bit 15 of its word at byte 4 marks
// a data page, whose record slots of PhyLen bytes follow from byte 6.
struct PortFileLayout {
  static constexpr std::size_t kControlSize = 272;
  static constexpr std::size_t kPageHeaderSize = 6;
  static constexpr std::size_t kMaxPageSize = 4096;
  std::size_t page_size = 0;
  std::size_t slot_size = 0;
  std::uint32_t record_count = 0;  // Nrecs at byte 26, word-swapped
};

// Reads the layout from the control record at the start of `port_file`.
// False, with the reason in `why`, for a file of another format, with
// compressed records, or with a page or slot size that cannot hold port
// records.
bool ReadPortFileLayout(const FileBytes& port_file, PortFileLayout* layout,
                        std::string* why);

// True when a port record may lie at `offset`: the start of a used record
// slot on a data page (page 0 is the control page), with the whole slot
// inside the file and room in it for the 140 bytes of a PortRecord.
bool IsPortRecordSlot(const FileBytes& port_file, const PortFileLayout& layout,
                      std::uint64_t offset);

// The positions of every used record slot of the data pages, in file
// order: where the port records lie.
std::vector<std::uint64_t> PortRecordSlots(const FileBytes& port_file,
                                           const PortFileLayout& layout);

// Reads the numbers of the record location list, one per line: unsigned
// decimal numbers from 0 to 65,535. False, with the reason in `why`, at the
// first line that is not such a number.
bool ParseRecordList(DosTextReader& reader, std::vector<std::uint16_t>* numbers,
                     std::string* why);

// Turns the list's numbers into absolute record positions in `port_file`.
// The dump tool writes each position (the first) or distance (the others)
// modulo 65,536, walking the older format's pages in file order; so each
// record lies at the previous position (0 for the first) plus the number
// plus k times 65,536, at the smallest k >= 0 that gives a port record slot
// after the previous record. False, with the reason in `why`, when a number
// leads beyond the file or to no record slot: the list then does not
// describe this port file.
bool LocatePortRecords(const FileBytes& port_file, const PortFileLayout& layout,
                       const std::vector<std::uint16_t>& numbers,
                       std::vector<std::uint64_t>* positions, std::string* why);

// The index in `positions` of the first record whose Sector equals `sector`
// (the record's unsigned value against the signed argument, so a negative
// sector matches nothing), or positions.size() when none does.
std::size_t FindPortInSector(const FileBytes& port_file,
                             const std::vector<std::uint64_t>& positions,
                             std::int16_t sector);

// The port file as the night has changed it, read once a night. A port
// move stages it for the commit, and KELPOR.DAT, the work file of a port
// move: a call that moves nothing leaves it empty, one that moves the port
// leaves none.
struct StagedPortFile {
  bool loaded = false;
  FileBytes bytes;  // the whole port file
  // Where the records that KELTEMP.DAT lists lie in `bytes`, found by the
  // night's first port move and kept for the others: a move changes a
  // record's sector, never where a record lies or whether a slot is used.
  bool located = false;
  bool list_usable = false;  // the list named records of the file
  std::vector<std::uint64_t> positions;
  std::string why_not_located;  // why it did not

  // Reads HVSTWPOR.DAT once per night, noting it read in `stage`.
  IoStatus Load(NightStage& stage);
  void Reset() { *this = StagedPortFile(); }
};

// Moves the port of `old_sector` to `new_sector` in the staged port file
// and sector file. On return `new_sector` is unchanged when the port moved
// (the port file and the sector file were rewritten), or equal to
// `old_sector` when nothing moved and no game file was touched; an empty
// KELPOR.DAT then stays behind. A record list that
// does not describe the current port file, or a port file of another
// format, moves nothing and leaves one line in SysopLog saying why. Fails
// on a missing KELTEMP.DAT, HVSTWPOR.DAT or sector file, a sector file of
// fewer than RunState.sector_count records, and any failed file operation.
// REQUIRES: SysopLog is open.
IoStatus MovePort(Night& night, std::int16_t old_sector,
                  std::int16_t& new_sector);
