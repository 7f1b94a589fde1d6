// Every input kept from fuzzing runs through the whole tool and ends with one
// of the tool's exit codes.
#include <gtest/gtest.h>

#include <filesystem>

#include "dump_test_util.h"

namespace kelvexro {
namespace {

using kelvexro_test::ScopedTempDir;
using kelvexro_test::ScriptedConsole;

TEST(FuzzRegressions, EveryInputEnds) {
  int inputs = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(REGRESSIONS_DIR)) {
    if (!entry.is_regular_file() || entry.path().extension() == ".md") {
      continue;
    }
    ++inputs;
    ScopedTempDir dir;
    ScriptedConsole console;
    const int code = DumpToList(entry.path().string(), dir.File("KELTEMP.DAT"));
    EXPECT_TRUE(code == kExitDone || code == kExitNotRecordFile)
        << entry.path() << " gave " << code;
  }
  // No input kept yet is no failure: the fuzzer has found none.
}

}  // namespace
}  // namespace kelvexro
