// Windows error codes as DOS error numbers, and files that another
// program holds open.
#if defined(_WIN32)

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_changes.h"
#include "platform/files.h"
#include "platform/files_os.h"
#include "support/test_util.h"

// After our own headers: <windows.h> defines DeleteFile as a macro.
#include "platform/windows_api.h"

namespace {

TEST(FileErrorsWindows, SystemCodesBecomeDosNumbers) {
  struct Case {
    const char* name;
    int code;
    int number;
  };
  static const Case kCases[] = {
      {"file not found", ERROR_FILE_NOT_FOUND, 2},
      {"path not found", ERROR_PATH_NOT_FOUND, 3},
      {"too many open files", ERROR_TOO_MANY_OPEN_FILES, 4},
      {"access denied", ERROR_ACCESS_DENIED, 5},
      {"sharing violation", ERROR_SHARING_VIOLATION, 32},
      {"lock violation", ERROR_LOCK_VIOLATION, 33},
      {"disk full", ERROR_DISK_FULL, 101},
      {"handle disk full", ERROR_HANDLE_DISK_FULL, 101},
      {"invalid name", ERROR_INVALID_NAME, 3},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(DosErrorFromSystemCode(c.code), c.number) << c.name;
    EXPECT_EQ(
        DosErrorFromErrorCode(std::error_code(c.code, std::system_category())),
        c.number)
        << c.name;
  }
}

TEST(HoldersWindows, HeldFileIsInUseWhereverItIsMet) {
  ScopedTempDir dir;
  WriteFileText("HVSTW.LOG", "the sysop log");
  const char* const kInUse =
      "HVSTW.LOG (in use by another program): DOS error 32, sharing "
      "violation";
  struct Case {
    const char* name;
    DWORD share;    // what the holder allows others
    bool opens;     // the log still opens for reading and writing
    bool replaces;  // a rename could still replace it, were it not open
  };
  static const Case kCases[] = {
      {"sharing reading and writing", FILE_SHARE_READ | FILE_SHARE_WRITE, true,
       false},
      {"sharing reading only", FILE_SHARE_READ, false, false},
      {"sharing nothing", 0, false, false},
      {"sharing its deletion too",
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true, true},
  };
  for (const Case& c : kCases) {
    const HANDLE holder =
        ::CreateFileA("HVSTW.LOG", GENERIC_READ | GENERIC_WRITE, c.share,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE) << c.name;
    File log;
    const IoStatus opened = log.Open("HVSTW.LOG", OpenMode::kReadWrite);
    if (c.opens) {
      EXPECT_TRUE(opened.ok()) << c.name << ": " << FailureText(opened);
      IgnoreError(log.Close());
    } else {
      EXPECT_EQ(FailureText(opened), std::string("cannot open ") + kInUse)
          << c.name;
    }
    // Found whatever it shares: the game would write to the file the night
    // puts aside.
    std::string cannot_tell = "(left as it was)";
    const IoStatus held = CheckNotHeld("HVSTW.LOG", &cannot_tell);
    EXPECT_EQ(FailureText(held), std::string("cannot replace ") + kInUse)
        << c.name;
    if (!c.replaces) {
      EXPECT_EQ(FailureText(CheckReplaceable("HVSTW.LOG")),
                std::string("cannot replace ") + kInUse)
          << c.name;
    }
    // Windows can always tell: a network drive's server keeps the sharing
    // of its files too.
    EXPECT_EQ(cannot_tell, "") << c.name;
    ::CloseHandle(holder);
  }
}

// Sets the time HVSTW.CFG was last written, in the file system's units.
bool SetWriteTime(std::uint64_t units) {
  const HANDLE file =
      ::CreateFileA("HVSTW.CFG", FILE_WRITE_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const FILETIME time{static_cast<DWORD>(units),
                      static_cast<DWORD>(units >> 32)};
  const bool set = ::SetFileTime(file, nullptr, nullptr, &time) != 0;
  ::CloseHandle(file);
  return set;
}

TEST(StampsWindows, TwoWritesInOneSecondAreTwoStamps) {
  ScopedTempDir dir;
  WriteFileText("HVSTW.CFG", "settings");
  // A whole second, in units of 100 nanoseconds; the game writes the file a
  // tenth of a second after the night read it.
  const std::uint64_t second = 133000000000000000ull;
  ASSERT_TRUE(SetWriteTime(second + 1000000));
  FileStamp read;
  ASSERT_TRUE(StampOfFile("HVSTW.CFG", &read).ok());
  ASSERT_TRUE(SetWriteTime(second + 2000000));
  FileStamp written;
  ASSERT_TRUE(StampOfFile("HVSTW.CFG", &written).ok());
  EXPECT_NE(read, written);
}

// Keeps the kind of each change as it was reported.
class Kinds : public FileChangeObserver {
 public:
  Kinds() { SetFileChangeObserver(this); }
  ~Kinds() override { SetFileChangeObserver(nullptr); }
  void After(const FileChange& change) override {
    kinds.push_back(change.kind);
    through.push_back(change.write_through);
  }
  std::vector<FileChange::Kind> kinds;
  std::vector<bool> through;
};

TEST(FileSeamWindows, FlushesAreReportedAsWindowsMakesThem) {
  ScopedTempDir dir;
  Kinds seen;
  File file;
  ASSERT_TRUE(file.Open("HVSTW.CFG", OpenMode::kCreate).ok());
  ASSERT_TRUE(file.Write("settings", 8).ok());
  ASSERT_TRUE(file.Sync().ok());
  ASSERT_TRUE(file.Close().ok());
  // No folder is flushed here, and none is reported.
  ASSERT_TRUE(SyncDirectory("").ok());
  // The rename is on the disk when MoveFileEx returns.
  ASSERT_TRUE(RenameFile("HVSTW.CFG", "HVSTW.NEW").ok());
  using Kind = FileChange::Kind;
  EXPECT_EQ(seen.kinds, (std::vector<Kind>{Kind::kCreate, Kind::kWrite,
                                           Kind::kSync, Kind::kRename}));
  EXPECT_EQ(seen.through, (std::vector<bool>{false, false, false, true}));
}

}  // namespace

#endif  // _WIN32
