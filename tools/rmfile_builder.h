// Builds record-manager files in memory, byte for byte: the demo game's port
// file and the fixtures and fuzz seeds of the port dump tool. Both formats,
// every record type, fragment chains on variable pages, compressed streams,
// page allocation tables with pages placed anywhere, and helpers to damage
// the bytes afterwards.
//
// The simple case, the game's port file (format 1, fixed-length records in
// order on data pages 1, 2, ...):
//
//   std::vector<std::uint8_t> file =
//       rmfile::BuildFixedFormat1File(1024, 140, 140, port_records);
//
// The general case:
//
//   rmfile::Builder b(rmfile::Format::kV2, 512);
//   b.SetRecordLayout(8, 20, rmfile::RecordType::kVariable);
//   rmfile::Record rec;
//   rec.fixed = {...};
//   rec.variable = {...};
//   rec.fragments = {3, 5};         // split: 3 bytes, 5 bytes, then the rest
//   std::size_t slot = b.AddRecord(rec);  // the slot's byte offset
//   std::vector<std::uint8_t> file = b.Build();
//   rmfile::PokeU16(file, slot, 0);        // damage: empty the slot again
//
// Page numbers: "physical" numbers count pages from the start of the file;
// "logical" numbers are what data page walks and fragment pointers use. In
// format 1 they are the same; in format 2 logical pages 1, 2, ... are mapped
// through page allocation tables that the builder keeps in both copies.
// Pages hold at least the 272-byte control record. Misuse (a smaller page, a
// record that does not fit its slot, a fragment larger than a page, a table
// call on a format 1 file) aborts with a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <vector>

namespace rmfile {

enum class Format { kV1 = 1, kV2 = 2 };

// The record types of a record-manager file, as the dump tool reads them.
enum class RecordType {
  kFixed = 0,
  kVariable = 1,            // VRecsOkay 0xFF, UsrFlgs 0x0001
  kTruncated = 2,           // VRecsOkay 0xFD: blanks truncated
  kCompressed = 3,          // UsrFlgs 0x0008
  kVat = 4,                 // UsrFlgs 0x0800 (a type only in format 2)
  kCompressedVariable = 5,  // UsrFlgs 0x0009
};

constexpr std::size_t kControlSize = 272;
constexpr std::uint16_t kDataPageFlag = 0x8000;
constexpr std::uint16_t kUnusedFragment = 0xFFFF;
constexpr std::uint16_t kHasNextFragment = 0x8000;

// Little-endian writers; the file grows with zeros when written past its end.
void PokeU8(std::vector<std::uint8_t>& file, std::size_t offset,
            std::uint8_t v);
void PokeU16(std::vector<std::uint8_t>& file, std::size_t offset,
             std::uint16_t v);
void PokeU32(std::vector<std::uint8_t>& file, std::size_t offset,
             std::uint32_t v);
void PokeBytes(std::vector<std::uint8_t>& file, std::size_t offset,
               const std::vector<std::uint8_t>& bytes);
// A long stored with its high word first, as Nrecs, Npages and page pointers.
void PokeSwapped32(std::vector<std::uint8_t>& file, std::size_t offset,
                   std::uint32_t v);

// The 4 bytes of a fragment pointer (VRECPTR): hi, lo, mid, frag.
std::vector<std::uint8_t> VrecPtr(std::uint32_t logical_page, int frag);
// The pointer with all four bytes 0xFF, which ends a chain.
std::vector<std::uint8_t> NullVrecPtr();

// Compressed streams: 16-bit counts; copy runs and repeat runs alternate,
// starting with a copy run.
void AppendCount(std::vector<std::uint8_t>& stream, std::int16_t count);
void AppendCopyRun(std::vector<std::uint8_t>& stream,
                   const std::vector<std::uint8_t>& bytes);
void AppendRepeatRun(std::vector<std::uint8_t>& stream, std::int16_t count,
                     std::uint8_t byte);
// A valid stream that decodes to plain.
std::vector<std::uint8_t> Compress(const std::vector<std::uint8_t>& plain);

// The fields of one control record copy that the builder writes; the other
// bytes of the 272 stay zero, apart from the format's signature.
struct ControlFields {
  std::uint16_t usage = 1;  // the copy's usage count, word at byte 4
  std::int16_t rec_len = 0;
  std::int16_t phy_len = 0;
  std::optional<std::int32_t> page_size;  // default: the builder's
  std::optional<std::int32_t> nrecs;      // default: records added
  std::optional<std::int32_t> npages;     // default: all pages to walk
  std::uint8_t vrecs_okay = 0;
  std::uint16_t usr_flgs = 0;
};

// One record for AddRecord. The image written to the slot is fixed, padded
// with zeros to RecLen, followed by the pointer to the first fragment (types
// 1, 2, 3, 5) and the blank count (type 2). Types 3 and 5 put cmpalg at
// byte 4 of the image.
struct Record {
  std::vector<std::uint8_t> fixed;
  // Types 1 and 2: the variable part; types 3 and 5: the compressed stream.
  // Empty: the first fragment pointer is the null pointer.
  std::vector<std::uint8_t> variable;
  // Data sizes of the first fragments; the rest of variable forms one more.
  // A fragment goes to a new variable page when the current one is full.
  std::vector<std::size_t> fragments;
  std::int16_t blanks = 0;
  std::uint8_t cmpalg = 1;
  std::uint16_t usage = 1;  // format 2, slots with a usage word
};

// Where a fragment was placed.
struct FragmentPlace {
  std::uint32_t logical_page = 0;
  int frag = 0;
  std::size_t offset = 0;  // of the fragment (its pointer, if any) in the file
};

class Builder {
 public:
  Builder(Format format, int page_size);

