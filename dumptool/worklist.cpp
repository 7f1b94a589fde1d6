// The record location list.
#include "worklist.h"

#include <cstring>

namespace kelvexro {

std::FILE* fpout = nullptr;
std::int64_t cur_loc = 0;
std::int64_t loc = 0;

namespace {

// Lines gathered for fpout: written in calls large enough that the stream
// hands them straight to the system, a few per run.
char lines[64 * 1024];
std::size_t used = 0;

// The line of the last number listed, for the next one: most lines repeat
// the one before, the distance between neighbouring slots. Long enough for
// the longest, 65535 CR LF; length 0 before the first.
struct Line {
  unsigned value = 0;
  char text[8] = {};
  std::size_t length = 0;
};
Line last_line;

void WriteLines() {
  std::fwrite(lines, 1, used, fpout);
  used = 0;
}

// The number in decimal, then CR LF.
Line MakeLine(unsigned value) {
  Line line;
  line.value = value;
  const std::size_t digits = value >= 10000  ? 5
                             : value >= 1000 ? 4
                             : value >= 100  ? 3
                             : value >= 10   ? 2
                                             : 1;
  for (std::size_t i = digits; i-- > 0; value /= 10) {
    line.text[i] = char('0' + value % 10);
  }
  line.text[digits] = '\r';
  line.text[digits + 1] = '\n';
  line.length = digits + 2;
  return line;
}

}  // namespace

void ResetWorkList() {
  fpout = nullptr;
  cur_loc = 0;
  loc = 0;
  used = 0;
  last_line = Line{};
}

std::uint16_t ListValue(bool first, std::int64_t cpos, std::int64_t previous) {
  const std::int64_t value = first ? cpos : cpos - previous;
  // Conversion to unsigned is modulo 2^64, so a negative distance keeps its
  // low 16 bits as well.
  return std::uint16_t(std::uint64_t(value) & 0xFFFF);
}

void ListRecord(std::int64_t cpos) {
  ++cur_loc;
  const unsigned value = ListValue(cur_loc == 1, cpos, loc);
  loc = cpos;
  if (last_line.length == 0 || value != last_line.value) {
    last_line = MakeLine(value);
  }
  // The whole text is copied, the line's length counted.
  if (used + sizeof last_line.text > sizeof lines) WriteLines();
  std::memcpy(lines + used, last_line.text, sizeof last_line.text);
  used += last_line.length;
}

void EndList() {
  WriteLines();
  std::fputc(kEndOfText, fpout);
}

}  // namespace kelvexro
