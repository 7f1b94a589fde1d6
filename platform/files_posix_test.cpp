// File-layer cases that only POSIX systems can set up: names that differ
// only in case, a full device, a file-size limit, and files that another
// process holds open.
#if !defined(_WIN32)

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_text.h"
#include "platform/file_changes.h"
#include "platform/files.h"
#include "platform/files_os.h"
#include "platform/held_file.h"
#include "support/holders_posix.h"
#include "support/test_util.h"

namespace fs = std::filesystem;

namespace {

TEST(FileNamesPosix, ExactSpellingWinsElseFirstInByteOrder) {
  ScopedTempDir dir;
  WriteFileText("hVSTW.CFG", "second");
  WriteFileText("Hvstw.cfg", "first");
  EXPECT_EQ(ResolveFileName("HVSTW.CFG"), "Hvstw.cfg");
  EXPECT_EQ(ResolveFileName("hVSTW.CFG"), "hVSTW.CFG");
  WriteFileText("HVSTW.CFG", "exact");
  EXPECT_EQ(ResolveFileName("HVSTW.CFG"), "HVSTW.CFG");
}

TEST(FileNamesPosix, OnlyTheLastComponentIsMatched) {
  ScopedTempDir dir;
  fs::create_directory("logs");
  WriteFileText("logs/hvstw.log", "");
  const std::string absolute = dir.path().string() + "/logs/HVSTW.LOG";
  EXPECT_EQ(ResolveFileName(absolute), dir.path().string() + "/logs/hvstw.log");
  EXPECT_EQ(ResolveFileName("./logs//HVSTW.LOG"), "./logs//hvstw.log");
  EXPECT_EQ(ResolveFileName("logs/NEW.LOG"), "logs/NEW.LOG");
  // A directory spelled otherwise is another directory here.
  EXPECT_EQ(ResolveFileName("LOGS/HVSTW.LOG"), "LOGS/HVSTW.LOG");
  File file;
  EXPECT_EQ(file.Open("LOGS/HVSTW.LOG", OpenMode::kRead).number,
            dos_error::kPathNotFound);
}

TEST(FileNamesPosix, FolderPathsAreReadTheDosWay) {
  ScopedTempDir dir;
  fs::create_directories("Game/Logs/Old");
  const std::string absolute = dir.path().string();
  const struct {
    std::string path;
    std::string resolved;
  } kCases[] = {
      {"game\\LOGS\\old\\", "Game/Logs/Old/"},
      {"GAME/logs", "Game/Logs"},
      {".\\game\\\\logs\\", "./Game//Logs/"},
      {absolute + "\\GAME\\LOGS\\", absolute + "/Game/Logs/"},
      // From the first folder that is not there the rest stays as spelled.
      {"GAME\\Nope\\old\\", "Game/Nope/old/"},
      {"Game/Logs/Old/", "Game/Logs/Old/"},
      {"", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ResolveFolderPath(c.path), c.resolved) << c.path;
  }
  EXPECT_FALSE(SystemHasDrives());
  EXPECT_TRUE(EndsWithPathSeparator("LOGS/"));
  EXPECT_FALSE(EndsWithPathSeparator("LOGS"));
}

TEST(FileErrorsPosix, FullDiskIsError101) {
  File file;
  ASSERT_TRUE(file.Open("/dev/full", OpenMode::kReadWrite).ok());
  IoStatus status = file.Write("x", 1);
  if (status.ok()) status = file.Flush();
  EXPECT_EQ(status.number, dos_error::kWriteFailed);
  EXPECT_STREQ(status.operation, "write");
  (void)file.Close();

  // Log lines go to the system one by one, so the line itself fails.
  DosTextWriter log;
  ASSERT_TRUE(log.OpenAppend("/dev/full").ok());
  EXPECT_EQ(log.WriteLine("line").number, dos_error::kWriteFailed);
}

// The first failure of writing `size` bytes to `name` and closing it.
int WriteAndClose(const std::string& name, std::size_t size) {
  File file;
  IoStatus status = file.Open(name, OpenMode::kCreate);
  const std::string bytes(size, 'x');
  if (status.ok()) status = file.Write(bytes.data(), bytes.size());
  const IoStatus closed = file.is_open() ? file.Close() : OkStatus();
  return status.ok() ? closed.number : status.number;
}

void LimitFileSize(rlim_t bytes) {
  rlimit limit{bytes, bytes};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::exit(99);
}

TEST(FileErrorsPosix, WriteBeyondAFileSizeLimitIsError101) {
  ScopedTempDir dir;
  EXPECT_EXIT(
      {
        PrepareFileSystem();
        LimitFileSize(1000);
        std::exit(WriteAndClose("BIG.DAT", 5000));
      },
      testing::ExitedWithCode(dos_error::kWriteFailed), "");
  // Without the preparation the system ends the process instead.
  EXPECT_EXIT(
      {
        LimitFileSize(1000);
        std::exit(WriteAndClose("BIG.DAT", 5000));
      },
      testing::KilledBySignal(SIGXFSZ), "");
}

// Keeps each change as it was reported.
class Counted : public FileChangeObserver {
 public:
  Counted() { SetFileChangeObserver(this); }
  ~Counted() override { SetFileChangeObserver(nullptr); }
  void After(const FileChange& change) override { changes.push_back(change); }
  std::vector<FileChange> changes;
};

TEST(FileSeamPosix, ShortWriteReportsWhatTheSystemTook) {
  ScopedTempDir dir;
  // The system takes the first 1000 bytes, then refuses the rest: the
  // report holds exactly those 1000, at offset 0.
  EXPECT_EXIT(
      {
        PrepareFileSystem();
        Counted counted;
        LimitFileSize(1000);
        const int failed = WriteAndClose("BIG.DAT", 5000);
        const bool reported =
            counted.changes.size() == 2 &&
            counted.changes[0].kind == FileChange::Kind::kCreate &&
            counted.changes[1].kind == FileChange::Kind::kWrite &&
            counted.changes[1].offset == 0 &&
            counted.changes[1].data == std::string(1000, 'x');
        std::exit(reported ? failed : 1);
      },
      testing::ExitedWithCode(dos_error::kWriteFailed), "");
}

TEST(FileSeamPosix, OnlyARealFlushIsReported) {
  ScopedTempDir dir;
  fs::create_directory("LOGS");
  Counted counted;
  // A device has no disk: its flush does nothing, and is not reported.
  File device;
  ASSERT_TRUE(device.Open("/dev/null", OpenMode::kReadWrite).ok());
  ASSERT_TRUE(device.Write("x", 1).ok());
  ASSERT_TRUE(device.Sync().ok());
  ASSERT_TRUE(device.Close().ok());
  ASSERT_TRUE(SyncDirectory("LOGS").ok());
  ASSERT_EQ(counted.changes.size(), 2u);
  EXPECT_EQ(counted.changes[0].kind, FileChange::Kind::kWrite);
  EXPECT_EQ(counted.changes[1].kind, FileChange::Kind::kSyncDir);
  EXPECT_EQ(counted.changes[1].path, "LOGS");
  // A folder that cannot be opened is no flush either.
  EXPECT_EQ(SyncDirectory("MISSING").number, dos_error::kFileNotFound);
  EXPECT_EQ(counted.changes.size(), 2u);
}

TEST(ReplacementPosix, CommitThatCannotWriteLeavesTheOldFile) {
  ScopedTempDir dir;
  WriteFileText("hvstwpor.dat", "old ports");
  EXPECT_EXIT(
      {
        PrepareFileSystem();
        LimitFileSize(1000);
        ReplacementFile r;
        // Few enough bytes to wait in the stream's buffer: the commit's
        // flush is what meets the limit.
        const std::string bytes(2000, 'p');
        IoStatus status = r.Create("HVSTWPOR.DAT", "KELPOR.DAT");
        if (!status.ok()) std::exit(98);
        if (!r.Write(bytes.data(), bytes.size()).ok()) std::exit(97);
        status = r.Commit();
        std::exit(fs::exists("KELPOR.DAT") ? 96 : status.number);
      },
      testing::ExitedWithCode(dos_error::kWriteFailed), "");
  EXPECT_EQ(ReadFileText("hvstwpor.dat"), "old ports");
  EXPECT_FALSE(fs::exists("KELPOR.DAT"));
}

TEST(ReplacementPosix, TheNewFileKeepsTheRightsOfTheOld) {
  // The game runs as a user of its own, with rights the sysop gave its
  // files: a night run by another user (root from a scheduler) must leave
  // them writable to the game.
  ScopedTempDir dir;
  WriteFileText("hvstw.cfg", "old settings");
  ASSERT_EQ(::chmod("hvstw.cfg", 0660), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown("hvstw.cfg", 1, 1), 0);
  }
  ReplacementFile r;
  ASSERT_TRUE(r.Create("HVSTW.CFG").ok());
  ASSERT_TRUE(r.Write("new settings", 12).ok());
  ASSERT_TRUE(r.Commit().ok());
  struct stat file {};
  ASSERT_EQ(::stat("hvstw.cfg", &file), 0);
  EXPECT_EQ(ReadFileText("hvstw.cfg"), "new settings");
  EXPECT_EQ(file.st_mode & 0777, 0660u);
  if (root) {
    EXPECT_EQ(file.st_uid, 1u);
    EXPECT_EQ(file.st_gid, 1u);
  }
}

