// Record-manager files built in memory.
#include "rmfile_builder.h"

#include "platform/bytes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace rmfile {

namespace {

// Builds a record-manager file in memory as a list of zero-filled pages that Build joins into one
// byte vector. SetRecordLayout comes first, since the slot size comes from it; AddRecord then
// places a record's variable part through AddChain and PlaceFragment and its slot through PutSlot,
// opening pages as they fill. In format 2 pages are addressed by logical number and found through
// the table that MapPage fills, while in format 1 both numbers are the same. Control records and
// page-table headers are written last, in Build.
constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kPointerSize = 4;
// Stopping at 254 keeps 0xFF, the fragment byte of the null pointer, from being a real fragment
// number.
constexpr int kMaxFragmentNumber = 254;
constexpr std::int16_t kMaxCount = 32767;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "rmfile_builder: %s\n", what);
  std::abort();
}


// Little-endian 16 bits into a vector that already holds them.
void PutVectorU16(std::vector<std::uint8_t>& v, std::size_t at, std::uint16_t x) {
  PutU16(&v[at], x);
}

}  // namespace

void PokeU8(std::vector<std::uint8_t>& file, std::size_t offset,
            std::uint8_t v) {
  // Writing past the end grows the file, with zeros in the gap.
  if (file.size() < offset + 1) file.resize(offset + 1);
  file[offset] = v;
}

void PokeU16(std::vector<std::uint8_t>& file, std::size_t offset,
             std::uint16_t v) {
  if (file.size() < offset + 2) file.resize(offset + 2);
  PutU16(&file[offset], v);
}

void PokeU32(std::vector<std::uint8_t>& file, std::size_t offset,
             std::uint32_t v) {
  if (file.size() < offset + 4) file.resize(offset + 4);
  PutU32(&file[offset], v);
}

// Stores the high word first but each word low byte first: 0x12345678 becomes 34 12 78 56.
void PokeSwapped32(std::vector<std::uint8_t>& file, std::size_t offset,
                   std::uint32_t v) {
  PokeU16(file, offset, std::uint16_t(v >> 16));
  PokeU16(file, offset + 2, std::uint16_t(v));
}

void PokeBytes(std::vector<std::uint8_t>& file, std::size_t offset,
               const std::vector<std::uint8_t>& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    PokeU8(file, offset + i, bytes[i]);
  }
}

// The page's high byte comes first, then its lower two bytes in little-endian order, then the
// fragment: page 0x012345, fragment 7 gives 01 45 23 07. Page bits above 23 are dropped.
std::vector<std::uint8_t> VrecPtr(std::uint32_t logical_page, int frag) {
  return {std::uint8_t(logical_page >> 16), std::uint8_t(logical_page),
          std::uint8_t(logical_page >> 8), std::uint8_t(frag)};
}

std::vector<std::uint8_t> NullVrecPtr() { return {0xFF, 0xFF, 0xFF, 0xFF}; }

void AppendCount(std::vector<std::uint8_t>& stream, std::int16_t count) {
  stream.push_back(std::uint8_t(std::uint16_t(count)));
  stream.push_back(std::uint8_t(std::uint16_t(count) >> 8));
}

void AppendCopyRun(std::vector<std::uint8_t>& stream,
                   const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() > std::size_t(kMaxCount)) Fail("copy run too long");
  AppendCount(stream, std::int16_t(bytes.size()));
  stream.insert(stream.end(), bytes.begin(), bytes.end());
}

void AppendRepeatRun(std::vector<std::uint8_t>& stream, std::int16_t count,
                     std::uint8_t byte) {
  AppendCount(stream, count);
  stream.push_back(byte);
}

