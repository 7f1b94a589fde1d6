// The file layer: names without regard to case, DOS error numbers, large
// seeks and whole-file replacement.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/commit.h"
#include "platform/file_changes.h"
#include "platform/files_os.h"
#include "platform/held_file.h"
#include "support/test_util.h"

namespace fs = std::filesystem;

namespace {

// The names in the current directory, sorted.
std::vector<std::string> Entries(const fs::path& dir = ".") {
  // Names folders as well as files but does not look inside them: the FileErrors fixture gives
  // "sub" and "ten.dat". With the default `dir` it lists the current directory, which a test's
  // ScopedTempDir has to set first.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // The iterator gives names in no promised order, and the tests compare whole vectors. The sort
  // goes by byte, capitals first, so "HVSTWUSR.LOG" comes before "hvstw.log".
  std::sort(names.begin(), names.end());
  return names;
}

// Makes a single ReadSome call from the file's present position, so it suits short test files
// only: whatever lies beyond 256 bytes is left out. ReadSome may give fewer bytes than asked for,
// and `got` cuts the string to that length.
std::string ReadAll(File& file) {
  std::string text(256, '\0');
  std::size_t got = 0;
  EXPECT_TRUE(file.ReadSome(&text[0], text.size(), &got).ok());
  text.resize(got);
  return text;
}

// Runs the same steps in each mode: the file on the disk is lower case, the name asked for is
// upper case. Were the match to fail, a writing mode that makes files would leave a second entry
// beside the old one.
TEST(FileNames, ExistingFileOpensByAnyCase) {
  static const OpenMode kModes[] = {OpenMode::kRead, OpenMode::kReadWrite,
                                    OpenMode::kAppend, OpenMode::kCreate};
  for (const OpenMode mode : kModes) {
    // A new directory for each mode keeps one round's changes out of the next. The File is
    // declared after it and so is destroyed before the directory is.
    ScopedTempDir dir;
    WriteFileText("hvstw.cfg", "old");
    File file;
    ASSERT_TRUE(file.Open("HVSTW.CFG", mode).ok())
        << "mode " << static_cast<int>(mode);
    if (mode != OpenMode::kRead) {
      ASSERT_TRUE(file.Write("!", 1).ok());
    }
    ASSERT_TRUE(file.Close().ok());
    // One file, under its old name, written through the other spelling.
    EXPECT_EQ(Entries(), std::vector<std::string>{"hvstw.cfg"})
        << "mode " << static_cast<int>(mode);
    // One "!" written to "old" shows where each mode starts: kReadWrite at offset 0 with the rest
    // kept ("!ld"), kAppend at the end ("old!"), kCreate on an emptied file ("!").
    const std::string expected = mode == OpenMode::kRead        ? "old"
                                 : mode == OpenMode::kReadWrite ? "!ld"
                                 : mode == OpenMode::kAppend    ? "old!"
                                                                : "!";
    EXPECT_EQ(ReadFileText("hvstw.cfg"), expected)
        << "mode " << static_cast<int>(mode);
  }
}

// With nothing to match, the spelling asked for becomes the name on the disk, mixed case included.
// The lookups afterwards still ignore case, so "KELTEMP.DAT" finds "KelTemp.DAT".
TEST(FileNames, NewFileTakesTheSpelledName) {
  ScopedTempDir dir;
  File file;
  ASSERT_TRUE(file.Open("KelTemp.DAT", OpenMode::kCreate).ok());
  ASSERT_TRUE(file.Close().ok());
  EXPECT_EQ(Entries(), std::vector<std::string>{"KelTemp.DAT"});
  EXPECT_TRUE(FileNameExists("KELTEMP.DAT"));
  EXPECT_FALSE(FileNameExists("KELTEMP.BAK"));
}

TEST(FileNames, DirectoryPartsAreUsedAsSpelled) {
  ScopedTempDir dir;
  fs::create_directory("logs");
  WriteFileText("logs/hvstw.log", "log");
  File file;
  ASSERT_TRUE(file.Open("logs/HVSTW.LOG", OpenMode::kRead).ok());
  EXPECT_EQ(ReadAll(file), "log");
  // The same File is still open on the log read above: Open is called again with no Close between.
  // The new name shares its first letters with "hvstw.log" but must not be taken for it, hence the
  // two entries below.
  ASSERT_TRUE(file.Open("logs/HVSTWUSR.LOG", OpenMode::kCreate).ok());
  ASSERT_TRUE(file.Close().ok());
  EXPECT_EQ(Entries("logs"),
            (std::vector<std::string>{"HVSTWUSR.LOG", "hvstw.log"}));
}

// `operation` is a plain function pointer, so the lambdas in the table can capture nothing. They
// find their files through the current directory, which the loop fills before it calls them.
struct FailureCase {
  const char* name;
  int number;
  IoStatus (*operation)();
};

// Each case runs against a folder "sub" and a ten-byte file "ten.dat". Most cases name them in
// capitals, so the errors are checked after the match without regard to case.
TEST(FileErrors, EachFailureHasItsDosNumber) {
  static const FailureCase kCases[] = {
      {"open a missing file", dos_error::kFileNotFound,
       [] {
         File f;
         return f.Open("MISSING.DAT", OpenMode::kRead);
       }},
      {"open for writing a missing file", dos_error::kFileNotFound,
       [] {
         File f;
         // kReadWrite needs a file that is there: unlike kCreate and kAppend it makes none, and
         // the listing after the case would show one.
         return f.Open("MISSING.DAT", OpenMode::kReadWrite);
       }},
      {"open in a missing directory", dos_error::kPathNotFound,
       [] {
         File f;
         return f.Open("NODIR/HVSTW.CFG", OpenMode::kRead);
       }},
      {"create in a missing directory", dos_error::kPathNotFound,
       [] {
         File f;
         return f.Open("NODIR/HVSTW.CFG", OpenMode::kCreate);
       }},
      {"open below a file", dos_error::kPathNotFound,
       [] {
         // Only the last part of a name is matched in any case. Where case counts, "TEN.DAT" is
         // therefore a folder that does not exist; where it does not, it is a file used as a
         // folder. Both must give the same number.
         File f;
         return f.Open("TEN.DAT/X", OpenMode::kRead);
       }},
      {"open a directory for reading", dos_error::kAccessDenied,
       [] {
         // On POSIX the system lets a directory be opened for reading and refuses only the read,
         // so the layer has to turn it down at Open for the number to be the same everywhere.
         File f;
         return f.Open("SUB", OpenMode::kRead);
       }},
      {"create a file where a directory is", dos_error::kAccessDenied,
       [] {
         File f;
         return f.Open("sub", OpenMode::kCreate);
       }},
      {"read past the end", dos_error::kReadPastEnd,
       [] {
         File f;
         IoStatus s = f.Open("TEN.DAT", OpenMode::kRead);
         // Eleven bytes are asked of a file of ten. Read must fill the whole buffer or fail, where
         // ReadSome would give the ten.
         char buffer[11];
         return s.ok() ? f.Read(buffer, sizeof buffer) : s;
       }},
      {"read at a position past the end", dos_error::kReadPastEnd,
       [] {
         File f;
         IoStatus s = f.Open("TEN.DAT", OpenMode::kRead);
         // Going to offset 100 of a ten-byte file is no error in itself; the read that finds
         // nothing there is.
         if (s.ok()) s = f.Seek(100);
         char buffer[1];
         return s.ok() ? f.Read(buffer, sizeof buffer) : s;
       }},
      {"read a closed file", dos_error::kFileNotOpen,
       [] {
         File f;
         char buffer[1];
         return f.Read(buffer, 1);
       }},
      {"close a closed file", dos_error::kFileNotOpen,
       [] {
         File f;
         return f.Close();
       }},
      {"delete a missing file", dos_error::kFileNotFound,
       [] { return DeleteFile("MISSING.DAT"); }},
      {"delete a directory", dos_error::kAccessDenied,
       [] { return DeleteFile("SUB"); }},
      {"rename a missing file", dos_error::kFileNotFound,
       [] { return RenameFile("MISSING.DAT", "OTHER.DAT"); }},
      {"rename into a missing directory", dos_error::kPathNotFound,
       [] { return RenameFile("TEN.DAT", "NODIR/TEN.DAT"); }},
  };
  for (const FailureCase& c : kCases) {
    // Made anew for each case, so that an operation that wrongly changed something could not alter
    // the result of the next one.
    ScopedTempDir dir;
    fs::create_directory("sub");
    WriteFileText("ten.dat", "0123456789");
    const IoStatus status = c.operation();
    EXPECT_EQ(status.number, c.number) << c.name;
    EXPECT_FALSE(status.ok()) << c.name;
    // The status also carries the name of the failed step, which goes into the text shown to the
    // user, so it must not be empty.
    EXPECT_STRNE(status.operation, "") << c.name;
    // Nothing but the fixture is left behind.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"sub", "ten.dat"}))
        << c.name;
  }
}

TEST(FileErrors, StatusNamesTheFileAsFound) {
  ScopedTempDir dir;
  WriteFileText("ten.dat", "0123456789");
  File file;
  ASSERT_TRUE(file.Open("TEN.DAT", OpenMode::kRead).ok());
  char buffer[20];
  // Asks for 20 bytes where there are 10, only to get a failing status whose file name can be
  // examined.
  const IoStatus status = file.Read(buffer, sizeof buffer);
  EXPECT_EQ(status.number, dos_error::kReadPastEnd);
  EXPECT_STREQ(status.operation, "read");
  // Where the system ignores case the name may keep the spelling asked for.
  const std::string expected = FileSystemIgnoresCase() ? "TEN.DAT" : "ten.dat";
  EXPECT_EQ(fs::path(status.file).filename().string(), expected);
}

TEST(FileErrors, ErrorCodesOfTheLibraryMap) {
  // An empty error code means success and must give 0, the number that stands for no error.
  EXPECT_EQ(DosErrorFromErrorCode(std::error_code()), 0);
  EXPECT_EQ(DosErrorFromErrorCode(
                std::make_error_code(std::errc::no_such_file_or_directory)),
            dos_error::kFileNotFound);
  // A full disk has the same number as any failed write, so callers need to handle only one.
  EXPECT_EQ(DosErrorFromErrorCode(
                std::make_error_code(std::errc::no_space_on_device)),
            dos_error::kWriteFailed);
  // This code is set by the filesystem library itself, and its category or value may differ from
  // the ones made by hand above. It must still come out as the same DOS number.
  std::error_code ec;
  (void)fs::file_size("missing.dat", ec);
  EXPECT_EQ(DosErrorFromErrorCode(ec), dos_error::kFileNotFound)
      << ec.message();
}

// Mixes writes, seeks and reads on one open file. "XY" at offset 2 turns "abcdef" into "abXYef",
// and four bytes from offset 1 are then "bXYe".
TEST(File, ReadWriteSeekAndSize) {
  ScopedTempDir dir;
  File file;
  ASSERT_TRUE(file.Open("DATA.BIN", OpenMode::kCreate).ok());
  ASSERT_TRUE(file.Write("abcdef", 6).ok());
  std::uint64_t size = 0;
  // Asked before any flush: small writes may still be gathered in memory, and the size has to
  // count them.
  ASSERT_TRUE(file.Size(&size).ok());
  EXPECT_EQ(size, 6u);
  ASSERT_TRUE(file.Seek(2).ok());
  ASSERT_TRUE(file.Write("XY", 2).ok());
  // Moving between a write and a read hands over what was gathered, so the read sees "XY" and not
  // the bytes it replaced.
  ASSERT_TRUE(file.Seek(1).ok());
  char buffer[4];
  ASSERT_TRUE(file.Read(buffer, 4).ok());
  EXPECT_EQ(std::string(buffer, 4), "bXYe");
  ASSERT_TRUE(file.Close().ok());
  EXPECT_EQ(ReadFileText("DATA.BIN"), "abXYef");
}

TEST(File, SeeksBeyondTwoGigabytes) {
  // 'long' holds 31 bits on Windows; the file layer must not cut offsets.
  ScopedTempDir dir;
  // That is 3221225477, above 2147483647, the largest offset a signed 32-bit number holds. The
  // braces make the 3 a 64-bit value before the shift; as an int, 3 << 30 would overflow.
  const std::uint64_t far = (std::uint64_t{3} << 30) + 5;
  File file;
  ASSERT_TRUE(file.Open("BIG.DAT", OpenMode::kCreate).ok());
  IoStatus status = file.Seek(far);
  if (status.ok()) status = file.Write("Z", 1);
  // Checked before the general assertion, so that a file system without room for such a file skips
  // the test and does not fail it. Other errors still fail below.
  if (status.number == dos_error::kWriteFailed) {
    GTEST_SKIP() << "the temporary directory holds no sparse 3 GiB file";
  }
  ASSERT_TRUE(status.ok()) << status.number;
  std::uint64_t size = 0;
  ASSERT_TRUE(file.Size(&size).ok());
  // One byte was written at offset `far`, so the file ends just after it, at 3221225478. An offset
  // cut to 32 signed bits could not give this size.
  EXPECT_EQ(size, far + 1);
  char c = 0;
  ASSERT_TRUE(file.Seek(far).ok());
  ASSERT_TRUE(file.Read(&c, 1).ok());
  EXPECT_EQ(c, 'Z');
  ASSERT_TRUE(file.Close().ok());
}

TEST(FileOperations, DeleteAndRenameMatchWithoutRegardToCase) {
  ScopedTempDir dir;
  WriteFileText("kelpor.dat", "new");
  WriteFileText("hvstwpor.dat", "old");
  // Both names are matched in any case and the target is replaced. The result keeps the target's
  // spelling on the disk, "hvstwpor.dat", not the one passed in.
  ASSERT_TRUE(RenameFile("KELPOR.DAT", "HVSTWPOR.DAT").ok());
  EXPECT_EQ(Entries(), std::vector<std::string>{"hvstwpor.dat"});
  EXPECT_EQ(ReadFileText("hvstwpor.dat"), "new");
  ASSERT_TRUE(DeleteFile("HVSTWPOR.DAT").ok());
  EXPECT_TRUE(Entries().empty());
}

// The listings that find a name in another case follow this program's own
// changes of names, so that a night lists each folder once: a lookup after
// a change finds the folder as the change left it.
TEST(FileNames, ListingsFollowOwnChangesOfNames) {
  if (FileSystemIgnoresCase()) {
    GTEST_SKIP() << "the file system here matches names without regard to "
                    "case: no folder is listed to find one";
  }
  struct Case {
    const char* name;
    std::function<IoStatus()> change;  // made once both folders are listed
    const char* looked_up;
    // What ResolveFileName must give: the spelling on the disk when there is a match, or
    // `looked_up` unchanged when there is none. The cases where both are equal thus check that an
    // old name has been forgotten.
    const char* expected;
  };
  const Case kCases[] = {
      {"file made",
       [] {
         // Opening is enough to make the name; the File goes out of scope with nothing written.
         File file;
         return file.Open("hvstw.cfg", OpenMode::kCreate);
       },
       "HVSTW.CFG", "hvstw.cfg"},
      {"file made by an append",
       [] {
         File file;
         return file.Open("logs/hvstwusr.log", OpenMode::kAppend);
       },
       "logs/HVSTWUSR.LOG", "logs/hvstwusr.log"},
      {"file renamed", [] { return RenameFile("kelpor.dat", "hvstwpor.dat"); },
       "HVSTWPOR.DAT", "hvstwpor.dat"},
      {"old name of a renamed file",
       [] { return RenameFile("kelpor.dat", "hvstwpor.dat"); }, "KELPOR.DAT",
       "KELPOR.DAT"},
      {"file deleted", [] { return DeleteFile("kelpor.dat"); }, "KELPOR.DAT",
       "KELPOR.DAT"},
      {"further name made",
       [] { return LinkOrCopyFile("kelpor.dat", "logs/kelpor.dat", nullptr); },
       "logs/KELPOR.DAT", "logs/kelpor.dat"},
      {"folder made", [] { return MakeDirectory("vexundo"); }, "VEXUNDO",
       "vexundo"},
      {"folder moved, another made in its place",
       [] {
         // "logs/hvstw.log" moves away with its folder and the new "logs" is empty. A listing kept
         // under the old path would still answer "logs/hvstw.log", so the expected answer is the
         // name as asked for.
         IoStatus status = RenameFile("logs", "old");
         return status.ok() ? MakeDirectory("logs") : status;
       },
       "logs/HVSTW.LOG", "logs/HVSTW.LOG"},
      {"folder removed with its files",
       [] {
         // The same trap with a removal: the folder that comes back under the same name must not
         // inherit the listing of the one that went.
         IoStatus status = RemoveDirectoryTree("logs");
         return status.ok() ? MakeDirectory("logs") : status;
       },
       "logs/HVSTW.LOG", "logs/HVSTW.LOG"},
  };
  for (const Case& c : kCases) {
    ScopedTempDir dir;
    WriteFileText("kelpor.dat", "ports");
    fs::create_directory("logs");
    WriteFileText("logs/hvstw.log", "log");
    // These two lookups find nothing, but they make the program list both folders before the
    // change. Without them each case would list afresh afterwards and could not show a stale
    // listing.
    EXPECT_EQ(ResolveFileName("MISSING.DAT"), "MISSING.DAT") << c.name;
    EXPECT_EQ(ResolveFileName("logs/MISSING.LOG"), "logs/MISSING.LOG")
        << c.name;
    const IoStatus status = c.change();
    ASSERT_TRUE(status.ok()) << c.name << ": " << FailureText(status);
    EXPECT_EQ(ResolveFileName(c.looked_up), c.expected) << c.name;
  }
}

// Another program may make a game file in another case of its name while
// the night runs; the commit, which decides which file it changes, finds
// it however long ago the folder was listed.
TEST(FileNames, CommitFindsANameAnotherProgramMadeInAnotherCase) {
  if (FileSystemIgnoresCase()) {
    GTEST_SKIP() << "the file system here matches names without regard to "
                    "case: no folder is listed to find one";
  }
  ScopedTempDir dir;
  fs::create_directory("logs");
  // Lists "logs" while it is still empty, so that the file written next is unknown to that
  // listing.
  EXPECT_EQ(ResolveFileName("logs/HVSTWUSR.LOG"), "logs/HVSTWUSR.LOG");
  WriteFileText("logs/hvstwusr.log", "written by the game");
  { CommitMaker commit; }
  // The CommitMaker has been made and destroyed by now with no change asked of it. That alone must
  // be enough for the lookup to see the folder as it is.
  EXPECT_EQ(ResolveFileName("logs/HVSTWUSR.LOG"), "logs/hvstwusr.log");
}

// ---- ReplacementFile ----

class Replacement : public testing::Test {
 protected:
  // The members are constructed before SetUp runs, so the file lands in the temporary directory of
  // `dir_`.
  void SetUp() override { WriteFileText("hvstw.cfg", "old settings"); }

