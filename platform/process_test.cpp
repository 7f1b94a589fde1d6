// Child programs: a program that cannot be started.
#include "platform/process.h"

#include <gtest/gtest.h>

#include "support/test_util.h"

namespace {

TEST(RunChildProgram, MissingProgramGivesMinusOne) {
  ScopedTempDir dir;
  EXPECT_EQ(
      RunChildProgram(ProgramsCarryExeSuffix() ? "KELVEXRO.EXE" : "kelvexro"),
      -1);
  EXPECT_EQ(RunChildProgram("NODIR/KELVEXRO.EXE"), -1);
}

}  // namespace
