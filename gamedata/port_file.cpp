// The port file rewrite. HVSTWPOR.DAT is read whole once a night, the record
// location list is checked against it slot by slot, and only then is the
// one Sector word changed in the staged file, which the night's commit
// writes. A list left from another port file therefore never changes a
// byte that is not the Sector of a port record in the current file.
#include "gamedata/port_file.h"

#include <algorithm>

#include "gamedata/night_state.h"
#include "gamedata/sector_file.h"
#include "gamedata/settings.h"
#include "run/logs.h"
#include "run/run_state.h"

// `loaded` is set only after stamp, read and note have all succeeded, so a failed load is tried
// again by the next call. The stamp is taken before the bytes are read and thus never describes a
// later state of the file than they do.
IoStatus StagedPortFile::Load(NightStage& stage) {
  if (loaded) return OkStatus();
  FileStamp stamp;
  IoStatus status = StampOfFile(kPortFileName, &stamp);
  if (status.ok()) status = ReadWholeFile(kPortFileName, &bytes);
  if (!status.ok()) return status;
  stage.NoteRead(NightFileId::kPorts, FileState::Of(bytes.data(), bytes.size()),
                 stamp);
  loaded = true;
  return OkStatus();
}

namespace {

constexpr std::uint64_t kNumberWrap = 65536;
constexpr std::uint16_t kCompressedRecords = 0x0008;
constexpr std::uint16_t kDataPageBit = 0x8000;
constexpr std::size_t kUsrFlgsOffset = 262;
constexpr std::size_t kPagSizeOffset = 8;
constexpr std::size_t kPhyLenOffset = 24;
constexpr std::size_t kNrecsOffset = 26;
constexpr std::size_t kPageKindOffset = 4;
// In the older format a slot is empty when its bytes from 4 on are zero.
constexpr std::size_t kSlotUsedFrom = 4;

std::string PortFileText() { return std::string(kPortFileName); }
std::string ListLineText(std::size_t index) {
  return std::string(kRecordListName) + " line " + std::to_string(index + 1);
}

// The sector pass drops nothing but the records after N; a shorter file
// is found here, before the port file is changed.
IoStatus CheckSectorFileLength(Night& night, int sector_count) {
  IoStatus status = night.SectorFileStage.Load();
  if (!status.ok()) return status;
  if (!night.SectorFileStage.HoldsRecords(sector_count)) {
    return ErrorStatus(dos_error::kReadPastEnd, "read",
                       night.SectorFileStage.name());
  }
  return OkStatus();
}

// A refusal is no failure: it returns OK, and MovePort has by then set its `new_sector` back to
// the old sector, which tells the caller that nothing moved.
IoStatus LogNoMove(Night& night, const std::string& why) {
  night.SysopLog.WriteLine("VEXORED DID NOT MOVE A PORT: " + why);
  return OkStatus();
}

}  // namespace

bool ReadPortFileLayout(const FileBytes& port_file, PortFileLayout* layout,
                        std::string* why) {
  *layout = PortFileLayout{};
  // This check comes first because the fixed offsets below reach up to byte 263, inside the 272
  // bytes it demands.
  if (port_file.size() < PortFileLayout::kControlSize) {
    *why = PortFileText() + " is shorter than a control record";
    return false;
  }
  if (GetU32(&port_file[0]) != 0) {
    *why = PortFileText() + " is not a record-manager file of the older format";
    return false;
  }
  if (GetU16(&port_file[kUsrFlgsOffset]) & kCompressedRecords) {
    *why = PortFileText() + " holds compressed records";
    return false;
  }
  // Both sizes are read as signed words, so a stored 0x8000 becomes -32768 and fails the lower
  // bound.
  const int page_size = GetI16(&port_file[kPagSizeOffset]);
  const int slot_size = GetI16(&port_file[kPhyLenOffset]);
  if (page_size < int(PortFileLayout::kControlSize) ||
      page_size > int(PortFileLayout::kMaxPageSize)) {
    *why = PortFileText() + " has a page size of " + std::to_string(page_size) +
           " bytes";
    return false;
  }
  // At least one slot must fit behind the page header: a page of 1024 bytes allows slots of 140 to
  // 1018 bytes.
  if (slot_size < int(PortRecord::kSize) ||
      slot_size > page_size - int(PortFileLayout::kPageHeaderSize)) {
    *why = PortFileText() + " has record slots of " +
           std::to_string(slot_size) + " bytes in pages of " +
           std::to_string(page_size);
    return false;
  }
  layout->page_size = std::size_t(page_size);
  layout->slot_size = std::size_t(slot_size);
  layout->record_count = std::uint32_t(GetU16(&port_file[kNrecsOffset])) << 16 |
                         GetU16(&port_file[kNrecsOffset + 2]);
  return true;
}