  // Leaves `r` filled but not committed, so each test decides how it ends. A failure is returned,
  // not asserted, because one test expects it. With `temp` empty the choice of the work file's
  // name is left to ReplacementFile.
  IoStatus Build(ReplacementFile& r, const std::string& content,
                 const std::string& temp = "") {
    IoStatus s = r.Create("HVSTW.CFG", temp);
    if (s.ok()) s = r.Write(content.data(), content.size());
    return s;
  }

  // Outlives the ReplacementFile objects local to the test bodies, so their destructors still find
  // the directory in place.
  ScopedTempDir dir_;
};

TEST_F(Replacement, CommitPutsTheNewFileInPlace) {
  const struct {
    const char* name;
    Durability durability;
  } cases[] = {{"to disk", Durability::kDisk},
               {"to the system", Durability::kSystem}};
  for (const auto& c : cases) {
    // Puts the old text back, since the round before has replaced it.
    WriteFileText("hvstw.cfg", "old settings");
    ReplacementFile r;
    // The case's name is part of the content, so the second commit cannot pass on what the first
    // one left.
    ASSERT_TRUE(Build(r, std::string("new settings ") + c.name).ok());
    EXPECT_EQ(ReadFileText("hvstw.cfg"), "old settings") << c.name;
    ASSERT_TRUE(r.Commit(c.durability).ok()) << c.name;
    EXPECT_EQ(ReadFileText("hvstw.cfg"), std::string("new settings ") + c.name);
    EXPECT_EQ(Entries(), std::vector<std::string>{"hvstw.cfg"}) << c.name;
  }
}

TEST_F(Replacement, NamedWorkFileIsRenamedOverTheTarget) {
  ReplacementFile r;
  ASSERT_TRUE(Build(r, "ports", "KELPOR.DAT").ok());
  EXPECT_EQ(r.temp_name(), "KELPOR.DAT");
  // While the file is being built, the work file stands beside the untouched target under exactly
  // the name given.
  EXPECT_TRUE(fs::exists("KELPOR.DAT"));
  ASSERT_TRUE(r.Commit().ok());
  EXPECT_EQ(Entries(), std::vector<std::string>{"hvstw.cfg"});
  EXPECT_EQ(ReadFileText("hvstw.cfg"), "ports");
}

TEST_F(Replacement, AbandonOrDestructionKeepsTheOldFile) {
  {
    ReplacementFile r;
    ASSERT_TRUE(Build(r, "half").ok());
    // Abandon ends the replacement for good: a Commit after it must report a file that is not open
    // and leave the target alone.
    r.Abandon();
    EXPECT_EQ(r.Commit().number, dos_error::kFileNotOpen);
  }
  {
    ReplacementFile r;
    // Here neither Commit nor Abandon is called, and the end of the block has to do the clean-up.
    // The two checks after it cover both ways.
    ASSERT_TRUE(Build(r, "half").ok());
  }
  EXPECT_EQ(Entries(), std::vector<std::string>{"hvstw.cfg"});
  EXPECT_EQ(ReadFileText("hvstw.cfg"), "old settings");
}

TEST_F(Replacement, TempNameThatIsTheTargetIsRefused) {
  ReplacementFile r;
  // The target is asked for as "HVSTW.CFG", the work file as "Hvstw.Cfg", and the disk has
  // "hvstw.cfg". All three mean one file, and building the new content in it would destroy the old
  // before any commit.
  EXPECT_EQ(Build(r, "x", "Hvstw.Cfg").number, dos_error::kAccessDenied);
  r.Abandon();
  EXPECT_EQ(ReadFileText("hvstw.cfg"), "old settings");
}

TEST_F(Replacement, FailedCommitLeavesTheOldFileAndNoTemp) {
  // A directory in the target's place cannot be renamed over.
  fs::create_directory("PORTS");
  // A file inside the folder shows afterwards that the failed commit has not touched its contents.
  WriteFileText("PORTS/keep", "");
  ReplacementFile r;
  // Create does not mind that the target is a folder; the failure comes only with the rename in
  // Commit, which is why the operation is checked too.
  ASSERT_TRUE(r.Create("PORTS").ok());
  ASSERT_TRUE(r.Write("x", 1).ok());
  const IoStatus status = r.Commit();
  EXPECT_EQ(status.number, dos_error::kAccessDenied);
  EXPECT_STREQ(status.operation, "rename");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"PORTS", "hvstw.cfg"}));
  EXPECT_EQ(Entries("PORTS"), std::vector<std::string>{"keep"});
}

