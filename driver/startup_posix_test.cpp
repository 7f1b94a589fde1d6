// The start-up file check on POSIX systems, where the tests may run as root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "driver/run.h"
#include "driver/startup.h"
#include "gamedata/night_state.h"
#include "run/logs.h"
#include "support/test_util.h"

namespace fs = std::filesystem;

namespace {

// Root may write read-only files; the check must still find such a file
// missing for the unprivileged user a game normally runs as.
TEST(LogsPosix, ReadOnlyFileCountsAsMissingForAnyUser) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "LogsTest.ReadOnlyFileCountsAsMissing covers it";
  ResetRunState();
  ScopedTempDir dir;
  WriteFileText("HVSTWSEC.D8A", "x");
  fs::permissions("HVSTWSEC.D8A", fs::perms::owner_read |
                                      fs::perms::group_read |
                                      fs::perms::others_read);
  EXPECT_EXIT(
      {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::exit(2);
        Night night;
        std::exit(FileExists(night, "HVSTWSEC.D8A") ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
