// Child programs on POSIX systems, played by small shell scripts.
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_util.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

void WriteScript(const std::string& name, const std::string& body) {
  WriteFileText(name, "#!/bin/sh\n" + body + "\n");
  fs::permissions(name, fs::perms::owner_all);
}

TEST(RunChildProgramPosix, ReturnsTheChildsExitStatus) {
  ScopedTempDir dir;
  WriteScript("kelvexro",
              "[ $# -eq 0 ] || exit 9\necho ran > KELTEMP.DAT\nexit 2");
  EXPECT_EQ(RunChildProgram("kelvexro"), 2);
  // It ran in the current directory, with no arguments.
  EXPECT_EQ(ReadFileText("KELTEMP.DAT"), "ran\n");
  WriteScript("ok", "exit 0");
  EXPECT_EQ(RunChildProgram("ok"), 0);
}

TEST(RunChildProgramPosix, NoProgramIsSearchedOnThePath) {
  ScopedTempDir dir;
  EXPECT_EQ(RunChildProgram("sh"), kChildNotStarted);
}

TEST(RunChildProgramPosix, ChildEndedBySignalIsTold) {
  ScopedTempDir dir;
  WriteScript("killed", "kill -9 $$");
  EXPECT_EQ(RunChildProgram("killed"), kChildEndedAbnormally);
}

TEST(RunChildProgramPosix, FileThatIsNoProgramIsNotStarted) {
  ScopedTempDir dir;
  WriteFileText("plain", "not a program");
  EXPECT_EQ(RunChildProgram("plain"), kChildNotStarted);
  // Allowed to run, and still no program.
  fs::permissions("plain", fs::perms::owner_all);
  EXPECT_EQ(RunChildProgram("plain"), kChildNotStarted);
}

}  // namespace

#endif  // !_WIN32