// Alternates copy runs (count, bytes) with repeat runs (count, one byte). The bytes 41 42, five
// times 00, then 43 become 02 00 41 42, 05 00 00, 01 00 43. Empty input gives an empty stream.
std::vector<std::uint8_t> Compress(const std::vector<std::uint8_t>& plain) {
  std::vector<std::uint8_t> stream;
  std::vector<std::uint8_t> literal;
  std::size_t i = 0;
  while (i < plain.size()) {
    std::size_t run = 1;
    while (i + run < plain.size() && plain[i + run] == plain[i]) ++run;
    // Shorter runs join the pending copy run, since three equal bytes would take three bytes as a
    // repeat run too. If the pending run grows beyond 32,767 bytes, AppendCopyRun aborts.
    if (run < 4) {
      literal.insert(literal.end(), plain.begin() + long(i),
                     plain.begin() + long(i + run));
      i += run;
      continue;
    }
    // Every repeat run follows a copy run, an empty one if need be.
    for (std::size_t left = run; left > 0;) {
      // Counts are signed 16-bit values, so 40,000 equal bytes become repeat runs of 32,767 and
      // 7,233 with an empty copy run between them.
      const std::size_t n = std::min<std::size_t>(left, kMaxCount);
      AppendCopyRun(stream, literal);
      literal.clear();
      AppendRepeatRun(stream, std::int16_t(n), plain[i]);
      left -= n;
    }
    i += run;
  }
  if (!literal.empty()) AppendCopyRun(stream, literal);
  return stream;
}

Builder::Builder(Format format, int page_size)
    : format_(format), page_size_(page_size) {
  // The control record lies within page 0 (and its copy within page 1).
  if (page_size < int(kControlSize) || page_size > 0x7FFF) {
    Fail("page size outside 272 to 32,767");
  }
  // Format 2 sets aside pages 0 and 1 for the control copies and 2 and 3 for the first table pair,
  // so allocation starts at 4.
  EnsurePage(format == Format::kV1 ? 0 : 3);
  next_physical_ = format == Format::kV1 ? 1 : 4;
}

void Builder::SetRecordLayout(int rec_len, int phy_len, RecordType type) {
  type_ = type;
  std::uint8_t vrecs = 0;
  std::uint16_t usr = 0;
  switch (type) {
    case RecordType::kFixed:
      break;
    case RecordType::kVariable:
      vrecs = 0xFF;
      usr = 0x0001;
      break;
    case RecordType::kTruncated:
      vrecs = 0xFD;
      break;
    case RecordType::kCompressed:
      usr = 0x0008;
      break;
    case RecordType::kVat:
      usr = 0x0800;
      break;
    case RecordType::kCompressedVariable:
      usr = 0x0009;
      break;
  }
  // A second control copy that already exists gets the same layout; one made later starts from
  // first_.
  for (ControlFields* c : {&first_, second_ ? &*second_ : nullptr}) {
    if (c == nullptr) continue;
    c->rec_len = std::int16_t(rec_len);
    c->phy_len = std::int16_t(phy_len);
    c->vrecs_okay = vrecs;
    c->usr_flgs = usr;
  }
}

ControlFields& Builder::second_control() {
  if (format_ != Format::kV2) Fail("a second control copy needs format 2");
  // Copies first_ as it stands at the first call. Without such a call Build writes first_ to both
  // places.
  if (!second_) second_ = first_;
  return *second_;
}

bool Builder::IsTablePage(std::uint32_t physical) const {
  if (format_ != Format::kV2 || physical < 2) return false;
  // Table pairs recur every page_size / 4 pages: with 1,024-byte pages they are 2 and 3, 258 and
  // 259, and so on.
  return (physical - 2) % std::uint32_t(page_size_ / 4) < 2;
}

void Builder::EnsurePage(std::uint32_t physical) {
  while (pages_.size() <= physical) {
    pages_.emplace_back(std::size_t(page_size_), std::uint8_t(0));
  }
}

// Starts beyond the existing pages, so one created early by MapPage or Page is not handed out
// again. Table pages are stepped over, but EnsurePage still creates them on the way.
std::uint32_t Builder::NewPage() {
  std::uint32_t p =
      std::max<std::uint32_t>(next_physical_, std::uint32_t(pages_.size()));
  while (IsTablePage(p)) ++p;
  next_physical_ = p + 1;
  EnsurePage(p);
  return p;
}

