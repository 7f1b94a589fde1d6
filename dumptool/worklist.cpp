// The record location list.
#include "worklist.h"

namespace kelvexro {

std::FILE* fpout = nullptr;
std::int64_t cur_loc = 0;
std::int64_t loc = 0;

namespace {

// Lines gathered for fpout: written in calls large enough that the stream
// hands them straight to the system, a few per run.
char lines[64 * 1024];
std::size_t used = 0;
// The longest line: 65535, CR LF.
constexpr std::size_t kLongestLine = 7;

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
  if (used + kLongestLine > sizeof lines) WriteLines();
  // The number in decimal, then CR LF, written in place.
  char* const line = lines + used;
  const std::size_t digits = value >= 10000 ? 5
                             : value >= 1000 ? 4
                             : value >= 100  ? 3
                             : value >= 10   ? 2
                                             : 1;
  for (std::size_t i = digits; i-- > 0; value /= 10) {
    line[i] = char('0' + value % 10);
  }
  line[digits] = '\r';
  line[digits + 1] = '\n';
  used += digits + 2;
}

void EndList() {
  WriteLines();
  std::fputc(kEndOfText, fpout);
}

}  // namespace kelvexro
