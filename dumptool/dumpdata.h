// The hex dump of the overflow report: a record's bytes in chunks of 64, each
// chunk as a line of high nibbles, a line of low nibbles, a line of printable
// characters and a rule of dashes, then a wait for the Enter key.
#pragma once

#include <cstdint>
#include <cstdio>

namespace kelvexro {

constexpr int kDumpChunk = 64;
constexpr int kEnterKey = 13;

// Writes the dump of the first count bytes of buf to out, with no heading.
void WriteDump(std::FILE* out, const std::uint8_t* buf, int count);

// Reads keys without echo until Enter; other keys are ignored. The end of
// standard input ends the wait too, so a run without a keyboard goes on.
void WaitForEnter();

// The dump on Console.out, then the wait for Enter.
void dumpdata(const std::uint8_t* buf, int count);

}  // namespace kelvexro
