// The commit record on Windows, where a file that another program holds
// open without delete sharing refuses a rename over it.
#include <gtest/gtest.h>

#include <chrono>

#include "support/test_util.h"
#include "platform/commit.h"

#include "platform/windows_api.h"

namespace {

TEST(CommitRecordWindows, RenameOverAHeldFileIsTriedAgainThenFails) {
  ScopedTempDir dir;
  WriteFileText("GAME.CFG", "old");
  WriteFileText("GAME.CFG.$$$", "new");
  CommitRecord record;
  record.AddReplace("GAME.CFG.$$$", "GAME.CFG");
  const HANDLE holder =
      ::CreateFileA("GAME.CFG", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);

  const auto start = std::chrono::steady_clock::now();
  const IoStatus held = record.Apply(std::chrono::milliseconds(400));
  const auto waited = std::chrono::steady_clock::now() - start;
  ::CloseHandle(holder);

  EXPECT_TRUE(held.number == 5 || held.number == 32) << held.number;
  EXPECT_GE(waited, std::chrono::milliseconds(400)) << "tried again for a while";
  EXPECT_EQ(ReadFileText("GAME.CFG"), "old");
  // The holder gone, the same record goes through.
  ASSERT_TRUE(record.Apply(std::chrono::milliseconds(0)).ok());
  EXPECT_EQ(ReadFileText("GAME.CFG"), "new");
}

}  // namespace
