// The record location list.
#include "worklist.h"

#include <algorithm>

namespace kelvexro {

std::FILE* fpout = nullptr;
std::int64_t cur_loc = 0;
std::int64_t loc = 0;

namespace {

// Lines gathered for fpout: written a buffer at a time.
char lines[4096];
std::size_t used = 0;

void WriteLines() {
  std::fwrite(lines, 1, used, fpout);
  used = 0;
}

}  // namespace

void ResetWorkList() {
  fpout = nullptr;
  cur_loc = 0;
  loc = 0;
  used = 0;
}

std::uint16_t ListValue(bool first, std::int64_t cpos, std::int64_t previous) {
  const std::int64_t value = first ? cpos : cpos - previous;
  // Conversion to unsigned is modulo 2^64, so a negative distance keeps its
  // low 16 bits as well.
  return std::uint16_t(std::uint64_t(value) & 0xFFFF);
}

void ListRecord(std::int64_t cpos) {
  ++cur_loc;
  unsigned value = ListValue(cur_loc == 1, cpos, loc);
  loc = cpos;
  // The number in decimal, then CR LF: written from the end of a buffer
  // that holds the largest, 65535.
  char line[8];
  char* p = line + sizeof line;
  *--p = '\n';
  *--p = '\r';
  do {
    *--p = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  const std::size_t length = std::size_t(line + sizeof line - p);
  if (used + length > sizeof lines) WriteLines();
  std::copy(p, p + length, lines + used);
  used += length;
}

void EndList() {
  WriteLines();
  std::fputc(kEndOfText, fpout);
}

}  // namespace kelvexro
