// The tool over record-manager files written by the record manager itself,
// read in place: each lists as many records as its control record in effect
// counts, and the records of VARIABLE.DAT are found where the list says.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "dump_test_util.h"

namespace kelvexro {
namespace {

using kelvexro_test::Bytes;
using kelvexro_test::OpenPort;
using kelvexro_test::ReadFile;
using kelvexro_test::ScopedTempDir;
using kelvexro_test::ScriptedConsole;
using kelvexro_test::WriteFile;

std::string RealFile(const std::string& name) {
  return std::string(REALFILES_DIR) + "/" + name;
}

// The numbers of a list, which must end in its single 0x1A.
std::vector<unsigned> Numbers(const std::string& list) {
  std::vector<unsigned> numbers;
  std::size_t at = 0;
  while (at < list.size() && list[at] != kEndOfText) {
    const std::size_t end = list.find("\r\n", at);
    if (end == std::string::npos) break;
    numbers.push_back(unsigned(std::stoul(list.substr(at, end - at))));
    at = end + 2;
  }
  EXPECT_EQ(at + 1, list.size()) << "list does not end in one 0x1A";
  return numbers;
}

struct RealCase {
  const char* file;
  int records;
};

void PrintTo(const RealCase& c, std::ostream* os) { *os << c.file; }

class RealFiles : public ::testing::TestWithParam<RealCase> {};

TEST_P(RealFiles, ListsTheRecordCountOfTheControlRecord) {
  REQUIRE_REAL_FILES(REALFILES_DIR);
  ScopedTempDir dir;
  WriteFile(dir.File("KELTEMP.DAT"), "old");
  ScriptedConsole console;
  EXPECT_EQ(DumpToList(RealFile(GetParam().file), dir.File("KELTEMP.DAT")),
            kExitDone);
  EXPECT_EQ(console.Out(), "");
  EXPECT_EQ(console.Err(), "");
  const std::optional<std::string> list = ReadFile(dir.File("KELTEMP.DAT"));
  ASSERT_TRUE(list);
  if (GetParam().records == 0) {
    EXPECT_EQ(*list, "old");
  } else {
    EXPECT_EQ(Numbers(*list).size(), std::size_t(GetParam().records));
  }
}

TEST_P(RealFiles, ReadsEachPageOnce) {
  REQUIRE_REAL_FILES(REALFILES_DIR);
  ScopedTempDir dir;
  ScriptedConsole console;
  const std::string file = RealFile(GetParam().file);
  ASSERT_EQ(DumpToList(file, dir.File("KELTEMP.DAT")), kExitDone);
  // Besides the pages, the format test's few bytes: 10 test bytes, a
  // second control copy's usage count and a control record.
  EXPECT_LE(BytesRead(),
            std::int64_t(std::filesystem::file_size(file)) + 10 + 2 + 272);
}

INSTANTIATE_TEST_SUITE_P(Samples, RealFiles,
                         ::testing::Values(RealCase{"MBBSEMU.DAT", 4},
                                           RealCase{"MBMGEPLT.DAT", 22},
                                           RealCase{"VARIABLE.DAT", 1024},
                                           RealCase{"GALTELA.DAT", 73},
                                           RealCase{"WGSMENU2.DAT", 46},
                                           RealCase{"MULTIACS.DAT", 0}),
                         [](const ::testing::TestParamInfo<RealCase>& info) {
                           const std::string file = info.param.file;
                           return file.substr(0, file.find('.'));
                         });

TEST(VariableDat, RecordsLieWhereTheListSays) {
  REQUIRE_REAL_FILES(REALFILES_DIR);
  ScopedTempDir dir;
  ScriptedConsole console;
  ASSERT_EQ(DumpToList(RealFile("VARIABLE.DAT"), dir.File("KELTEMP.DAT")),
            kExitDone);
  const std::vector<unsigned> numbers =
      Numbers(ReadFile(dir.File("KELTEMP.DAT")).value_or(""));
  ASSERT_EQ(numbers.size(), 1024u);

  const std::optional<std::string> text = ReadFile(RealFile("VARIABLE.DAT"));
  ASSERT_TRUE(text);
  const Bytes file(text->begin(), text->end());
  OpenPort port(file);
  // A reader stepping forward from the start of the file, as the main
  // utility does: first an offset, then distances.
  std::size_t offset = 0;
  std::set<unsigned> keys;
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    offset = k == 0 ? numbers[0] : offset + numbers[k];
    ASSERT_LE(offset + 8, file.size()) << "record " << k;
    const std::uint8_t* fixed = &file[offset];
    const unsigned i = GetU16(fixed + 6);
    EXPECT_EQ(GetU32(fixed), 0xDEADBEEFu) << "record " << k;
    EXPECT_EQ(GetU16(fixed + 4), i % 64) << "record " << k;
    keys.insert(i);

    // The whole record: 8 + i bytes, variable byte j being j & 0xFF.
    Bytes record;
    ASSERT_EQ(port.Read(offset, &record), SlotOutcome::kComplete)
        << "record " << k;
    ASSERT_EQ(record.size(), 8 + i) << "record " << k;
    for (unsigned j = 0; j < i; ++j) {
      ASSERT_EQ(record[8 + j], j & 0xFF) << "record " << k << ", byte " << j;
    }
  }
  EXPECT_EQ(keys.size(), 1024u);
  EXPECT_EQ(*keys.rbegin(), 1023u);
}

}  // namespace
}  // namespace kelvexro