TEST(ReplacementStop, StopWhileBuildingDeletesTheTemp) {
  // Where death tests start the test program anew (Windows), the child
  // makes its own temporary directories; this one has a fixed name, so that
  // parent and child work in the same place.
  const fs::path place = fs::temp_directory_path() / "vexored-replacement-stop";
  // Clears what an earlier run that was cut short may have left under this fixed name.
  fs::remove_all(place);
  fs::create_directory(place);
  // Full paths, so that the child finds the same files whatever its current directory is.
  const std::string target = (place / "HVSTWPOR.DAT").string();
  const std::string temp = (place / "KELPOR.DAT").string();
  WriteFileText(target, "old ports");
  EXPECT_EXIT(
      {
        ReplacementFile r;
        if (!r.Create(target, temp).ok() || !r.Write("half", 4).ok()) {
          // The exit code tells what happened: 1 when the build failed, 2 when the work file was
          // not there while building, 101 when it was. The last is needed, or its absence
          // afterwards would prove nothing. std::exit does not destroy the local `r`, so the
          // deletion cannot rest on its destructor.
          std::exit(1);
        }
        std::exit(fs::exists(temp) ? 101 : 2);
      },
      testing::ExitedWithCode(101), "");
  // Looked at by the parent once the child has ended: the work file is gone and the target still
  // has its old content.
  EXPECT_EQ(Entries(place), std::vector<std::string>{"HVSTWPOR.DAT"});
  EXPECT_EQ(ReadFileText(target), "old ports");
  fs::remove_all(place);
}

