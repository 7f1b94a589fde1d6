// The record location list.
#include "worklist.h"

namespace kelvexro {

std::FILE* fpout = nullptr;
std::int64_t cur_loc = 0;
std::int64_t loc = 0;

void ResetWorkList() {
  fpout = nullptr;
  cur_loc = 0;
  loc = 0;
}

std::uint16_t ListValue(bool first, std::int64_t cpos, std::int64_t previous) {
  const std::int64_t value = first ? cpos : cpos - previous;
  // Conversion to unsigned is modulo 2^64, so a negative distance keeps its
  // low 16 bits as well.
  return std::uint16_t(std::uint64_t(value) & 0xFFFF);
}

void ListRecord(std::int64_t cpos) {
  ++cur_loc;
  const std::uint16_t value = ListValue(cur_loc == 1, cpos, loc);
  loc = cpos;
  std::fprintf(fpout, "%u\r\n", unsigned(value));
}

}  // namespace kelvexro