std::vector<std::uint64_t> PortRecordSlots(const FileBytes& port_file,
                                           const PortFileLayout& layout) {
  std::vector<std::uint64_t> slots;
  // A layout that was never filled in has zero sizes, with which neither loop below would advance.
  if (layout.page_size == 0 || layout.slot_size == 0) return slots;
  for (std::uint64_t page = 1; page * layout.page_size < port_file.size();
       ++page) {
    const std::uint64_t start = page * layout.page_size;
    // With slots of 150 bytes in pages of 1024 the starts within a page are 6, 156, 306, 456, 606
    // and 756; the next, 906, would end at 1056, so the tail of the page is no slot.
    for (std::uint64_t at = start + PortFileLayout::kPageHeaderSize;
         at + layout.slot_size <= start + layout.page_size;
         at += layout.slot_size) {
      if (IsPortRecordSlot(port_file, layout, at)) slots.push_back(at);
    }
  }
  return slots;
}

bool IsPortRecordSlot(const FileBytes& port_file, const PortFileLayout& layout,
                      std::uint64_t offset) {
  if (layout.page_size == 0 || layout.slot_size < PortRecord::kSize)
    return false;
  const std::uint64_t page = offset / layout.page_size;
  const std::uint64_t in_page = offset % layout.page_size;
  if (page == 0) return false;  // the control page
  if (in_page < PortFileLayout::kPageHeaderSize) return false;
  // For slots of 150 bytes in pages of 1024, offset 1180 lies 156 bytes into page 1, and 156 - 6 =
  // 150 is a whole slot; offset 1182 leaves a remainder of 2.
  if ((in_page - PortFileLayout::kPageHeaderSize) % layout.slot_size != 0) {
    return false;
  }
  if (in_page + layout.slot_size > layout.page_size) return false;
  // This bound also covers the page header read below, since the header lies before the slot in
  // the same page.
  if (offset + layout.slot_size > port_file.size()) return false;
  const std::size_t page_start = std::size_t(page * layout.page_size);
  if (!(GetU16(&port_file[page_start + kPageKindOffset]) & kDataPageBit)) {
    return false;
  }
  // Bytes 0 to 3 do not count, and they hold the port number and the sector. A move, which
  // rewrites only the sector, therefore cannot turn a used slot into an empty one.
  const auto slot = port_file.begin() + std::ptrdiff_t(offset);
  return std::any_of(slot + kSlotUsedFrom,
                     slot + std::ptrdiff_t(layout.slot_size),
                     [](std::uint8_t b) { return b != 0; });
}

bool ParseRecordList(DosTextReader& reader, std::vector<std::uint16_t>* numbers,
                     std::string* why) {
  numbers->clear();
  while (!reader.AtEnd()) {
    const std::string_view line = reader.ReadLineView();
    std::uint32_t value = 0;
    bool valid = !line.empty();
    for (const char c : line) {
      if (c < '0' || c > '9') {
        valid = false;
        break;
      }
      value = value * 10 + std::uint32_t(c - '0');
      // Testing after each digit keeps the sum far from overflow: `value` is at most 65535 before
      // the next digit, so it reaches 655359 at most. The text 99999999999 is refused at its fifth
      // digit.
      if (value > 0xFFFF) {
        valid = false;
        break;
      }
    }
    if (!valid) {
      *why = ListLineText(numbers->size()) + " is not a number from 0 to 65535";
      return false;
    }
    numbers->push_back(std::uint16_t(value));
  }
  return true;
}

bool LocatePortRecords(const FileBytes& port_file, const PortFileLayout& layout,
                       const std::vector<std::uint16_t>& numbers,
                       std::vector<std::uint64_t>* positions,
                       std::string* why) {
  positions->clear();
  const std::uint64_t size = port_file.size();
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    // The sum is the smallest candidate. After a record at 1030, the number 150 gives 1180.
    std::uint64_t position = previous + numbers[i];
    // Invariant: every record lies after the one listed before it.
    if (i > 0 && numbers[i] == 0) position += kNumberWrap;
    // Tested apart from the search below, so that a number that overshoots at once gets a
    // different reason from one that stays in the file but meets no record.
    if (position + PortRecord::kSize > size) {
      *why = ListLineText(i) + " asks for bytes beyond the end of " +
             PortFileText();
      return false;
    }
    // The first fitting slot wins. After 1030, the number 4096 gives 5126; if no used slot starts
    // there, 70662 is tried next, until the record would pass the end of the file.
    while (position + PortRecord::kSize <= size &&
           !IsPortRecordSlot(port_file, layout, position)) {
      position += kNumberWrap;
    }
    if (position + PortRecord::kSize > size) {
      *why = ListLineText(i) + " names no record of " + PortFileText();
      return false;
    }
    positions->push_back(position);
    previous = position;
  }
  return true;
}

