// Port files, record lists and sector files for the tests.
#include "support/port_builder.h"

#include <algorithm>

#include "support/test_util.h"
#include "platform/bytes.h"

namespace port_test {
namespace {

// Lays out port files as plain bytes in memory and turns record offsets into the text of a record
// list. The constructor makes page 0, AddDataPage and AddOtherPage append pages through AddPage,
// and PutPort fills a slot of a data page that must have been added before. Whatever changes the
// number of pages or records ends in UpdateCounts, which keeps the control record in step with
// bytes_.
constexpr std::size_t kRecordSize = 140;
constexpr std::size_t kHeaderSize = 6;

// Counts in the control record are stored with their 16-bit halves swapped.
void PutSwapped(std::uint8_t* p, std::uint32_t v) {
  PutU16(p, std::uint16_t(v >> 16));
  PutU16(p + 2, std::uint16_t(v));
}

}  // namespace

PortFileBuilder::PortFileBuilder(std::size_t page_size, std::size_t slot_size)
    : page_size_(page_size), slot_size_(slot_size), bytes_(page_size, 0x55) {
  // page_size must be at least 272, or this fill runs past the end of the vector.
  std::fill(bytes_.begin(), bytes_.begin() + 272, std::uint8_t(0));
  PutU16(&bytes_[4], 1);  // Usage
  PutU16(&bytes_[8], std::uint16_t(page_size));
  PutU16(&bytes_[22], std::uint16_t(kRecordSize));
  PutU16(&bytes_[24], std::uint16_t(slot_size));
  UpdateCounts();
}

int PortFileBuilder::AddPage(std::uint16_t kind, std::uint8_t fill) {
  const std::size_t start = bytes_.size();
  bytes_.resize(start + page_size_, fill);
  bytes_[start + 0] = 0x11;
  bytes_[start + 1] = 0x22;
  bytes_[start + 2] = 0x33;
  bytes_[start + 3] = 0x44;
  PutU16(&bytes_[start + 4], kind);
  UpdateCounts();
  return int(start / page_size_);
}

int PortFileBuilder::AddDataPage() {
  const int page = AddPage(0x8000, 0xEE);
  const std::size_t start = std::size_t(page) * page_size_;
  // With the default sizes (1024 - 6) / 150 gives 6 slots: bytes 6 to 905 are zeroed and 906 to
  // 1023 keep 0xEE.
  const std::size_t slots = (page_size_ - kHeaderSize) / slot_size_;
  std::fill(
      bytes_.begin() + std::ptrdiff_t(start + kHeaderSize),
      bytes_.begin() + std::ptrdiff_t(start + kHeaderSize + slots * slot_size_),
      std::uint8_t(0));
  return page;
}

int PortFileBuilder::AddOtherPage() { return AddPage(0x0003, 0x77); }

std::uint64_t PortFileBuilder::PutPort(int page, int slot,
                                       std::int16_t port_number,
                                       std::uint16_t sector) {
  // Page 1, slot 2 with the default sizes gives 1024 + 6 + 300 = 1330.
  const std::size_t offset = std::size_t(page) * page_size_ + kHeaderSize +
                             std::size_t(slot) * slot_size_;
  std::uint8_t* record = &bytes_[offset];
  PutI16(record, port_number);
  PutU16(record + 2, sector);
  for (std::size_t i = 4; i < kRecordSize; ++i) {
    record[i] = std::uint8_t(port_number * 31 + int(i));
  }
  record[4] = 0xA0;
  for (std::size_t i = kRecordSize; i < slot_size_; ++i) record[i] = 0xC3;
  ++records_;
  UpdateCounts();
  return offset;
}

void PortFileBuilder::SetUsrFlgs(std::uint16_t flags) {
  PutU16(&bytes_[262], flags);
}

void PortFileBuilder::UpdateCounts() {
  PutSwapped(&bytes_[26], records_);
  PutSwapped(&bytes_[38], std::uint32_t(bytes_.size() / page_size_));
}

std::string RecordListText(const std::vector<std::uint64_t>& offsets) {
  std::vector<std::string> lines;
  std::uint64_t previous = 0;
  for (const std::uint64_t offset : offsets) {
    // A step back wraps in 64 bits, and since 65,536 divides 2^64 the remainder still holds: 1330
    // followed by 1030 gives 65236.
    lines.push_back(std::to_string((offset - previous) % 65536));
    previous = offset;
  }
  return DosLines(lines) + "\x1A";
}

}  // namespace port_test