std::uint32_t Builder::NewLogicalPage() {
  const std::uint32_t p = NewPage();
  if (format_ == Format::kV1) return p;
  while (logical_to_physical_.count(next_logical_) != 0) ++next_logical_;
  // Numbers the caller has already mapped were skipped above, so an automatic page does not
  // replace a mapping made by hand.
  const std::uint32_t l = next_logical_++;
  MapPage(l, p);
  return l;
}

std::uint32_t Builder::TablePage(int table, int copy) const {
  return std::uint32_t(2 + table * (page_size_ / 4) + copy);
}

void Builder::MapPage(std::uint32_t logical, std::uint32_t physical,
                      std::uint8_t code) {
  if (format_ != Format::kV2) Fail("page tables need format 2");
  if (logical == 0) Fail("logical page 0 has no table entry");
  // The first eight bytes of a table hold no entry, which leaves 254 entries in a 1,024-byte page.
  // Logical page 255 is thus entry 1 of table 1, stored at byte 8.
  const std::uint32_t per_table = std::uint32_t(page_size_ / 4 - 2);
  const int table = int((logical - 1) / per_table);
  const int entry = int(logical - std::uint32_t(table) * per_table);
  // Unlike in VrecPtr, the code byte follows the high byte: physical page 0x012345 gives 01, code,
  // 45, 23.
  const std::vector<std::uint8_t> bytes = {std::uint8_t(physical >> 16), code,
                                           std::uint8_t(physical),
                                           std::uint8_t(physical >> 8)};
  SetTableEntry(table, 0, entry, bytes);
  SetTableEntry(table, 1, entry, bytes);
  EnsurePage(physical);
  logical_to_physical_[logical] = physical;
}

// Changes the bytes of one copy and leaves logical_to_physical_ alone, so the two copies can
// differ while the builder keeps placing data by its own map.
void Builder::SetTableEntry(int table, int copy, int entry,
                            const std::vector<std::uint8_t>& bytes) {
  if (format_ != Format::kV2) Fail("page tables need format 2");
  std::vector<std::uint8_t>& page = Page(TablePage(table, copy));
  std::copy(bytes.begin(), bytes.end(),
            page.begin() + long(4 + 4 * std::size_t(entry)));
}

void Builder::SetTableUsage(int table, std::uint16_t first,
                            std::uint16_t second) {
  if (format_ != Format::kV2) Fail("page tables need format 2");
  // Creating the second copy also creates the first, which lies just before it. Build skips a
  // table whose second copy does not exist.
  EnsurePage(TablePage(table, 1));
  table_usage_[table] = {first, second};
}

std::uint32_t Builder::Physical(std::uint32_t logical) const {
  if (format_ == Format::kV1) return logical;
  const auto it = logical_to_physical_.find(logical);
  if (it == logical_to_physical_.end()) Fail("logical page not mapped");
  return it->second;
}

std::vector<std::uint8_t>& Builder::Page(std::uint32_t physical) {
  EnsurePage(physical);
  return pages_[physical];
}

int Builder::SlotsPerPage() const {
  const int phy_len = first_.phy_len;
  if (phy_len <= 0) Fail("PhyLen not set");
  // With 1,024-byte pages and a PhyLen of 140, 1,018 / 140 gives 7 slots; the remainder stays
  // unused.
  return (page_size_ - int(kHeaderSize)) / phy_len;
}

// When true, the record starts at the slot's first byte; otherwise AddRecord puts a two-byte usage
// word before it.
bool Builder::WholeSlot() const {
  return format_ == Format::kV1 || type_ == RecordType::kCompressed;
}

std::uint32_t Builder::NewDataPage() {
  const std::uint32_t l = NewLogicalPage();
  UseDataPage(l);
  return l;
}