TEST(StampsPosix, TwoWritesInOneSecondAreTwoStamps) {
  ScopedTempDir dir;
  WriteFileText("hvstw.cfg", "settings");
  // The game writes the file a tenth of a second after the night read it.
  auto set_write_time = [](long nanoseconds) {
    const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, nanoseconds}};
    return ::utimensat(AT_FDCWD, "hvstw.cfg", times, 0) == 0;
  };
  ASSERT_TRUE(set_write_time(100000000));
  FileStamp read;
  ASSERT_TRUE(StampOfFile("HVSTW.CFG", &read).ok());
  ASSERT_TRUE(set_write_time(200000000));
  FileStamp written;
  ASSERT_TRUE(StampOfFile("HVSTW.CFG", &written).ok());
  EXPECT_NE(read, written);
}

#if defined(__linux__)

// The answer of CheckNotHeld for `name`: its status, and what it could not
// tell ("" when it could).
struct HeldAnswer {
  IoStatus status;
  std::string cannot_tell;
};
HeldAnswer AskWhetherHeld(const std::string& name) {
  HeldAnswer answer;
  answer.cannot_tell = "(left as it was)";
  answer.status = CheckNotHeld(name, &answer.cannot_tell);
  return answer;
}

TEST(HoldersPosix, FileThatAnotherProcessHoldsIsInUse) {
  ScopedTempDir dir;
  WriteFileText("hvstwsec.d8a", "sectors");
  const struct {
    const char* name;
    HolderKind how;
  } kCases[] = {
      {"open for reading", HolderKind::kRead},
      {"open for writing", HolderKind::kWrite},
      {"open for reading and writing", HolderKind::kReadWrite},
      {"mapped into memory, its descriptor closed", HolderKind::kMapped},
      {"under a write lease", HolderKind::kWriteLease},
  };
  for (const auto& c : kCases) {
    {
      OtherHolder holder("hvstwsec.d8a", c.how);
      ASSERT_TRUE(holder.holding()) << c.name;
      const HeldAnswer held = AskWhetherHeld("HVSTWSEC.D8A");
      EXPECT_EQ(held.status.number, dos_error::kSharingViolation) << c.name;
      EXPECT_EQ(FailureText(held.status),
                "cannot replace hvstwsec.d8a (in use by another program): "
                "DOS error 32, sharing violation")
          << c.name;
      EXPECT_EQ(held.cannot_tell, "") << c.name;
      // Nor does the commit take hold of it.
      HeldFile commit_hold;
      std::string cannot_hold;
      EXPECT_EQ(commit_hold.Hold("HVSTWSEC.D8A", &cannot_hold).number,
                dos_error::kSharingViolation)
          << c.name;
      EXPECT_FALSE(commit_hold.is_open()) << c.name;
    }
    // Once it lets go, the file is known to be free.
    const HeldAnswer free = AskWhetherHeld("HVSTWSEC.D8A");
    EXPECT_TRUE(free.status.ok()) << c.name << ": " << FailureText(free.status);
    EXPECT_EQ(free.cannot_tell, "") << c.name;
  }
}

