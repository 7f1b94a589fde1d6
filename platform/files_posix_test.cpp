// File-layer cases that only POSIX systems can set up: names that differ
// only in case, a full device and a file-size limit.
#if !defined(_WIN32)

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/test_util.h"
#include "platform/dos_text.h"
#include "platform/files.h"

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

}  // namespace

#endif  // !_WIN32