void Builder::UseDataPage(std::uint32_t logical) {
  std::vector<std::uint8_t>& page = Page(Physical(logical));
  PutVectorU16(page, 4, kDataPageFlag);
  // Makes an entry for a new page but keeps the slot count of a known one, so returning to a page
  // continues after its last slot.
  data_pages_[logical];
  current_data_ = logical;
}

// The result is an offset in the finished file. With a PhyLen of 140, slot 2 starts 286 bytes into
// its page.
std::size_t Builder::SlotOffset(std::uint32_t logical, int slot) const {
  return PageOffset(Physical(logical)) + kHeaderSize +
         std::size_t(slot) * std::size_t(first_.phy_len);
}

// Takes the next slot of the current data page and opens a new page when none is chosen or the
// current one is full. Bytes beyond the input keep what the page held, zero on a fresh page.
std::size_t Builder::PutSlot(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() > std::size_t(first_.phy_len)) Fail("slot too long");
  if (!current_data_ ||
      data_pages_[*current_data_].next_slot >= SlotsPerPage()) {
    NewDataPage();
  }
  const std::uint32_t logical = *current_data_;
  const int slot = data_pages_[logical].next_slot++;
  const std::size_t at = SlotOffset(logical, slot);
  std::vector<std::uint8_t>& page = Page(Physical(logical));
  std::copy(bytes.begin(), bytes.end(),
            page.begin() + long(at - PageOffset(Physical(logical))));
  return at;
}

// Uses up a slot position without writing to it. Like AddRawSlot, it does not raise the record
// count.
void Builder::SkipSlot() { PutSlot({}); }

std::size_t Builder::AddRawSlot(const std::vector<std::uint8_t>& bytes) {
  return PutSlot(bytes);
}

std::vector<std::uint8_t> Builder::SlotImage(const Record& rec) {
  const std::size_t rec_len = std::size_t(std::max<int>(first_.rec_len, 0));
  if (rec.fixed.size() > rec_len) Fail("fixed part longer than RecLen");
  std::vector<std::uint8_t> image = rec.fixed;
  image.resize(rec_len, 0);
  if (type_ == RecordType::kFixed || type_ == RecordType::kVat) return image;

  const bool compressed = type_ == RecordType::kCompressed ||
                          type_ == RecordType::kCompressedVariable;
  if (compressed && image.size() > 4) image[4] = rec.cmpalg;
  std::vector<std::vector<std::uint8_t>> pieces;
  std::size_t used = 0;
  // The listed sizes cut the variable data in order and the rest forms a last piece: ten bytes
  // with sizes 3 and 4 give pieces of 3, 4 and 3.
  for (std::size_t size : rec.fragments) {
    if (used + size > rec.variable.size()) Fail("fragments exceed the data");
    pieces.emplace_back(rec.variable.begin() + long(used),
                        rec.variable.begin() + long(used + size));
    used += size;
  }
  if (used < rec.variable.size()) {
    pieces.emplace_back(rec.variable.begin() + long(used), rec.variable.end());
  }
  std::vector<std::uint8_t> first = NullVrecPtr();
  // AddChain returns no places for no pieces, so front() needs this check; a record without
  // variable data keeps the null pointer.
  if (!pieces.empty()) {
    const FragmentPlace head = AddChain(pieces).front();
    first = VrecPtr(head.logical_page, head.frag);
  }
  image.insert(image.end(), first.begin(), first.end());
  if (type_ == RecordType::kTruncated) {
    image.push_back(std::uint8_t(std::uint16_t(rec.blanks)));
    image.push_back(std::uint8_t(std::uint16_t(rec.blanks) >> 8));
  }
  return image;
}

