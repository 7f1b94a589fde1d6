// Tests of the tool's run: exit codes and messages, when KELTEMP.DAT is
// written, replaced or left alone, names matched without regard to case, and
// walks one after another in one process.
#include "dofile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "dump_test_util.h"
#include "rmfile_builder.h"

namespace kelvexro {
namespace {

using kelvexro_test::Bytes;
using kelvexro_test::List;
using kelvexro_test::ReadFile;
using kelvexro_test::RunDump;
using kelvexro_test::ScopedTempDir;
using kelvexro_test::ScriptedConsole;
using kelvexro_test::WriteFile;

// Builds a port file of 1024-byte pages with fixed-length records of 140 bytes. After the six-byte
// page header, record 0 lies at 1024 + 6 = 1030 and the next ones on that page follow 140 apart,
// which gives the numbers of the expected lists.
Bytes PortFile(std::size_t records) {
  std::vector<Bytes> ports;
  for (std::size_t i = 0; i < records; ++i) {
    // The fill starts at 1 because a format 1 slot whose bytes after the first four are all zero
    // counts as empty and would not be listed.
    ports.push_back(Bytes(140, std::uint8_t(1 + i)));
  }
  return rmfile::BuildFixedFormat1File(1024, 140, 140, ports);
}

// A run that finds nothing to list returns before the temporary file is created, so the old list
// keeps its text; code 0 alone does not tell that a list was written.
TEST(DumpToList, WhenTheListIsWrittenOrLeftAlone) {
  rmfile::Builder vat(rmfile::Format::kV2, 512);
  vat.SetRecordLayout(20, 24, rmfile::RecordType::kVat);
  vat.AddRecord({});
  rmfile::Builder none(rmfile::Format::kV1, 512);
  none.SetRecordLayout(20, 20, rmfile::RecordType::kFixed);
  rmfile::Record one;
  one.fixed.assign(20, 1);
  none.AddRecord(one);
  // A record was really added, so its slot is still filled: the count in the control record stops
  // the run, not an empty page.
  none.control().nrecs = 0;
  rmfile::Builder negative = none;
  // The lowest 32-bit value: the count is compared as a signed number, so it falls below 1 just as
  // zero does.
  negative.control().nrecs = std::int32_t(0x80000000u);
  static const struct {
    const char* name;
    Bytes port;
    int code;
    std::string list;
  } kCases[] = {
      {"records", PortFile(2), 0, List({1030, 140})},
      {"not a record-manager file", Bytes(300, 'x'), 1, "old"},
      {"VAT file", vat.Build(), 0, "old"},
      {"record count 0", none.Build(), 0, "old"},
      {"record count negative", negative.Build(), 0, "old"},
  };
  for (const auto& c : kCases) {
    const kelvexro_test::RunResult run = RunDump(c.port, "", "old");
    EXPECT_EQ(run.code, c.code) << c.name;
    EXPECT_EQ(run.list, c.list) << c.name;
    // Empty even for code 1, whose message goes to Console.out.
    EXPECT_EQ(run.err, "") << c.name;
  }
}

TEST(DumpToList, NotARecordManagerFileMessage) {
  ScopedTempDir dir;
  // The lower-case file is found without regard to case, while the message shows its name in upper
  // case.
  WriteFile(dir.File("hvstwpor.dat"), Bytes(300, 'x'));
  ScriptedConsole console;
  EXPECT_EQ(DumpToList(dir.File("hvstwpor.dat"), dir.File("KELTEMP.DAT")),
            kExitNotRecordFile);
  EXPECT_EQ(console.Out(),
            dir.File("HVSTWPOR.DAT") + " is not a record-manager file.\n");
}

TEST(DumpToList, MissingPortFile) {
  ScopedTempDir dir;
  ScriptedConsole console;
  EXPECT_EQ(DumpToList(dir.File("HVSTWPOR.DAT"), dir.File("KELTEMP.DAT")),
            kExitCannotOpen);
  EXPECT_EQ(console.Err(),
            dir.File("HVSTWPOR.DAT") + ": No such file or directory\n");
  EXPECT_EQ(console.Out(), "");
  // The port file is opened before the list is touched, so a failed open creates nothing.
  EXPECT_FALSE(ReadFile(dir.File("KELTEMP.DAT")));
}

TEST(DumpToList, ListThatCannotBeCreated) {
  ScopedTempDir dir;
  WriteFile(dir.File("HVSTWPOR.DAT"), PortFile(1));
  ScriptedConsole console;
  // The directory does not exist, so the temporary file cannot be created; the message still names
  // the list, not the temporary file.
  const std::string list = dir.File("missing/KELTEMP.DAT");
  EXPECT_EQ(DumpToList(dir.File("HVSTWPOR.DAT"), list), kExitCannotOpen);
  EXPECT_EQ(console.Err(),
            list + ": cannot create: No such file or directory\n");
}

TEST(DumpToList, ListThatCannotReplaceTheOldOne) {
  // A directory in the list's place cannot be renamed over.
  ScopedTempDir dir;
  WriteFile(dir.File("HVSTWPOR.DAT"), PortFile(1));
  std::filesystem::create_directory(dir.File("KELTEMP.DAT"));
  WriteFile(dir.File("KELTEMP.DAT/inside"), "x");
  ScriptedConsole console;
  EXPECT_EQ(DumpToList(dir.File("HVSTWPOR.DAT"), dir.File("KELTEMP.DAT")),
            kExitCannotOpen);
  // A match at position 0 makes this a prefix test; the reason that follows comes from
  // ReplaceByRename and is left open.
  EXPECT_EQ(
      console.Err().rfind(dir.File("KELTEMP.DAT") + ": cannot replace: ", 0),
      0u)
      << console.Err();
  // The temporary file was complete and closed by then, so the run has to remove it when the
  // rename fails.
  EXPECT_FALSE(ReadFile(dir.File("KELTEMP.TMP")));
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("KELTEMP.DAT")));
}