// ---- the seam: what reached the system ----

// Windows writes a rename through to the disk as it makes it; POSIX puts it
// there when its folder is flushed.
#ifdef _WIN32
constexpr const char* kThrough = " through";
#else
// Empty, so a rename reported with `write_through` set would not match the expected text here.
constexpr const char* kThrough = "";
#endif

// A change in short: "write D.BIN@3:xyz", "sync D.BIN", "rename A to B
// through".
std::string Short(const FileChange& c) {
  // The folder is left out, so that expected texts do not depend on where the temporary directory
  // lies.
  const std::string name = fs::path(c.path).filename().string();
  switch (c.kind) {
    case FileChange::Kind::kCreate:
      return "create " + name;
    case FileChange::Kind::kWrite:
      return "write " + name + "@" + std::to_string(c.offset) + ":" + c.data;
    case FileChange::Kind::kResize:
      // For a resize, `offset` carries the new size: cutting a file to four bytes reads "resize
      // A.DAT 4".
      return "resize " + name + " " + std::to_string(c.offset);
    case FileChange::Kind::kSync:
      return "sync " + name;
    case FileChange::Kind::kRename:
      return "rename " + name + " to " + fs::path(c.to).filename().string() +
             (c.write_through ? " through" : "");
    case FileChange::Kind::kLink:
      return "link " + name + " to " + fs::path(c.to).filename().string();
    case FileChange::Kind::kDelete:
      return "delete " + name;
    case FileChange::Kind::kMakeDir:
      return "mkdir " + name;
    case FileChange::Kind::kRemoveDir:
      return "rmdir " + name;
    case FileChange::Kind::kSyncDir:
      return "syncdir " + name;
    case FileChange::Kind::kChild:
      return "child " + name;
  }
  // The switch has no default, which lets a compiler warn when a kind is added and not handled.
  // This line is for a value outside the enumerators.
  return "?";
}

