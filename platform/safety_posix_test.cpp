// What keeps VEXORED's writes inside the game's folders on POSIX systems:
// no file is written through a symbolic link, and root works in no folder
// that another user may write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/files.h"
#include "platform/lock.h"
#include "support/test_util.h"

namespace fs = std::filesystem;

namespace {

TEST(LinksPosix, NoFileIsWrittenThroughALink) {
  const struct {
    const char* name;
    std::function<IoStatus(const std::string& link)> act;
    bool refused_as_link;  // error 5 with the link's words
  } cases[] = {
      {"open for reading and writing",
       [](const std::string& link) {
         File file;
         return file.Open(link, OpenMode::kReadWrite);
       },
       true},
      {"open for appending",
       [](const std::string& link) {
         File file;
         return file.Open(link, OpenMode::kAppend);
       },
       true},
      {"open as a new file",
       [](const std::string& link) {
         File file;
         return file.Open(link, OpenMode::kCreate);
       },
       true},
      {"the check of a file to replace",
       [](const std::string& link) { return CheckReplaceable(link); }, true},
      {"the refusal of a link, whatever the case of its name",
       [](const std::string& link) {
         std::string lower = link;
         for (char& c : lower) c = char(std::tolower(c));
         return RefuseSymbolicLink(lower, "use");
       },
       true},
      {"the check of a folder to remove",
       [](const std::string& link) { return CheckRemovable(link); }, true},
      {"the lock",
       [](const std::string& link) {
         RunLock lock;
         return lock.Acquire(link);
       },
       false},
  };
  for (const auto& c : cases) {
    // A link to a file there, and one to a file that is not: the second
    // would make the file wherever it points.
    for (const bool target_there : {true, false}) {
      SCOPED_TRACE(std::string(c.name) +
                   (target_there ? ", to a file" : ", to no file"));
      ScopedTempDir dir;
      if (target_there) WriteFileText("OUTSIDE.TXT", "not the game's\r\n");
      fs::create_symlink("OUTSIDE.TXT", "HVSTW.LOG");
      const IoStatus status = c.act("HVSTW.LOG");
      EXPECT_FALSE(status.ok());
      if (c.refused_as_link) {
        EXPECT_EQ(status.number, dos_error::kAccessDenied);
        EXPECT_EQ(status.detail, kSymbolicLinkText);
        EXPECT_NE(FailureText(status).find("HVSTW.LOG"), std::string::npos)
            << FailureText(status);
      }
      if (target_there) {
        EXPECT_EQ(ReadFileText("OUTSIDE.TXT"), "not the game's\r\n");
      } else {
        EXPECT_FALSE(fs::exists("OUTSIDE.TXT"));
      }
    }
  }
}

TEST(LinksPosix, ReadingAndFoldersFollowLinks) {
  ScopedTempDir dir;
  WriteFileText("SHARED.CFG", "the sysop's own\r\n");
  fs::create_symlink("SHARED.CFG", "KELVEXOR.CFG");
  // Reading follows a link: a configuration may be one.
  File file;
  EXPECT_TRUE(file.Open("KELVEXOR.CFG", OpenMode::kRead).ok());
  IgnoreError(file.Close());
  EXPECT_TRUE(IsSymbolicLink("KELVEXOR.CFG"));
  EXPECT_FALSE(IsSymbolicLink("SHARED.CFG"));
  EXPECT_FALSE(IsSymbolicLink("MISSING.CFG"));
  // A link in the folder part leads to a folder, and is followed: only the
  // file's own entry is looked at.
  fs::create_directory("real-logs");
  fs::create_directory_symlink("real-logs", "LOGS");
  EXPECT_TRUE(file.Open("LOGS/HVSTW.LOG", OpenMode::kAppend).ok());
  IgnoreError(file.Close());
  EXPECT_TRUE(fs::exists("real-logs/HVSTW.LOG"));
  EXPECT_TRUE(CheckReplaceable("LOGS/HVSTW.LOG").ok());
}

TEST(RootPosix, FolderThatAnotherUserMayWriteIsRefused) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root: only root refuses such folders";
  }
  constexpr uid_t kNobody = 65534;
  const struct {
    const char* name;
    mode_t mode;
    uid_t owner;
    bool refused;
  } cases[] = {
      {"root's own", 0755, 0, false},
      {"root's own, private", 0700, 0, false},
      {"root's, its group may write", 0775, 0, true},
      {"root's, every user may write", 0757, 0, true},
      {"root's, every user may write, sticky", 01777, 0, true},
      {"another user's", 0755, kNobody, true},
      {"another user's, private", 0700, kNobody, true},
  };
  for (const auto& c : cases) {
    ScopedTempDir dir;
    fs::create_directory("LOGS");
    ASSERT_EQ(::chmod("LOGS", c.mode), 0) << c.name;
    ASSERT_EQ(::chown("LOGS", c.owner, 0), 0) << c.name;
    fs::create_directory_symlink("LOGS", "LINKED");
    for (const char* folder : {"LOGS/", "LINKED"}) {
      const IoStatus status = CheckFolderSafeForRoot(folder, "the logs");
      if (!c.refused) {
        EXPECT_TRUE(status.ok())
            << c.name << ", " << folder << ": " << FailureText(status);
        continue;
      }
      EXPECT_EQ(status.number, dos_error::kInvalidAccess)
          << c.name << ", " << folder;
      EXPECT_EQ(
          FailureText(status).rfind("cannot work as root in the logs (", 0), 0u)
          << FailureText(status);
    }
    // The current folder, as the game's.
    fs::current_path("LOGS");
    EXPECT_EQ(CheckFolderSafeForRoot("", "here").ok(), !c.refused) << c.name;
  }
  ScopedTempDir dir;
  EXPECT_TRUE(CheckFolderSafeForRoot("MISSING/", "missing").ok());
}

}  // namespace
