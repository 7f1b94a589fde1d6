// Port files of the older record-manager format built in code, with fixed
// 140-byte records stored uncompressed, and the record location list that
// the dump tool writes over them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "gamedata/sector_file.h"

// In a namespace of their own: other helpers' builders share the test
// library.
namespace port_test {

// Builds a port file page by page. Page 0 holds the control record; every
// further page is a data page (its word at byte 4 has bit 15 set, slots of
// `slot_size` bytes from byte 6) or a page that holds no records. Bytes
// that no record uses are filled with patterns, so that a rewrite that
// loses or moves them shows.
class PortFileBuilder {
 public:
  explicit PortFileBuilder(std::size_t page_size = 1024,
                           std::size_t slot_size = 150);

  // Appends an empty data page and returns its page number.
  int AddDataPage();
  // Appends a page of record-like bytes that is no data page.
  int AddOtherPage();
  // Writes a port record into slot `slot` (from 0) of data page `page` and
  // returns its offset in the file. Bytes 4 to 139 are a pattern of the
  // port number, never all zero.
  std::uint64_t PutPort(int page, int slot, std::int16_t port_number,
                        std::uint16_t sector);
  void SetUsrFlgs(std::uint16_t flags);

  std::size_t page_size() const { return page_size_; }
  std::size_t slot_size() const { return slot_size_; }
  std::vector<std::uint8_t>& bytes() { return bytes_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  int AddPage(std::uint16_t kind, std::uint8_t fill);
  void UpdateCounts();

  std::size_t page_size_;
  std::size_t slot_size_;
  std::uint32_t records_ = 0;
  std::vector<std::uint8_t> bytes_;
};

// KELTEMP.DAT over records at `offsets` (absolute, in list order): the
// first offset, then each distance from the previous one, all modulo
// 65,536, one per line with CR LF, then the byte 26.
std::string RecordListText(const std::vector<std::uint64_t>& offsets);

}  // namespace port_test