// Records each change as it is reported, with what the file held on the
// disk right then: a write is reported once the system has it.
class Record : public FileChangeObserver {
 public:
  // There is one observer at a time, and the destructor sets none instead of putting an earlier
  // one back. Two Records must therefore not overlap.
  Record() { SetFileChangeObserver(this); }
  ~Record() override { SetFileChangeObserver(nullptr); }
  IoStatus Before(const FileChange& change) override {
    // An empty std::function compares equal to nullptr, so a Record without a rule lets every
    // change pass. An error returned here stops the change, and the caller gets its number.
    if (refuse_ != nullptr && refuse_(change)) {
      return ErrorStatus(dos_error::kAccessDenied, "write", change.path);
    }
    return OkStatus();
  }
  void After(const FileChange& change) override {
    changes.push_back(Short(change));
    // `on_disk` grows only with writes, so its indexes do not run with those of `changes`.
    if (change.kind == FileChange::Kind::kWrite) {
      std::error_code ec;
      on_disk.push_back(fs::exists(change.path, ec) ? ReadFileText(change.path)
                                                    : "-");
    }
  }
  std::function<bool(const FileChange&)> refuse_;
  std::vector<std::string> changes;
  std::vector<std::string> on_disk;  // the file at each write's report
};

TEST(FileSeam, EachChangeIsReportedAsTheSystemMadeIt) {
  struct Case {
    const char* name;
    std::function<IoStatus()> act;
    std::vector<std::string> changes;
  };
  // 71680 bytes, large enough to be passed on as one write instead of being gathered.
  const std::string big(70 * 1024, 'b');
  const Case kCases[] = {
      // Small writes are gathered and reach the system in one call.
      {"gathered writes",
       [] {
         // Three writes of two bytes stay in memory until Sync hands them over, so one write of
         // six bytes at offset 0 is expected before the sync.
         File f;
         IoStatus s = f.Open("D.BIN", OpenMode::kCreate);
         for (const char* part : {"ab", "cd", "ef"}) {
           if (s.ok()) s = f.Write(part, 2);
         }
         if (s.ok()) s = f.Sync();
         if (s.ok()) s = f.Close();
         return s;
       },
       {"create D.BIN", "write D.BIN@0:abcdef", "sync D.BIN"}},
      // A seek hands over what was gathered; the next write goes where the
      // seek put it.
      {"write, seek, write",
       [] {
         File f;
         IoStatus s = f.Open("D.BIN", OpenMode::kCreate);
         if (s.ok()) s = f.Write("abcdef", 6);
         if (s.ok()) s = f.Seek(2);
         if (s.ok()) s = f.Write("XY", 2);
         if (s.ok()) s = f.Close();
         return s;
       },
       {"create D.BIN", "write D.BIN@0:abcdef", "write D.BIN@2:XY"}},
      // An append goes where the file ends when it is written, though
      // another program wrote more since it was opened.
      {"append after another program's",
       [] {
         // The file has 5 bytes when it is opened and 10 once the other text is written, so the
         // append must land at 10. No "create" is expected, as the file was there.
         WriteFileText("LOG.TXT", "one\r\n");
         File f;
         IoStatus s = f.Open("LOG.TXT", OpenMode::kAppend);
         WriteFileText("LOG.TXT", "one\r\ntwo\r\n");
         if (s.ok()) s = f.Write("new\r\n", 5);
         if (s.ok()) s = f.Close();
         return s;
       },
       {"write LOG.TXT@10:new\r\n"}},
      {"a large write at once",
       [&big] {
         // The single "a" is still waiting when the large write comes. It has to go out first, at
         // offset 0, or the bytes would reach the file out of order; the large block follows at
         // offset 1.
         File f;
         IoStatus s = f.Open("D.BIN", OpenMode::kCreate);
         if (s.ok()) s = f.Write("a", 1);
         if (s.ok()) s = f.Write(big.data(), big.size());
         if (s.ok()) s = f.Close();
         return s;
       },
       {"create D.BIN", "write D.BIN@0:a", "write D.BIN@1:" + big}},
      {"resize, rename, delete",
       [] {
         WriteFileText("A.DAT", "0123456789");
         IoStatus s = ResizeFile("A.DAT", 4);
         if (s.ok()) s = RenameFile("A.DAT", "B.DAT");
         if (s.ok()) s = DeleteFile("B.DAT");
         return s;
       },
       {"resize A.DAT 4", std::string("rename A.DAT to B.DAT") + kThrough,
        "delete B.DAT"}},
      {"held file",
       [] {
         // A held file gathers nothing: each call is a change of its own. "held" becomes "hELd"
         // and is then cut to "hEL".
         WriteFileText("H.DAT", "held");
         HeldFile h;
         IoStatus s = h.Open("H.DAT");
         if (s.ok()) s = h.WriteAt(1, "EL");
         if (s.ok()) s = h.Resize(3);
         if (s.ok()) s = h.Sync();
         // Called even after a failed step, and it adds no change to the list.
         h.Close();
         return s;
       },
       {"write H.DAT@1:EL", "resize H.DAT 3", "sync H.DAT"}},
  };
  for (const Case& c : kCases) {
    ScopedTempDir dir;
    // Made after the directory, so it is destroyed first and the observer is gone before the
    // directory is cleared.
    Record record;
    const IoStatus status = c.act();
    EXPECT_TRUE(status.ok()) << c.name << ": " << FailureText(status);
    EXPECT_EQ(record.changes, c.changes) << c.name;
    // Each write was in the file when it was reported.
    for (std::size_t i = 0, w = 0; i < record.changes.size(); ++i) {
      // `w` counts writes only and moves on only past this test, which keeps it in step with
      // `on_disk`.
      if (record.changes[i].rfind("write ", 0) != 0) continue;
      const std::string& held = record.on_disk[w++];
      // The data starts after the first colon, as the file names used here contain none. It is
      // looked for anywhere in the file, because an append leaves older text before it.
      const std::string data =
          record.changes[i].substr(record.changes[i].find(':') + 1);
      EXPECT_NE(held.find(data), std::string::npos)
          << c.name << ": " << record.changes[i].substr(0, 40);
    }
  }
}

