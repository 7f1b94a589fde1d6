// What a commit record may name: the game's files in any case of their
// last component, its folders exactly as the game names them, and the
// commit's own names; nothing else.
#include "platform/commit_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/commit_files.h"

namespace {

// Both tests pass this list as `game_files`. It leaves out kUndoFolderName and kCommitListName, so
// their rows below can pass only through CommitNames(). kReleasedUndoFolderName is listed, so its
// row holds whatever that table says.
const std::vector<std::string> kGameFiles = {
    "HVSTW.CFG", "HVSTW.CFG.$$$", "Logs/HVSTW.LOG", "Logs/HVSTW.LOG.$$$",
    kReleasedUndoFolderName};

// Each name is split at its last separator: "Logs/hvstw.log" gives "Logs/", compared exactly, and
// "hvstw.log", compared in any case. "C:HVSTW.CFG" has no separator, so all of it is compared with
// "HVSTW.CFG" and the drive makes it differ. "Logs/" is all folder part, 5 characters of 5, and
// fails before any comparison.
TEST(CommitNames, OnlyTheGamesFilesAndTheCommitsOwnAreNamesOfTheGame) {
  const struct {
    const char* name;
    bool of_the_game;
  } cases[] = {
      {"HVSTW.CFG", true},
      {"hvstw.cfg.$$$", true},  // as the disk spells it
      {"Logs/hvstw.log", true},
      {kUndoFolderName, true},
      {"vexored.cmt", true},
      {kCommitListName, true},
      {kReleasedUndoFolderName, true},
      {"", false},
      {"/etc/passwd", false},
      {"../HVSTW.CFG", false},
      {"./HVSTW.CFG", false},
      {"LOGS/HVSTW.LOG", false},  // the folder as the game names it
      {"HVSTW.LOG", false},       // the log, but not in the log folder
      {"Logs/HVSTW.CFG", false},
      {"Logs/../HVSTW.CFG", false},
      {"Logs\\HVSTW.LOG", false},
      {"C:HVSTW.CFG", false},
      {"C:\\GAME\\HVSTW.CFG", false},
      {"Logs/", false},
      {"VEXORED.LCK", false},
      {"HVSTW.CFG ", false},
  };
  for (const auto& c : cases) {
    // The quotes make an empty name or a trailing space visible when a row fails.
    EXPECT_EQ(IsNameOfTheGame(c.name, kGameFiles), c.of_the_game)
        << "\"" << c.name << "\"";
  }
}

// CheckRecordNames reports the first fault it meets, looking at the note, then a step's target,
// name and kept name. A refused row therefore holds one bad name and keeps the others valid, or
// empty where the kind allows it.
TEST(CommitNames, RecordWithOneNameOutsideIsRefusedNamingIt) {
  using Kind = CommitStep::Kind;
  // The file states, offset and data keep their defaults, since the check of names reads none of
  // them.
  auto step = [](Kind kind, const char* name, const char* target,
                 const char* kept) {
    CommitStep s;
    s.kind = kind;
    s.name = name;
    s.target = target;
    s.kept = kept;
    return s;
  };
  const struct {
    const char* name;
    CommitStep step;
    const char* note;
    // An empty string can't stand for "no refusal" here: the row without a target is refused, and
    // its message shows "".
    const char* shown;  // the name the refusal shows; null: no refusal
  } cases[] = {
      {"a whole night",
       step(Kind::kReplace, "HVSTW.CFG.$$$", "hvstw.cfg", "HVSTW.CFG.2"),
       "Logs/HVSTW.LOG", nullptr},
      {"an append, and no note", step(Kind::kAppend, "", "Logs/HVSTW.LOG", ""),
       "", nullptr},
      {"a folder of the first version",
       step(Kind::kInstallFolder, kReleasedUndoFolderName, kUndoFolderName, ""),
       "", nullptr},
      {"a temporary name outside",
       step(Kind::kReplace, "/tmp/x", "HVSTW.CFG", ""), "", "/tmp/x"},
      {"a target outside", step(Kind::kDelete, "", "../HVSTW.CFG", ""), "",
       "../HVSTW.CFG"},
      {"no target", step(Kind::kMove, "HVSTW.CFG.$$$", "", ""), "", ""},
      {"a folder removed outside", step(Kind::kRemoveFolder, "/", "", ""), "",
       "/"},
      {"a kept name with a folder",
       step(Kind::kReplace, "HVSTW.CFG.$$$", "HVSTW.CFG", "../../etc/passwd"),
       "", "../../etc/passwd"},
      {"a kept name that is the folder above",
       step(Kind::kDelete, "", "HVSTW.CFG", ".."), "", ".."},
      {"a kept name on a drive", step(Kind::kDelete, "", "HVSTW.CFG", "C:X"),
       "", "C:X"},
      {"the note outside", step(Kind::kAppend, "", "Logs/HVSTW.LOG", ""),
       "/etc/motd", "/etc/motd"},
      {"control characters in a name",
       step(Kind::kDelete, "", "/tmp/\r\nVEXORED: done", ""), "",
       "/tmp/??VEXORED: done"},
  };
  for (const auto& c : cases) {
    CommitRecord record;
    record.note = c.note;
    record.steps = {c.step};
    const IoStatus status = CheckRecordNames(record, kGameFiles, "LIST");
    if (c.shown == nullptr) {
      EXPECT_TRUE(status.ok()) << c.name << ": " << FailureText(status);
      continue;
    }
    EXPECT_EQ(status.number, dos_error::kInvalidNumber) << c.name;
    // A damaged record fails with 106 too, so the detail must tell the two apart.
    EXPECT_TRUE(NamesOutsideTheGame(status)) << c.name;
    EXPECT_EQ(FailureText(status), "cannot use LIST, which names \"" +
                                       std::string(c.shown) + "\" (" +
                                       kOutsideTheGameText +
                                       "): DOS error 106, invalid number")
        << c.name;
  }
}

}  // namespace