std::size_t FindPortInSector(const FileBytes& port_file,
                             const std::vector<std::uint64_t>& positions,
                             std::int16_t sector) {
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const std::int32_t record_sector =
        PortRecord::ReadFrom(&port_file[std::size_t(positions[i])]).Sector();
    if (record_sector == std::int32_t(sector)) return i;
  }
  return positions.size();
}

IoStatus MovePort(Night& night, std::int16_t old_sector,
                  std::int16_t& new_sector) {
  const std::int16_t target = new_sector;
  // Set before anything can return, so that every early exit, failed or not, reports the old
  // sector.
  new_sector = old_sector;

  // From here on the night leaves an empty KELPOR.DAT unless this call
  // moves the port.
  night.StagedNight.SetBytes(NightFileId::kNewPortFile, {});

  StagedPortFile& staged = night.PortFileStage;
  DosTextReader list;
  // Only the first move of a night needs the list; it is opened before the port file is loaded, so
  // a missing list is the first failure to be reported.
  if (!staged.located) {
    IoStatus status = list.Open(night.record_list);
    if (!status.ok()) return status;
  }
  IoStatus status = staged.Load(night.StagedNight);
  if (!status.ok()) return status;
  FileBytes& port_file = staged.bytes;

  const int sector_count = night.RunState.sector_count;
  if (target < 1 || target > sector_count) {
    return LogNoMove(night, "sector " + std::to_string(target) +
                                " is not a sector from 1 to " +
                                std::to_string(sector_count));
  }
  if (!staged.located) {
    // The list is read and its records found once a night.
    std::vector<std::uint16_t> numbers;
    PortFileLayout layout;
    std::string why;
    // The steps stop at the first that fails, which leaves its reason in `why`, and the layout is
    // filled in before the positions are sought with it.
    staged.list_usable =
        ParseRecordList(list, &numbers, &why) &&
        ReadPortFileLayout(port_file, &layout, &why) &&
        LocatePortRecords(port_file, layout, numbers, &staged.positions, &why);
    staged.why_not_located = why;
    // Set for a useless list too: later moves of the night do not parse it again but log the same
    // reason.
    staged.located = true;
  }
  if (!staged.list_usable) return LogNoMove(night, staged.why_not_located);
  const std::vector<std::uint64_t>& positions = staged.positions;

  const std::size_t found = FindPortInSector(port_file, positions, old_sector);
  if (found == positions.size()) return OkStatus();
  ProgressDot();
  const std::size_t position = std::size_t(positions[found]);
  PortRecord record = PortRecord::ReadFrom(&port_file[position]);
  const std::int16_t port_number = record.PortNumber();
  // With a limit of 100, ports 1 to 99 can move. The others end the call without a log line.
  if (port_number <= 0 || port_number >= GameSettings.PortLimit()) {
    return OkStatus();
  }

  // This must come before the write into the staged bytes: a short sector file found later would
  // leave the port in a sector that the sector file does not confirm.
  status = CheckSectorFileLength(night, sector_count);
  if (!status.ok()) return status;

  record.SetSector(std::uint16_t(target));
  // The change goes into the bytes kept for the night, so the next move already finds this port in
  // its new sector.
  record.WriteTo(&port_file[position]);
  // The writer refers to the staged file and reads its bytes when it is called, so it writes the
  // changes of all moves made up to then.
  night.StagedNight.SetWriter(
      NightFileId::kPorts,
      {[&port = night.PortFileStage] {
         return std::uint64_t(port.bytes.size());
       },
       [&port = night.PortFileStage](ReplacementFile& file) {
         return file.Write(port.bytes.data(), port.bytes.size());
       }});
  night.StagedNight.SetGone(NightFileId::kNewPortFile);
  new_sector = target;

  const std::int32_t from = old_sector;
  const std::int32_t to = target;
  std::vector<int> records;
  status = FindSectorRecords(night, {from, to}, &records);
  if (!status.ok()) return status;
  return RewriteSectorRecords(night, records, [&](int, SectorRecord& record) {
    const std::int32_t number = record.SectorNumber();
    // The order matters when both sectors are the same: the record is first cleared and then gets
    // its port number back.
    if (number == from) record.SetPortNumber(0);
    if (number == to) {
      ProgressDot();
      record.SetPortNumber(std::uint16_t(port_number));
    }
  });
}
