// The commit on Windows, where a file that another program holds open
// without delete sharing refuses a rename over it.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/commit.h"
#include "platform/commit_files.h"
#include "platform/file_changes.h"
#include "platform/windows_api.h"
#include "support/test_util.h"

namespace {

// Takes hold of GAME.CFG, as a node of the game may, just before the
// commit renames its new file over it: after every check the commit made,
// and after it let go of its own hold, sharing as `share` says.
class HoldAtTheRename : public FileChangeObserver {
 public:
  explicit HoldAtTheRename(DWORD share) : share_(share) {
    SetFileChangeObserver(this);
  }
  ~HoldAtTheRename() override {
    SetFileChangeObserver(nullptr);
    if (holder_ != INVALID_HANDLE_VALUE) ::CloseHandle(holder_);
  }
  IoStatus Before(const FileChange& change) override {
    if (holder_ == INVALID_HANDLE_VALUE &&
        change.kind == FileChange::Kind::kRename &&
        change.path == "GAME.CFG.$$$") {
      holder_ = ::CreateFileA("GAME.CFG", GENERIC_READ, share_, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    return OkStatus();
  }
  void After(const FileChange&) override {}
  bool held() const { return holder_ != INVALID_HANDLE_VALUE; }

 private:
  DWORD share_;
  HANDLE holder_ = INVALID_HANDLE_VALUE;
};

IoStatus WriteText(ReplacementFile& file, const std::string& text) {
  return file.Write(text.data(), text.size());
}

TEST(CommitWindows, AFileTakenHoldOfAtItsRenameIsNeverWaitedOut) {
  // Whatever the holder shares, and whether the commit held the file until
  // then: the rename fails at once with 32 and the night is taken back, so
  // that the holder keeps the file it writes.
  const struct {
    const char* name;
    DWORD share;
    bool held_by_the_commit;
  } kCases[] = {
      {"sharing reading and writing", FILE_SHARE_READ | FILE_SHARE_WRITE,
       false},
      {"sharing its deletion too",
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false},
      {"held by the commit until its rename", FILE_SHARE_READ, true},
  };
  for (const auto& c : kCases) {
    ScopedTempDir dir;
    WriteFileText("OTHER.DAT", "old other");
    WriteFileText("GAME.CFG", "old");
    CommitMaker commit;
    std::string cannot_hold;
    if (c.held_by_the_commit) {
      ASSERT_TRUE(commit.Hold("GAME.CFG", &cannot_hold).ok()) << c.name;
    }
    ASSERT_TRUE(commit.Begin().ok());
    ASSERT_TRUE(commit
                    .Replace("OTHER.DAT", Durability::kDisk, true,
                             [](ReplacementFile& f) {
                               return WriteText(f, "new other");
                             })
                    .ok())
        << c.name;
    ASSERT_TRUE(
        commit
            .Replace("GAME.CFG", Durability::kDisk, true,
                     [](ReplacementFile& f) { return WriteText(f, "new"); })
            .ok())
        << c.name;
    CommitOutcome outcome = CommitOutcome::kMade;
    IoStatus held;
    {
      HoldAtTheRename hold(c.share);
      held = commit.Make(std::chrono::milliseconds(0), &outcome);
      EXPECT_TRUE(hold.held()) << c.name;
    }
    EXPECT_EQ(held.number, 32) << c.name << ": " << FailureText(held);
    EXPECT_EQ(outcome, CommitOutcome::kTakenBack) << c.name;
    // The file renamed before it is put back: nothing of the commit is
    // kept.
    EXPECT_EQ(ReadFileText("OTHER.DAT"), "old other") << c.name;
    EXPECT_EQ(ReadFileText("GAME.CFG"), "old") << c.name;
    for (const char* gone :
         {kCommitFolderName, kNewCommitFolderName, "GAME.CFG.$$$",
          "OTHER.DAT.$$$", kUndoFolderName}) {
      EXPECT_FALSE(FileNameExists(gone)) << c.name << ": " << gone;
    }
  }
}

TEST(CommitWindows, AFileHeldBeforeTheCommitIsNotTakenHoldOf) {
  ScopedTempDir dir;
  WriteFileText("GAME.CFG", "old");
  // A holder that shares everything is found all the same.
  const HANDLE holder =
      ::CreateFileA("GAME.CFG", GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  CommitMaker commit;
  std::string cannot_hold;
  EXPECT_EQ(FailureText(commit.Hold("GAME.CFG", &cannot_hold)),
            "cannot replace GAME.CFG (in use by another program): DOS error "
            "32, sharing violation");
  ::CloseHandle(holder);
}

}  // namespace
