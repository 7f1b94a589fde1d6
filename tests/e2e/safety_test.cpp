// vexored changes nothing outside the game's folders, run as a sysop runs
// it: a file of the night that is a symbolic link is refused before any
// change, and what it points to stays as it was; run by root, it works in
// no folder that another user may write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "game_run.h"
#include "platform/commit.h"
#include "platform/commit_files.h"

namespace e2e {
namespace {

// Under wine a link of the host is a plain file to the Windows programs.
#define SKIP_UNDER_WINE()                                               \
  if (kUnderWine) {                                                     \
    GTEST_SKIP() << "symbolic links of the host are followed by wine, " \
                    "unseen by the Windows programs";                   \
  }

// The files under `folder`, by their paths there, with their bytes.
Tree FilesUnder(const fs::path& folder) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    tree[entry.path().lexically_relative(folder).generic_string()] =
        entry.is_directory() ? std::vector<std::uint8_t>{}
                             : ReadFileBytes(entry.path());
  }
  return tree;
}

TEST(Safety, FileOfTheNightThatIsALinkIsRefused) {
  SKIP_UNDER_WINE();
  const struct {
    const char* name;
    const char* link;     // in the game folder
    bool folder;          // the link stands for a folder
    const char* refusal;  // the start of the line's failure text
  } cases[] = {
      {"the sysop log", "LOGS/HVSTW.LOG", false, "cannot use LOGS/HVSTW.LOG"},
      {"the user log", "LOGS/HVSTWUSR.LOG", false,
       "cannot use LOGS/HVSTWUSR.LOG"},
      {"the history", "LOGS/VEXORED.LOG", false, "cannot use LOGS/VEXORED.LOG"},
      {"the settings", "HVSTW.CFG", false, "cannot use HVSTW.CFG"},
      {"the worm hole's state", "KELVEXOR.DAT", false,
       "cannot use KELVEXOR.DAT"},
      {"a work file", "SECTTEMP.D8A", false, "cannot use SECTTEMP.D8A"},
      {"the undo set", kUndoFolderName, true, "cannot remove VEXUNDO"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameDir game;
    ASSERT_EQ(game.RunVexored().status, 0);
    // The link points at a copy beside the game (another user's file, say),
    // which must stay as it is.
    const fs::path outside = game.path().parent_path() / "outside";
    fs::create_directory(outside);
    const fs::path target = outside / "target";
    fs::copy(game / c.link, target, fs::copy_options::recursive);
    fs::remove_all(game / c.link);
    if (c.folder) {
      fs::create_directory_symlink(target, game / c.link);
    } else {
      fs::create_symlink(target, game / c.link);
    }
    const Tree outside_before = FilesUnder(outside);
    // What the run itself writes of its stop: VEXOR.ERR, and the history's
    // entry (which, when the history is the link, is not written at all).
    auto game_files = [&game] {
      Tree tree = TreeOf(game);
      tree.erase("VEXOR.ERR");
      tree.erase("LOGS/VEXORED.LOG");
      return tree;
    };
    const Tree game_before = game_files();
    const std::string refusal = std::string(c.refusal) + " (" +
                                kSymbolicLinkText +
                                "): DOS error 5, access denied";

    const ProgramRun night = game.RunVexored();
    EXPECT_EQ(night.status, 5) << night.output;
    EXPECT_TRUE(HasLine(night.output, "VEXORED: " + refusal)) << night.output;
    EXPECT_NE(game.ErrorLog().find(refusal), std::string::npos)
        << game.Text("VEXOR.ERR");
    EXPECT_EQ(FilesUnder(outside), outside_before);
    EXPECT_EQ(Differences(game_before, game_files()),
              std::vector<std::string>{});

    const ProgramRun check = game.RunVexored(" --check");
    EXPECT_EQ(check.status, 2) << check.output;
    EXPECT_NE(check.output.find("ERROR: " + refusal), std::string::npos)
        << check.output;
    EXPECT_EQ(FilesUnder(outside), outside_before);
  }
}

TEST(Safety, RootRefusesAFolderThatOthersMayWrite) {
  SKIP_UNDER_WINE();
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root: only a start by root refuses such folders";
  }
  const struct {
    const char* name;
    const char* folder;  // in the game's folder, "" for the game's own
    mode_t mode;
    uid_t owner;
    const char* why;  // words of the refusal
  } cases[] = {
      {"a game folder every user may write", "", 0777, 0,
       "other users may write in it"},
      {"a game folder every user may write, sticky", "", 01777, 0,
       "other users may write in it"},
      {"a game folder of another user", "", 0755, 65534,
       "another user owns it"},
      {"a log folder its group may write", "LOGS", 0775, 0,
       "other users may write in it"},
      {"a log folder of another user", "LOGS", 0700, 65534,
       "another user owns it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameDir game;
    ASSERT_EQ(game.RunVexored().status, 0);
    // A commit that a stop left: --version would finish it.
    CommitRecord record;
    record.end = CommitRecord::End::kNoUndoSet;
    fs::create_directory(game / kCommitFolderName);
    WriteFileText(game / kCommitFolderName / kCommitListName, record.Encode());
    fs::remove(game / "VEXORED.LCK");
    fs::remove(game / "VEXOR.ERR");
    const fs::path folder = game / c.folder;
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    ASSERT_EQ(::chown(folder.c_str(), c.owner, 0), 0);
    const Tree before = TreeOf(game);
    const std::string shown = c.folder[0] == '\0' ? game.path().string()
                                                  : c.folder + std::string("/");
    const std::string refusal =
        "cannot work as root in " + shown + " (" + c.why;

    for (const char* args : {"", " --undo", " --discard", " --version"}) {
      SCOPED_TRACE(args);
      const ProgramRun run = game.RunVexored(args);
      EXPECT_EQ(run.status, args == std::string(" --version") ? 0 : 12)
          << run.output;
      EXPECT_NE(run.output.find("VEXORED: " + refusal), std::string::npos)
          << run.output;
      EXPECT_NE(run.output.find("DOS error 12, invalid access"),
                std::string::npos)
          << run.output;
      // Not even the lock or VEXOR.ERR: nothing is made there.
      EXPECT_EQ(Differences(before, TreeOf(game)), std::vector<std::string>{});
    }
    const ProgramRun check = game.RunVexored(" --check");
    EXPECT_EQ(check.status, 2) << check.output;
    EXPECT_NE(check.output.find("ERROR: " + refusal), std::string::npos)
        << check.output;
    EXPECT_FALSE(game.Exists("VEXORED.LCK"));

    // Made safe, the start finishes the commit as it would have.
    ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    const ProgramRun safe = game.RunVexored(" --version");
    EXPECT_EQ(safe.status, 0) << safe.output;
    EXPECT_FALSE(game.Exists(kCommitFolderName)) << safe.output;
  }
}

TEST(Safety, CheckTriesTheDumpToolInAFolderNoOneCouldKnow) {
  SKIP_UNDER_WINE();
  GameDir game;
  const fs::path temp = game.path().parent_path() / "tmp";
  fs::create_directory(temp);
  // The dump tool, wrapped: it notes where it runs and how that folder is
  // made, then lists the ports as itself.
  const fs::path notes = game.path().parent_path() / "notes";
  const fs::path tool = game / kDumpToolName;
  fs::rename(tool, game / "real-tool");
  const std::string note =
      "{ pwd; stat -c '%a %u' .; } >> '" + notes.string() + "'\n";
  const std::string run = "exec '" + (game / "real-tool").string() + "'\n";
  WriteFileText(tool, "#!/bin/sh\n" + note + run);
  fs::permissions(tool, fs::perms::owner_all);
  const char* saved = std::getenv("TMPDIR");
  const std::string saved_temp = saved != nullptr ? saved : "";
  ::setenv("TMPDIR", temp.c_str(), 1);
  const ProgramRun first = game.RunVexored(" --check");
  const ProgramRun second = game.RunVexored(" --check");
  if (saved != nullptr) {
    ::setenv("TMPDIR", saved_temp.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  for (const ProgramRun* run : {&first, &second}) {
    EXPECT_EQ(run->status, 0) << run->output;
    EXPECT_NE(
        run->output.find(std::string(kDumpToolName) + ": found; it lists "),
        std::string::npos)
        << run->output;
  }
  const std::vector<std::string> lines = Lines(ReadFileText(notes));
  ASSERT_EQ(lines.size(), 4u) << ReadFileText(notes);
  const std::string prefix = (temp / "vexored-check-").string();
  for (std::size_t i = 0; i < lines.size(); i += 2) {
    EXPECT_EQ(lines[i].rfind(prefix, 0), 0u) << lines[i];
    EXPECT_EQ(lines[i].size(), prefix.size() + 6) << lines[i];
    // This user's alone.
    EXPECT_EQ(lines[i + 1], "700 " + std::to_string(::geteuid()));
  }
  EXPECT_NE(lines[0], lines[2]) << "a name another user could know";
  // Removed after the check.
  EXPECT_TRUE(fs::is_empty(temp));
}

}  // namespace
}  // namespace e2e