TEST(HoldersPosix, FreeAndMissingFilesAreKnownFree) {
  ScopedTempDir dir;
  WriteFileText("hvstw.cfg", "settings");
  fs::create_directory("LOGS");
  // The signal a lease's break sends stays as the program set it.
  struct sigaction mine {};
  mine.sa_handler = [](int) {};
  sigemptyset(&mine.sa_mask);
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGIO, &mine, &before), 0);
  for (const char* name : {"HVSTW.CFG", "LOGS/HVSTW.LOG", "NOFOLDER/X.DAT"}) {
    const HeldAnswer answer = AskWhetherHeld(name);
    EXPECT_TRUE(answer.status.ok())
        << name << ": " << FailureText(answer.status);
    EXPECT_EQ(answer.cannot_tell, "") << name;
  }
  struct sigaction after {};
  ::sigaction(SIGIO, &before, &after);
  EXPECT_EQ(after.sa_handler, mine.sa_handler);
}

// Where some programs cannot be looked at here (those of other users, or
// of more rights than the tests have), `reason` is followed by what; else
// nothing stays unseen and the answer is known.
bool UnseenFor(const std::string& cannot_tell, const std::string& reason) {
  return cannot_tell.empty() || cannot_tell.rfind(reason + ", and ", 0) == 0;
}

