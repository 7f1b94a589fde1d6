// Child programs on Windows, played by a copy of this test program: started
// in a directory that holds its orders, it ends at once with the status
// named there, before any test runs.
#if defined(_WIN32)

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/test_util.h"
#include "platform/process.h"

#include "platform/windows_api.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kOrders = "VEXORED-TEST-CHILD.RUN";

const bool kIsChild = [] {
  std::FILE* orders = std::fopen(kOrders, "rb");
  if (orders == nullptr) return false;
  int status = 0;
  if (std::fscanf(orders, "%d", &status) != 1) status = 0;
  std::fclose(orders);
  std::exit(status);
}();

std::string ThisProgram() {
  char path[MAX_PATH + 1] = {};
  const DWORD size = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, size);
}

TEST(RunChildProgramWindows, ReturnsTheChildsExitStatus) {
  const std::string self = ThisProgram();
  ASSERT_FALSE(self.empty());
  // A copy that missed its orders runs the tests; it must not start more.
  if (fs::path(self).filename() == "CHILD.EXE" || kIsChild) {
    GTEST_SKIP() << "running as a child";
  }
  ScopedTempDir dir;
  fs::copy_file(self, "CHILD.EXE");
  static const int kStatuses[] = {0, 2, 42};
  for (const int status : kStatuses) {
    WriteFileText(kOrders, std::to_string(status));
    // The orders lie in the current directory: the child ran there.
    EXPECT_EQ(RunChildProgram("CHILD.EXE"), status) << "status " << status;
  }
}

}  // namespace

#endif  // _WIN32