  Format format() const { return format_; }
  int page_size() const { return page_size_; }

  // Sets RecLen, PhyLen and the flags of the record type in both copies.
  void SetRecordLayout(int rec_len, int phy_len, RecordType type);
  // The control copy on page 0.
  ControlFields& control() { return first_; }
  // Format 2: the copy on page 1; until first asked for it equals control().
  ControlFields& second_control();

  // Appends a zeroed physical page (in format 2 never a table page) and
  // returns its number.
  std::uint32_t NewPage();
  // A new physical page with the next free logical number, which it returns.
  std::uint32_t NewLogicalPage();
  // Format 2: maps logical to physical in both copies of its table; code is
  // the entry's byte 1, which is not part of the page number.
  void MapPage(std::uint32_t logical, std::uint32_t physical,
               std::uint8_t code = 0);
  // Format 2: raw 4 bytes of table entry j of table k, copy 0 or 1.
  void SetTableEntry(int table, int copy, int entry,
                     const std::vector<std::uint8_t>& bytes);
  // Format 2: usage counts of the two copies of table k (default 1 and 1).
  void SetTableUsage(int table, std::uint16_t first, std::uint16_t second);
  // Format 2: physical page of copy 0 or 1 of table k.
  std::uint32_t TablePage(int table, int copy) const;
  // Physical page of a logical page; aborts if it has none.
  std::uint32_t Physical(std::uint32_t logical) const;
  std::size_t PageOffset(std::uint32_t physical) const {
    return std::size_t(physical) * std::size_t(page_size_);
  }
  // The bytes of a physical page, created if needed; writable until Build.
  std::vector<std::uint8_t>& Page(std::uint32_t physical);

  // Records go to the next free slot of the current data page; a full page
  // or none opens a new data page.
  std::uint32_t NewDataPage();
  // Makes logical page a data page and the current one.
  void UseDataPage(std::uint32_t logical);
  // Leaves the next slot empty.
  void SkipSlot();
  // File offset of a slot of a data page.
  std::size_t SlotOffset(std::uint32_t logical, int slot) const;
  // Adds a record; returns the byte offset of its slot.
  std::size_t AddRecord(const Record& rec);
  // Writes raw slot bytes (usage word included) to the next slot.
  std::size_t AddRawSlot(const std::vector<std::uint8_t>& bytes);

  // Fragments go to the current variable page; a full page or none opens a
  // new one.
  std::uint32_t NewVariablePage();
  void UseVariablePage(std::uint32_t logical);
  // Places a chain whose fragments carry the given data, in order, and
  // returns the places; the chain starts at places[0].
  std::vector<FragmentPlace> AddChain(
      const std::vector<std::vector<std::uint8_t>>& pieces);
  // File offset of the offset table entry of fragment frag of a page.
  std::size_t FragmentEntryOffset(std::uint32_t logical, int frag) const;

  // The number of records added so far.
  int records() const { return records_; }
  // The file: pages in physical order, control copies and tables written.
  std::vector<std::uint8_t> Build() const;

 private:
  struct DataPage {
    int next_slot = 0;
  };
  struct VariablePage {
    std::size_t next_offset = 6;  // first free byte for fragment data
    int next_frag = 0;
  };

  bool IsTablePage(std::uint32_t physical) const;
  void EnsurePage(std::uint32_t physical);
  int SlotsPerPage() const;
  bool WholeSlot() const;
  std::size_t VariableRoom(const VariablePage& page) const;
  std::vector<std::uint8_t> SlotImage(const Record& rec);
  std::size_t PutSlot(const std::vector<std::uint8_t>& bytes);
  FragmentPlace PlaceFragment(std::size_t size);
  void WriteControl(std::vector<std::uint8_t>& file, std::size_t at,
                    const ControlFields& c) const;

  Format format_;
  int page_size_;
  RecordType type_ = RecordType::kFixed;
  ControlFields first_;
  std::optional<ControlFields> second_;
  std::vector<std::vector<std::uint8_t>> pages_;
  std::uint32_t next_physical_ = 0;
  std::uint32_t next_logical_ = 1;
  std::map<std::uint32_t, std::uint32_t> logical_to_physical_;
  std::map<int, std::pair<std::uint16_t, std::uint16_t>> table_usage_;
  std::map<std::uint32_t, DataPage> data_pages_;
  std::map<std::uint32_t, VariablePage> variable_pages_;
  std::optional<std::uint32_t> current_data_;
  std::optional<std::uint32_t> current_variable_;
  int records_ = 0;
};

// The game's port file: a format 1 file of fixed-length records stored in
// order, page_size / phy_len slots to a data page, data pages 1, 2, ...
// after the control page. Each record is padded with zeros to rec_len (and
// the slot to phy_len). A record whose bytes 4 to phy_len - 1 are all zero
// reads as an empty slot. offsets, if given, receives each record's byte
// offset in the file.
std::vector<std::uint8_t> BuildFixedFormat1File(
    int page_size, int rec_len, int phy_len,
    const std::vector<std::vector<std::uint8_t>>& records,
    std::vector<std::size_t>* offsets = nullptr);

}  // namespace rmfile
