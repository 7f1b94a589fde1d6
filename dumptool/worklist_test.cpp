// Tests of the record location list as written: each number in decimal with
// CR LF, the first an offset and the others distances, all modulo 65,536,
// and the end byte after the last line, however long the list.
#include "worklist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvexro {
namespace {

// The text of the list of records at the given offsets.
std::string ListFor(const std::vector<std::int64_t>& offsets) {
  ResetWorkList();
  fpout = std::tmpfile();
  for (const std::int64_t offset : offsets) ListRecord(offset);
  EndList();
  std::string text;
  std::rewind(fpout);
  for (int c; (c = std::fgetc(fpout)) != EOF;) text += char(c);
  std::fclose(fpout);
  ResetWorkList();
  return text;
}

TEST(WorkList, NumbersInDecimalThenCrLf) {
  static const struct {
    const char* name;
    std::vector<std::int64_t> offsets;
    std::string text;
  } kCases[] = {
      {"nothing listed", {}, "\x1a"},
      {"one digit", {6}, "6\r\n\x1a"},
      {"two to five digits",
       {10, 109, 1109, 11109, 76644},
       "10\r\n99\r\n1000\r\n10000\r\n65535\r\n\x1a"},
      {"a distance of 65,536 is 0", {100, 65636}, "100\r\n0\r\n\x1a"},
      {"first offset modulo 65,536", {65543}, "7\r\n\x1a"},
      {"negative distance", {5000, 4000}, "5000\r\n64536\r\n\x1a"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ListFor(c.offsets), c.text) << c.name;
  }
}

TEST(WorkList, LongListsAreWrittenWhole) {
  // Some 150,000 bytes of lines, more than are gathered before a write.
  std::vector<std::int64_t> offsets;
  std::string text;
  for (std::int64_t i = 0; i < 30000; ++i) {
    offsets.push_back(1030 + i * 160 + i % 7);
    const std::int64_t value =
        i == 0 ? offsets[0] : offsets[i] - offsets[i - 1];
    text += std::to_string(value) + "\r\n";
  }
  text += '\x1a';
  EXPECT_EQ(ListFor(offsets), text);
}

}  // namespace
}  // namespace kelvexro