TEST(HoldersPosix, FileThisProcessHoldsCountsOnlyOtherHolders) {
  ScopedTempDir dir;
  WriteFileText("kelvexor.dat", "worm hole");
  File own;
  ASSERT_TRUE(own.Open("KELVEXOR.DAT", OpenMode::kRead).ok());
  // The system counts this process's own descriptor as a holder, so no
  // lease can be had: the programs are looked through, this one left out.
  HeldAnswer answer = AskWhetherHeld("KELVEXOR.DAT");
  EXPECT_TRUE(answer.status.ok()) << FailureText(answer.status);
  EXPECT_TRUE(UnseenFor(answer.cannot_tell, "held open by VEXORED itself"))
      << answer.cannot_tell;
  {
    OtherHolder other("kelvexor.dat", HolderKind::kRead);
    ASSERT_TRUE(other.holding());
    answer = AskWhetherHeld("KELVEXOR.DAT");
    EXPECT_EQ(FailureText(answer.status),
              "cannot replace kelvexor.dat (in use by another program): DOS "
              "error 32, sharing violation");
  }
  IgnoreError(own.Close());
  answer = AskWhetherHeld("KELVEXOR.DAT");
  EXPECT_TRUE(answer.status.ok()) << FailureText(answer.status);
  EXPECT_EQ(answer.cannot_tell, "");
}

TEST(HoldersPosix, FileSystemWithoutLeasesIsLookedThrough) {
  // The process file system keeps no leases; its files are this user's.
  const std::string status = "/proc/" + std::to_string(::getpid()) + "/status";
  HeldAnswer answer = AskWhetherHeld(status);
  EXPECT_TRUE(answer.status.ok()) << FailureText(answer.status);
  EXPECT_TRUE(UnseenFor(answer.cannot_tell, "on a file system without leases"))
      << answer.cannot_tell;
  OtherHolder holder(status, HolderKind::kRead);
  ASSERT_TRUE(holder.holding());
  answer = AskWhetherHeld(status);
  EXPECT_EQ(answer.status.number, dos_error::kSharingViolation)
      << answer.cannot_tell;
}

// Root without the capability to take a lease on any file: on a file of
// another user, a user like any other.
void DropLeaseCapability() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) std::exit(98);
  data[CAP_LEASE / 32].effective &= ~(1u << (CAP_LEASE % 32));
  if (::syscall(SYS_capset, &header, data) != 0) std::exit(97);
}

TEST(HoldersPosix, FileOfAnotherUserIsLookedForAmongThePrograms) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  ScopedTempDir dir;
  WriteFileText("hvstwpor.dat", "ports");
  ASSERT_EQ(::chown("hvstwpor.dat", 65534, 65534), 0);
  EXPECT_EXIT(
      {
        DropLeaseCapability();
        HeldAnswer answer = AskWhetherHeld("HVSTWPOR.DAT");
        const bool free_seen =
            answer.status.ok() &&
            UnseenFor(answer.cannot_tell, "owned by another user");
        // No lease, but root may look at the programs of every user.
        bool holding = false;
        {
          OtherHolder holder("hvstwpor.dat", HolderKind::kReadWrite);
          answer = AskWhetherHeld("HVSTWPOR.DAT");
          std::fprintf(stderr, "free %d, held: %s\n", free_seen ? 1 : 0,
                       FailureText(answer.status).c_str());
          holding = holder.holding();
        }
        // The holder is gone before the exit (which runs no destructor),
        // so that the look below cannot meet it still holding the file.
        std::exit(holding ? 0 : 1);
      },
      testing::ExitedWithCode(0),
      "free 1, held: cannot replace hvstwpor.dat \\(in use by another "
      "program\\)");
  // With the capability, as the nightly event of root runs, a lease tells.
  const HeldAnswer root = AskWhetherHeld("HVSTWPOR.DAT");
  EXPECT_TRUE(root.status.ok()) << FailureText(root.status);
  EXPECT_EQ(root.cannot_tell, "");
}

