// The commit on Windows, where a file that another program holds open
// without delete sharing refuses a rename over it.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/commit.h"
#include "platform/file_changes.h"
#include "platform/windows_api.h"
#include "support/test_util.h"

namespace {

// Takes hold of GAME.CFG, as a node of the game may, just before the
// commit renames its new file over it: after every check the commit made.
class HoldAtTheRename : public FileChangeObserver {
 public:
  HoldAtTheRename() { SetFileChangeObserver(this); }
  ~HoldAtTheRename() override {
    SetFileChangeObserver(nullptr);
    if (holder_ != INVALID_HANDLE_VALUE) ::CloseHandle(holder_);
  }
  IoStatus Before(const FileChange& change) override {
    if (holder_ == INVALID_HANDLE_VALUE &&
        change.kind == FileChange::Kind::kRename &&
        change.path == "GAME.CFG.$$$") {
      holder_ = ::CreateFileA("GAME.CFG", GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    return OkStatus();
  }
  void After(const FileChange&) override {}
  bool held() const { return holder_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE holder_ = INVALID_HANDLE_VALUE;
};

IoStatus WriteText(ReplacementFile& file, const std::string& text) {
  return file.Write(text.data(), text.size());
}

TEST(CommitWindows, RenameOverAHeldFileIsTriedAgainThenTakenBack) {
  ScopedTempDir dir;
  WriteFileText("OTHER.DAT", "old other");
  WriteFileText("GAME.CFG", "old");
  CommitMaker commit;
  ASSERT_TRUE(commit.Begin().ok());
  ASSERT_TRUE(
      commit
          .Replace("OTHER.DAT", Durability::kDisk, true,
                   [](ReplacementFile& f) { return WriteText(f, "new other"); })
          .ok());
  ASSERT_TRUE(
      commit
          .Replace("GAME.CFG", Durability::kDisk, true,
                   [](ReplacementFile& f) { return WriteText(f, "new"); })
          .ok());
  CommitOutcome outcome = CommitOutcome::kMade;
  const auto start = std::chrono::steady_clock::now();
  IoStatus held;
  {
    HoldAtTheRename hold;
    held = commit.Make(std::chrono::milliseconds(400), &outcome);
    EXPECT_TRUE(hold.held());
  }
  const auto waited = std::chrono::steady_clock::now() - start;

  EXPECT_TRUE(held.number == 5 || held.number == 32) << FailureText(held);
  EXPECT_GE(waited, std::chrono::milliseconds(400)) << "tried again for a while";
  EXPECT_EQ(outcome, CommitOutcome::kTakenBack);
  // The file renamed before it is put back: nothing of the commit is kept.
  EXPECT_EQ(ReadFileText("OTHER.DAT"), "old other");
  EXPECT_EQ(ReadFileText("GAME.CFG"), "old");
  for (const char* gone : {"VEXORED.CMT", "VEXORED.NEW", "GAME.CFG.$$$",
                           "OTHER.DAT.$$$", "VEXUNDO"}) {
    EXPECT_FALSE(FileNameExists(gone)) << gone;
  }
}

}  // namespace