TEST(DumpToList, WhatStandsInTheListsPlace) {
  // The new list takes the place of a file, of nothing, but never of a
  // directory, and leaves no other name behind.
  namespace fs = std::filesystem;
  static const struct {
    const char* name;
    void (*make)(const std::string& list);
    int code;
    bool directory_stays;
  } kCases[] = {
      {"nothing", [](const std::string&) {}, kExitDone, false},
      {"an old list", [](const std::string& list) { WriteFile(list, "old"); },
       kExitDone, false},
      {"an old list longer than the new one",
       [](const std::string& list) {
         // The new list has 12 bytes, so any of these sevens left behind it would show in the
         // comparison.
         WriteFile(list, std::string(100000, '7'));
       },
       kExitDone, false},
      {"an empty directory",
       [](const std::string& list) { fs::create_directory(list); },
       kExitCannotOpen, true},
  };
  for (const auto& c : kCases) {
    ScopedTempDir dir;
    WriteFile(dir.File("HVSTWPOR.DAT"), PortFile(2));
    c.make(dir.File("KELTEMP.DAT"));
    ScriptedConsole console;
    EXPECT_EQ(DumpToList(dir.File("HVSTWPOR.DAT"), dir.File("KELTEMP.DAT")),
              c.code)
        << c.name;
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      names.insert(e.path().filename().string());
    }
    // This holds for the failing case too: the directory keeps the name KELTEMP.DAT, and
    // KELTEMP.TMP must be gone.
    EXPECT_EQ(names, (std::set<std::string>{"HVSTWPOR.DAT", "KELTEMP.DAT"}))
        << c.name;
    if (c.directory_stays) {
      EXPECT_TRUE(fs::is_directory(dir.File("KELTEMP.DAT"))) << c.name;
      EXPECT_EQ(console.Err().rfind(
                    dir.File("KELTEMP.DAT") + ": cannot replace: ", 0),
                0u)
          << c.name << ": " << console.Err();
    } else {
      EXPECT_EQ(ReadFile(dir.File("KELTEMP.DAT")), List({1030, 140})) << c.name;
      EXPECT_EQ(console.Err(), "") << c.name;
    }
  }
}

// Two runs in one process differ in format, page size and record length, so a length, page or
// translation kept from the first could give wrong positions in the second.
TEST(DumpToList, EachWalkStartsClean) {
  rmfile::Builder v2(rmfile::Format::kV2, 512);
  v2.SetRecordLayout(20, 60, rmfile::RecordType::kCompressed);
  rmfile::Record rec;
  rmfile::AppendCopyRun(rec.variable, {1, 2, 3});
  v2.AddRecord(rec);
  v2.AddRecord(rec);
  // Logical page 1 holds the fragments, logical page 2 (physical 5) the
  // slots.
  EXPECT_EQ(RunDump(v2.Build()).list, List({5 * 512 + 6, 60}));
  EXPECT_EQ(RunDump(PortFile(3)).list, List({1030, 140, 140}));
}

// Do_File names its list without a directory, so these tests make a fresh directory the current
// one.
class InGameDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  // Runs before dir_ is destroyed, so the directory is no longer the current one when its owner
  // goes.
  void TearDown() override { std::filesystem::current_path(saved_); }

  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      names.insert(e.path().filename().string());
    }
    return names;
  }

  ScopedTempDir dir_;
  std::filesystem::path saved_;
};

TEST_F(InGameDirectory, NamesMatchWithoutRegardToCase) {
  WriteFile("hvstwpor.dat", PortFile(2));
  WriteFile("keltemp.dat", "old");
  ScriptedConsole console;
  EXPECT_EQ(Do_File(kPortFileName), kExitDone);
  EXPECT_EQ(ReadFile("keltemp.dat"), List({1030, 140}));
  // The new list takes over the old one's lower-case name; a second file in upper case would show
  // here as an extra entry.
  EXPECT_EQ(Entries(), (std::set<std::string>{"hvstwpor.dat", "keltemp.dat"}));
}

// EXPECT_EXIT runs its statement in a child process and matches the pattern against the child's
// standard error, so no ScriptedConsole may divert it. The steps share one directory, and each
// writes the port file that leads to the next exit code.
TEST_F(InGameDirectory, ExitCodesOfTheProgram) {
  EXPECT_EXIT(std::exit(Do_File(kPortFileName)), testing::ExitedWithCode(2),
              "HVSTWPOR.DAT: No such file or directory");
  WriteFile("HVSTWPOR.DAT", Bytes(300, 'x'));
  // An empty pattern matches any output; the message for this code goes to Console.out, which the
  // pattern is not matched against.
  EXPECT_EXIT(std::exit(Do_File(kPortFileName)), testing::ExitedWithCode(1),
              "");
  WriteFile("HVSTWPOR.DAT", PortFile(1));
  EXPECT_EXIT(std::exit(Do_File(kPortFileName)), testing::ExitedWithCode(0),
              "");
}

}  // namespace
}  // namespace kelvexro
