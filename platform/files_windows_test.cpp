// Windows error codes as DOS error numbers.
#if defined(_WIN32)

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/files_os.h"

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

}  // namespace

#endif  // _WIN32
