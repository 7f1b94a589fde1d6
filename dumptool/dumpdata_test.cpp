// Tests of the overflow report's hex dump and its wait for Enter.
#include "dumpdata.h"

#include <gtest/gtest.h>

#include "dump_test_util.h"

namespace kelvexro {
namespace {

using kelvexro_test::ScriptedConsole;

// An empty vector may give a null pointer here; with count 0 WriteDump never reads through it.
std::string Dump(const std::vector<std::uint8_t>& bytes) {
  ScriptedConsole console;
  WriteDump(Console.out, bytes.data(), int(bytes.size()));
  return console.Out();
}

TEST(WriteDump, NibblesCharactersAndRule) {
  // Byte 0x41 gives 4 in the first line, 1 in the second and A in the third. 0x20 and 0x7E are the
  // ends of the printable range; their neighbours 0x1F and 0x7F become asterisks.
  EXPECT_EQ(Dump({0x00, 0x41, 0x7E, 0x7F, 0x20, 0x1F, 0xFF}),
            "047721F\n\t  01EF0FF\n\t  *A~* **\n\t  -------\n\t  ");
  EXPECT_EQ(Dump({}), "");
}

// One byte more than a chunk: the last one gets four lines of its own, each a single character
// wide.
TEST(WriteDump, ChunksOf64) {
  std::vector<std::uint8_t> bytes(65, 0x5A);
  bytes[64] = 0xC3;
  const std::string br = "\n\t  ";
  EXPECT_EQ(Dump(bytes), std::string(64, '5') + br + std::string(64, 'A') + br +
                             std::string(64, 'Z') + br + std::string(64, '-') +
                             br + "C" + br + "3" + br + "*" + br + "-" + br);
}

TEST(WaitForEnter, IgnoresOtherKeysUntilEnterOrTheEnd) {
  static const struct {
    const char* name;
    std::string keys;
    std::size_t read;
  } kCases[] = {
      {"Enter at once", "\r", 1},
      {"other keys first", "a\n \x1b\r", 5},
      {"keys after Enter stay", "x\ryz", 2},
      {"no keyboard input at all", "", 0},
      {"input ends without Enter", "abc", 3},
  };
  for (const auto& c : kCases) {
    ScriptedConsole console(c.keys);
    WaitForEnter();
    EXPECT_EQ(console.keys_read(), c.read) << c.name;
  }
}

}  // namespace
}  // namespace kelvexro
