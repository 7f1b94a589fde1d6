// Child programs: a program that cannot be started.
#include "platform/process.h"

#include <gtest/gtest.h>

#include "support/test_util.h"

namespace {

TEST(RunChildProgram, MissingProgramIsNotStarted) {
  ScopedTempDir dir;
  EXPECT_EQ(
      RunChildProgram(ProgramsCarryExeSuffix() ? "KELVEXRO.EXE" : "kelvexro"),
      kChildNotStarted);
  EXPECT_EQ(RunChildProgram("NODIR/KELVEXRO.EXE"), kChildNotStarted);
}

}  // namespace
