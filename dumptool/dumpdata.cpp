// The overflow report's hex dump and its wait for Enter.
#include "dumpdata.h"

#include "console.h"

namespace kelvexro {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";
constexpr char kLineBreak[] = "\n\t  ";

}  // namespace

void WriteDump(std::FILE* out, const std::uint8_t* buf, int count) {
  for (int start = 0; start < count; start += kDumpChunk) {
    const int n = count - start < kDumpChunk ? count - start : kDumpChunk;
    const std::uint8_t* chunk = buf + start;
    for (int i = 0; i < n; ++i) std::fputc(kDigits[chunk[i] >> 4], out);
    std::fputs(kLineBreak, out);
    for (int i = 0; i < n; ++i) std::fputc(kDigits[chunk[i] & 0xF], out);
    std::fputs(kLineBreak, out);
    for (int i = 0; i < n; ++i) {
      const bool printable = chunk[i] >= 32 && chunk[i] <= 126;
      std::fputc(printable ? chunk[i] : '*', out);
    }
    std::fputs(kLineBreak, out);
    for (int i = 0; i < n; ++i) std::fputc('-', out);
    std::fputs(kLineBreak, out);
  }
}

void WaitForEnter() {
  for (;;) {
    const int key = ReadKey();
    if (key == kEnterKey || key < 0) return;
  }
}

void dumpdata(const std::uint8_t* buf, int count) {
  WriteDump(Console.out, buf, count);
  // The sysop has to see the report before the tool waits.
  std::fflush(Console.out);
  WaitForEnter();
}

}  // namespace kelvexro