std::size_t Builder::AddRecord(const Record& rec) {
  // The variable part is placed before the slot is taken, because the slot holds the pointer to
  // it. On a new builder its page therefore precedes the data page.
  std::vector<std::uint8_t> image = SlotImage(rec);
  std::vector<std::uint8_t> slot;
  if (!WholeSlot()) {
    slot.push_back(std::uint8_t(rec.usage));
    slot.push_back(std::uint8_t(rec.usage >> 8));
  }
  slot.insert(slot.end(), image.begin(), image.end());
  const std::size_t at = PutSlot(slot);
  ++records_;
  return at;
}

std::uint32_t Builder::NewVariablePage() {
  const std::uint32_t l = NewLogicalPage();
  UseVariablePage(l);
  return l;
}

void Builder::UseVariablePage(std::uint32_t logical) {
  Page(Physical(logical));
  variable_pages_[logical];
  current_variable_ = logical;
}

std::size_t Builder::VariableRoom(const VariablePage& page) const {
  if (page.next_frag > kMaxFragmentNumber) return 0;
  // After placing fragment n the table holds entries 0 to n + 1, the last
  // marking where the free space starts.
  const std::size_t top = std::size_t((page_size_ - 1) >> 1);
  if (std::size_t(page.next_frag) + 1 > top) return 0;
  // The entry table grows down from the page's end while the data grows up. In a 1,024-byte page
  // entry 0 is at byte 1,022, and the first fragment also needs entry 1, so its data must end by
  // byte 1,020.
  const std::size_t table_start = 2 * (top - std::size_t(page.next_frag) - 1);
  return table_start > page.next_offset ? table_start - page.next_offset : 0;
}

std::size_t Builder::FragmentEntryOffset(std::uint32_t logical,
                                         int frag) const {
  return PageOffset(Physical(logical)) +
         2 * (std::size_t((page_size_ - 1) >> 1) - std::size_t(frag));
}

FragmentPlace Builder::PlaceFragment(std::size_t size) {
  if (!current_variable_ ||
      VariableRoom(variable_pages_[*current_variable_]) < size) {
    NewVariablePage();
  }
  const std::uint32_t logical = *current_variable_;
  VariablePage& vp = variable_pages_[logical];
  if (VariableRoom(vp) < size) Fail("fragment larger than a page");
  std::vector<std::uint8_t>& page = Page(Physical(logical));
  const std::size_t top = std::size_t((page_size_ - 1) >> 1);
  const int frag = vp.next_frag++;
  PutVectorU16(page, 2 * (top - std::size_t(frag)), std::uint16_t(vp.next_offset));
  // This end marker is also the next fragment's start, so the following call writes the same value
  // again. A 20-byte fragment at offset 12 leaves entries 12 and 32.
  PutVectorU16(page, 2 * (top - std::size_t(frag) - 1),
        std::uint16_t(vp.next_offset + size));
  FragmentPlace place{logical, frag,
                      PageOffset(Physical(logical)) + vp.next_offset};
  vp.next_offset += size;
  return place;
}

std::vector<FragmentPlace> Builder::AddChain(
    const std::vector<std::vector<std::uint8_t>>& pieces) {
  std::vector<FragmentPlace> places;
  // Placing the pieces first makes each successor's page and number known before pointers are
  // written. Pieces of 10 and 5 bytes take 14 and 5 bytes in format 1, but 14 and 9 in format 2,
  // where the last one carries a null pointer.
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const bool last = i + 1 == pieces.size();
    const bool pointer = format_ == Format::kV2 || !last;
    places.push_back(
        PlaceFragment(pieces[i].size() + (pointer ? kPointerSize : 0)));
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const bool last = i + 1 == pieces.size();
    const FragmentPlace& at = places[i];
    std::vector<std::uint8_t>& page = Page(Physical(at.logical_page));
    std::size_t offset = at.offset - PageOffset(Physical(at.logical_page));
    if (format_ == Format::kV2 || !last) {
      const std::vector<std::uint8_t> next =
          last ? NullVrecPtr()
               : VrecPtr(places[i + 1].logical_page, places[i + 1].frag);
      std::copy(next.begin(), next.end(), page.begin() + long(offset));
      offset += kPointerSize;
    }
    std::copy(pieces[i].begin(), pieces[i].end(), page.begin() + long(offset));
    if (!last) {
      const std::size_t entry = FragmentEntryOffset(at.logical_page, at.frag) -
                                PageOffset(Physical(at.logical_page));
      // Adds the flag to the start offset already stored. Later fragments write entries from their
      // own number on, so they leave it in place.
      PutVectorU16(
          page, entry,
          std::uint16_t(page[entry] | page[entry + 1] << 8 | kHasNextFragment));
    }
  }
  return places;
}