TEST(FileSeam, RefusedWriteReachesNeitherTheFileNorTheReport) {
  ScopedTempDir dir;
  Record record;
  // Only writes are refused: the create goes through, so an empty file is there at the end.
  record.refuse_ = [](const FileChange& c) {
    return c.kind == FileChange::Kind::kWrite;
  };
  File f;
  ASSERT_TRUE(f.Open("D.BIN", OpenMode::kCreate).ok());
  // Gathered, so not yet asked.
  ASSERT_TRUE(f.Write("abc", 3).ok());
  // The flush is the first moment the gathered bytes are offered, so the refusal appears here and
  // not at Write.
  const IoStatus flushed = f.Flush();
  EXPECT_EQ(flushed.number, dos_error::kAccessDenied);
  // What was refused is dropped, not offered again.
  EXPECT_TRUE(f.Sync().ok());
  EXPECT_TRUE(f.Close().ok());
  EXPECT_EQ(ReadFileText("D.BIN"), "");
  // The sync is reported though no byte was written, and the refused write leaves no entry.
  EXPECT_EQ(record.changes,
            (std::vector<std::string>{"create D.BIN", "sync D.BIN"}));
}

TEST(TempFolders, EachIsNewAndNamedAfresh) {
  std::string first;
  std::string second;
  Record record;
  // Both calls use the same prefix, so only what is added after it can tell the two folders apart.
  ASSERT_TRUE(MakePrivateTempFolder("vexored-test-", &first).ok());
  ASSERT_TRUE(MakePrivateTempFolder("vexored-test-", &second).ok());
  EXPECT_NE(first, second);
  // Each made as any folder is, through the seam.
  EXPECT_EQ(record.changes,
            (std::vector<std::string>{
                "mkdir " + fs::path(first).filename().string(),
                "mkdir " + fs::path(second).filename().string()}));
  for (const std::string& folder : {first, second}) {
    EXPECT_TRUE(fs::is_directory(folder)) << folder;
    EXPECT_TRUE(fs::is_empty(folder)) << folder;
    // The temporary folder as a parent (whether or not it ends in a
    // separator as the system gives it).
    EXPECT_EQ(fs::path(folder).parent_path(),
              (fs::temp_directory_path() / "x").parent_path());
    // rfind with position 0 can match only at the start, so this checks that the name begins with
    // the prefix.
    EXPECT_EQ(fs::path(folder).filename().string().rfind("vexored-test-", 0),
              0u)
        << folder;
    // The folders belong to the caller, who has to remove them.
    fs::remove_all(folder);
  }
}

}  // namespace
