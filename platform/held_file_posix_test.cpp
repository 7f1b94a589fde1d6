// Held files on Linux, and the commit that holds the game's files: another
// program that opens a held file waits and is seen, and the commit drops
// itself, takes itself back or stays so that what that program writes is
// never lost.
#if defined(__linux__)

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/commit.h"
#include "platform/file_changes.h"
#include "platform/held_file.h"
#include "support/holders_posix.h"
#include "support/test_util.h"

namespace fs = std::filesystem;

namespace {

constexpr double kWait = 10;  // seconds, for a program that is surely there

TEST(HeldFilePosix, AnotherProgramsOpenWaitsUntilTheHoldGoes) {
  ScopedTempDir dir;
  WriteFileText("hvstwsec.d8a", "sectors of the night before");
  HeldFile held;
  std::string cannot_hold = "(left as it was)";
  ASSERT_TRUE(held.Hold("HVSTWSEC.D8A", &cannot_hold).ok());
  EXPECT_TRUE(held.held());
  EXPECT_EQ(cannot_hold, "");
  EXPECT_TRUE(held.Intact());

  LaterWriter game("hvstwsec.d8a", 0, "MOVE");
  ASSERT_TRUE(WaitForLeaseBreak(InodeOf("hvstwsec.d8a"), kWait));
  EXPECT_FALSE(held.Intact());
  // The game waits in its open: nothing of it reached the file yet (read
  // through the hold: an open of its own would wait too).
  std::string now;
  ASSERT_TRUE(held.ReadAt(0, 27, &now).ok());
  EXPECT_EQ(now, "sectors of the night before");
  held.Close();
  EXPECT_TRUE(game.Finish());
  EXPECT_EQ(ReadFileText("hvstwsec.d8a"), "MOVEors of the night before");
}

TEST(HeldFilePosix, ItsOwnWorkNeitherBreaksNorLosesTheHold) {
  ScopedTempDir dir;
  WriteFileText("hvstw.log", "first line\r\n\x1a");
  HeldFile held;
  std::string cannot_hold;
  ASSERT_TRUE(held.Hold("HVSTW.LOG", &cannot_hold).ok());
  // What the commit does with a held file: reads it, cuts and writes it,
  // flushes it, gives it further names and renames them.
  std::string read;
  ASSERT_TRUE(held.ReadAt(0, 5, &read).ok());
  EXPECT_EQ(read, "first");
  ASSERT_TRUE(held.Resize(12).ok());
  ASSERT_TRUE(held.WriteAt(12, "second line\r\n").ok());
  ASSERT_TRUE(held.Sync().ok());
  ASSERT_EQ(::link("hvstw.log", "kept.log"), 0);
  ASSERT_EQ(::rename("hvstw.log", "moved.log"), 0);
  WriteFileText("hvstw.log", "a new log");
  EXPECT_TRUE(held.Intact());
  FileState state;
  ASSERT_TRUE(held.State(&state).ok());
  EXPECT_EQ(state, FileState::Of("first line\r\nsecond line\r\n", 25));
  EXPECT_EQ(held.ReadAt(20, 10, &read).number, dos_error::kReadPastEnd);
  held.Close();
  EXPECT_EQ(ReadFileText("kept.log"), "first line\r\nsecond line\r\n");
}

TEST(HeldFilePosix, WhatCannotBeHeldSaysWhy) {
  ScopedTempDir dir;
  WriteFileText("target.log", "the real log");
  ASSERT_EQ(::symlink("target.log", "hvstw.log"), 0);
  HeldFile held;
  std::string cannot_hold;
  EXPECT_EQ(FailureText(held.Hold("HVSTW.LOG", &cannot_hold)),
            "cannot open hvstw.log (a symbolic link): DOS error 5, access "
            "denied");
  fs::create_directory("hvstwsec.d8a");
  EXPECT_EQ(held.Hold("hvstwsec.d8a", &cannot_hold).number,
            dos_error::kAccessDenied);
  // The process file system keeps no leases: open, not held.
  ASSERT_TRUE(held.Hold("/proc/self/status", &cannot_hold).ok());
  EXPECT_TRUE(held.is_open());
  EXPECT_FALSE(held.held());
  // (Programs this user may not look at stay unseen too.)
  EXPECT_EQ(cannot_hold.rfind("on a file system without leases", 0), 0u)
      << cannot_hold;
}

// ---- the commit that holds the game's files ----

// Starts another program that opens a game file when the commit makes the
// change `when` picks, and waits until its open waits for the commit.
class WriterAt : public FileChangeObserver {
 public:
  struct Moment {
    std::function<bool(const FileChange&)> when;
    std::string file;  // the name it opens (as it is at that moment)
    std::string data;  // what it writes at byte 0
  };
  explicit WriterAt(std::vector<Moment> moments)
      : moments_(std::move(moments)) {
    SetFileChangeObserver(this);
  }
  ~WriterAt() override { SetFileChangeObserver(nullptr); }
  void After(const FileChange& change) override {
    for (Moment& moment : moments_) {
      if (moment.data.empty() || !moment.when(change)) continue;
      const std::uint64_t inode = InodeOf(moment.file);
      writers_.push_back(
          std::make_unique<LaterWriter>(moment.file, 0, moment.data));
      seen_ = WaitForLeaseBreak(inode, kWait) && seen_;
      moment.data.clear();
    }
  }
  // Every writer started, its open seen to wait, and, once the commit let
  // go, ended having written.
  bool AllWrote() {
    bool wrote = seen_ && !writers_.empty();
    for (auto& writer : writers_) wrote = writer->Finish() && wrote;
    return wrote;
  }