void Builder::WriteControl(std::vector<std::uint8_t>& file, std::size_t at,
                           const ControlFields& c) const {
  if (format_ == Format::kV2) {
    PokeU8(file, at + 0, 'F');
    PokeU8(file, at + 1, 'C');
  }
  PokeU16(file, at + 4, c.usage);
  PokeU16(file, at + 8, std::uint16_t(c.page_size.value_or(page_size_)));
  PokeU16(file, at + 22, std::uint16_t(c.rec_len));
  PokeU16(file, at + 24, std::uint16_t(c.phy_len));
  // Counts the AddRecord calls unless nrecs is set; page_size and npages can be overridden in the
  // same way.
  PokeSwapped32(file, at + 26, std::uint32_t(c.nrecs.value_or(records_)));
  std::int32_t pages = std::int32_t(pages_.size());
  if (format_ == Format::kV2) {
    // Format 2 counts logical pages up to the highest mapped one, plus page 0, so gaps in the
    // numbering are included.
    pages = logical_to_physical_.empty()
                ? 1
                : std::int32_t(logical_to_physical_.rbegin()->first) + 1;
  }
  PokeSwapped32(file, at + 38, std::uint32_t(c.npages.value_or(pages)));
  PokeU8(file, at + 56, c.vrecs_okay);
  PokeU16(file, at + 262, c.usr_flgs);
}

std::vector<std::uint8_t> Builder::Build() const {
  std::vector<std::uint8_t> file;
  file.reserve(pages_.size() * std::size_t(page_size_));
  for (const std::vector<std::uint8_t>& page : pages_) {
    file.insert(file.end(), page.begin(), page.end());
  }
  // Written over the joined pages, so values put into these control fields through Page do not
  // survive.
  WriteControl(file, 0, first_);
  if (format_ == Format::kV2) {
    WriteControl(file, std::size_t(page_size_), second_ ? *second_ : first_);
    // Also covers tables that EnsurePage created in passing; their usage words are 1 and 1 unless
    // SetTableUsage gave others.
    for (int table = 0; TablePage(table, 1) < pages_.size(); ++table) {
      const auto it = table_usage_.find(table);
      const std::pair<std::uint16_t, std::uint16_t> usage =
          it == table_usage_.end()
              ? std::pair<std::uint16_t, std::uint16_t>(1, 1)
              : it->second;
      for (int copy = 0; copy < 2; ++copy) {
        const std::size_t at = PageOffset(TablePage(table, copy));
        PokeBytes(file, at, {'P', 'P', 1, 0});
        PokeU16(file, at + 4, copy == 0 ? usage.first : usage.second);
      }
    }
  }
  return file;
}

std::vector<std::uint8_t> BuildFixedFormat1File(
    int page_size, int rec_len, int phy_len,
    const std::vector<std::vector<std::uint8_t>>& records,
    std::vector<std::size_t>* offsets) {
  Builder b(Format::kV1, page_size);
  b.SetRecordLayout(rec_len, phy_len, RecordType::kFixed);
  for (const std::vector<std::uint8_t>& bytes : records) {
    Record rec;
    rec.fixed = bytes;
    const std::size_t at = b.AddRecord(rec);
    // Offsets are appended after whatever the vector already holds, in record order; a null
    // pointer leaves them out.
    if (offsets != nullptr) offsets->push_back(at);
  }
  return b.Build();
}

}  // namespace rmfile