// The answer of LookForHolders for `name` (a name as it stands).
HeldAnswer LookedFor(const std::string& name) {
  HeldAnswer answer;
  answer.cannot_tell = "(left as it was)";
  answer.status = LookForHolders(name, &answer.cannot_tell);
  return answer;
}

TEST(LookForHolders, FindsAnotherProgramHoldingTheFile) {
  ScopedTempDir dir;
  WriteFileText("HVSTW.CFG", "settings");
  const struct {
    const char* name;
    HolderKind how;
  } kCases[] = {
      {"open for reading", HolderKind::kRead},
      {"open for writing", HolderKind::kWrite},
      {"mapped into memory, its descriptor closed", HolderKind::kMapped},
  };
  for (const auto& c : kCases) {
    {
      OtherHolder holder("HVSTW.CFG", c.how);
      ASSERT_TRUE(holder.holding()) << c.name;
      const HeldAnswer held = LookedFor("HVSTW.CFG");
      EXPECT_EQ(FailureText(held.status),
                "cannot replace HVSTW.CFG (in use by another program): DOS "
                "error 32, sharing violation")
          << c.name;
    }
    EXPECT_TRUE(LookedFor("HVSTW.CFG").status.ok()) << c.name;
  }
}

TEST(LookForHolders, ThisProgramsOwnDescriptorsDoNotCount) {
  ScopedTempDir dir;
  WriteFileText("HVSTWSEC.D8A", "sectors");
  fs::create_directory("LOGS");
  File own;
  ASSERT_TRUE(own.Open("HVSTWSEC.D8A", OpenMode::kReadWrite).ok());
  // A second name of the file leads to the same file.
  ASSERT_EQ(::link("HVSTWSEC.D8A", "LOGS/HVSTWSEC.D8A"), 0);
  for (const char* name : {"HVSTWSEC.D8A", "LOGS/HVSTWSEC.D8A"}) {
    const HeldAnswer answer = LookedFor(name);
    EXPECT_TRUE(answer.status.ok())
        << name << ": " << FailureText(answer.status);
  }
  IgnoreError(own.Close());
  const HeldAnswer missing = LookedFor("LOGS/HVSTW.LOG");
  EXPECT_TRUE(missing.status.ok()) << FailureText(missing.status);
  EXPECT_EQ(missing.cannot_tell, "");
}

TEST(LookForHolders, ProgramsOfOtherUsersCannotBeLookedAt) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can become another user";
  ScopedTempDir dir;
  WriteFileText("HVSTWPOR.DAT", "ports");
  // The game of another user (root) holds the file.
  OtherHolder root_holder("HVSTWPOR.DAT", HolderKind::kRead);
  ASSERT_TRUE(root_holder.holding());
  EXPECT_EXIT(
      {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::exit(99);
        // As a program started by this user is: open to this user's eyes.
        ::prctl(PR_SET_DUMPABLE, 1);
        const HeldAnswer unseen = LookedFor("HVSTWPOR.DAT");
        OtherHolder own_holder("HVSTWPOR.DAT", HolderKind::kRead);
        const HeldAnswer seen = LookedFor("HVSTWPOR.DAT");
        std::fprintf(stderr, "unseen %d: %s; seen %d\n", unseen.status.number,
                     unseen.cannot_tell.c_str(), seen.status.number);
        std::exit(own_holder.holding() ? 0 : 1);
      },
      testing::ExitedWithCode(0),
      "unseen 0: the programs of other users cannot be looked at; seen 32");
}

#endif  // __linux__

}  // namespace

#endif  // !_WIN32