 private:
  std::vector<Moment> moments_;
  std::vector<std::unique_ptr<LaterWriter>> writers_;
  bool seen_ = true;
};

bool Renames(const FileChange& c, const std::string& from) {
  return c.kind == FileChange::Kind::kRename && c.path == from;
}

// A night's commit of two held game files and a held log.
IoStatus CommitTheNight(CommitMaker* commit) {
  auto text = [](const std::string& content) {
    return [content](ReplacementFile& file) {
      return file.Write(content.data(), content.size());
    };
  };
  std::string cannot_hold;
  IoStatus status = OkStatus();
  for (const char* name : {"SECTORS.DAT", "GAME.CFG", "GAME.LOG"}) {
    if (status.ok()) status = commit->Hold(name, &cannot_hold);
  }
  if (status.ok()) status = commit->Begin();
  if (status.ok()) {
    status = commit->Replace("SECTORS.DAT", Durability::kDisk, true,
                             text("new sectors"));
  }
  if (status.ok()) {
    status = commit->Replace("GAME.CFG", Durability::kDisk, true,
                             text("new settings"));
  }
  if (status.ok()) status = commit->Append("GAME.LOG", "the night\r\n");
  return status;
}

struct OpenedCase {
  const char* name;
  std::vector<WriterAt::Moment> moments;
  int status;
  CommitOutcome outcome;
  const char* sectors;       // SECTORS.DAT after the commit
  const char* kept_sectors;  // VEXUNDO/SECTORS.DAT, "" for no undo set
  bool opened_list;          // VEXUNDO/OPENED.LST names SECTORS.DAT
};

class HeldCommit : public testing::TestWithParam<OpenedCase> {};

TEST_P(HeldCommit, WhatTheGameWritesIsNeverLost) {
  const OpenedCase& c = GetParam();
  ScopedTempDir dir;
  WriteFileText("SECTORS.DAT", "old sectors");
  WriteFileText("GAME.CFG", "old settings");
  WriteFileText("GAME.LOG", "a line\r\n");
  CommitMaker commit;
  CommitOutcome outcome = CommitOutcome::kNotMade;
  IoStatus status = OkStatus();
  bool all_wrote = false;
  {
    WriterAt game(c.moments);
    status = CommitTheNight(&commit);
    if (status.ok())
      status = commit.Make(std::chrono::milliseconds(0), &outcome);
    all_wrote = game.AllWrote();
  }
  EXPECT_TRUE(all_wrote) << c.name;
  EXPECT_EQ(status.number, c.status) << c.name << ": " << FailureText(status);
  EXPECT_EQ(outcome, c.outcome) << c.name;
  EXPECT_EQ(ReadFileText("SECTORS.DAT"), c.sectors) << c.name;
  const bool undo_set = c.kept_sectors[0] != '\0';
  EXPECT_EQ(fs::exists("VEXUNDO"), undo_set) << c.name;
  if (undo_set) {
    EXPECT_EQ(ReadFileText("VEXUNDO/SECTORS.DAT"), c.kept_sectors) << c.name;
    EXPECT_EQ(ReadFileText("GAME.CFG"), "new settings") << c.name;
    // A program that opened the log wrote its byte at the start.
    EXPECT_EQ(ReadFileText("GAME.LOG").substr(1), " line\r\nthe night\r\n")
        << c.name;
  } else {
    EXPECT_EQ(ReadFileText("GAME.CFG"), "old settings") << c.name;
    EXPECT_EQ(ReadFileText("GAME.LOG"), "a line\r\n") << c.name;
  }
  EXPECT_EQ(fs::exists("VEXUNDO/OPENED.LST"), c.opened_list) << c.name;
  if (c.opened_list) {
    EXPECT_EQ(ReadFileText("VEXUNDO/OPENED.LST"), "SECTORS.DAT\r\n");
    EXPECT_EQ(commit.written_to_kept(),
              std::vector<std::string>{"SECTORS.DAT"});
  }
  for (const char* gone :
       {"VEXORED.NEW", "VEXORED.CMT", "SECTORS.DAT.$$$", "GAME.CFG.$$$"}) {
    EXPECT_FALSE(fs::exists(gone)) << c.name << ": " << gone;
  }
}

const auto kCommitPoint = [](const FileChange& c) {
  return Renames(c, "VEXORED.NEW");
};
const auto kSectorsInPlace = [](const FileChange& c) {
  return Renames(c, "SECTORS.DAT.$$$");
};
const auto kFlushOfTheRecord = [](const FileChange& c) {
  return c.kind == FileChange::Kind::kSync &&
         c.path == "VEXORED.NEW/COMMIT.LST";
};

INSTANTIATE_TEST_SUITE_P(
    Game, HeldCommit,
    testing::Values(
        // Opened while the commit is prepared: it is dropped, and the game
        // writes the file as it was.
        OpenedCase{"BeforeTheCommitPoint",
                   {{kFlushOfTheRecord, "SECTORS.DAT", "G"}},
                   32,
                   CommitOutcome::kNotMade,
                   "Gld sectors",
                   "",
                   false},
        // Opened after the commit point, before its rename: the commit is
        // taken back, and the old file the game writes is in place again.
        OpenedCase{"AfterTheCommitPoint",
                   {{kCommitPoint, "SECTORS.DAT", "G"}},
                   32,
                   CommitOutcome::kTakenBack,
                   "Gld sectors",
                   "",
                   false},
        // A log opened after the commit point waits, and writes after the
        // night's lines: the night stays.
        OpenedCase{"LogAfterTheCommitPoint",
                   {{kCommitPoint, "GAME.LOG", "A"}},
                   0,
                   CommitOutcome::kMade,
                   "new sectors",
                   "old sectors",
                   false},
        // The new file opened once it is in place: the night stays, and the
        // game writes the night's file.
        OpenedCase{"NewFileInPlace",
                   {{kSectorsInPlace, "SECTORS.DAT", "G"}},
                   0,
                   CommitOutcome::kMade,
                   "Gew sectors",
                   "old sectors",
                   false},
        // Both: taking the night back would lose what the second program
        // writes to the new file, so it stays, and the first program's
        // writes are in the undo set's copy, which says so.
        OpenedCase{"OldAndNewFile",
                   {{kCommitPoint, "SECTORS.DAT", "1"},
                    {kSectorsInPlace, "SECTORS.DAT", "2"}},
                   0,
                   CommitOutcome::kMade,
                   "2ew sectors",
                   "1ld sectors",
                   true}),
    [](const testing::TestParamInfo<OpenedCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace

#endif  // __linux__
