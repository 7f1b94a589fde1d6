// vexored --preview: the night run in memory on the game as it is, its
// block of the history and its bulletin shown on the console, and the game
// folder and the log folder left byte for byte as they were, with no file
// made there while it ran but the lock, which goes with it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "game_run.h"

namespace e2e {
namespace {

constexpr int kSectors = 300;
constexpr const char* kHistoryHeading =
    "VEXORED PREVIEW: the night would add to LOGS/VEXORED.LOG:";
constexpr const char* kBulletinHeading =
    "VEXORED PREVIEW: the night would add to LOGS/HVSTWUSR.LOG (the "
    "bulletin, as the players get it):";
constexpr const char* kLastLine =
    "VEXORED PREVIEW: nothing was changed. Tonight's night draws anew and "
    "will differ from this preview.";

DemoGameOptions SmallGame() {
  DemoGameOptions options;
  options.sectors = kSectors;
  return options;
}

// The lines of `output` after the line `from` and before the line `to`;
// empty when either is missing.
std::vector<std::string> LinesBetween(const std::string& output,
                                      const std::string& from,
                                      const std::string& to) {
  std::vector<std::string> between;
  bool in = false;
  for (const std::string& line : Lines(output)) {
    if (line == to && in) return between;
    if (in) between.push_back(line);
    in = in || line == from;
  }
  return {};
}

bool HasLineStarting(const std::vector<std::string>& lines,
                     const std::string& start) {
  for (const std::string& line : lines) {
    if (line.rfind(start, 0) == 0) return true;
  }
  return false;
}

struct ShowCase {
  const char* name;
  const char* option;
  bool after_a_night;  // the logs, the undo set and the lock are there
};

// The block holds what every event of the demo configuration did, starting
// from the game's own values; the bulletin is the template filled in, line
// for line; and nothing of the game changed.
TEST(Preview, ShowsTheHistoryBlockAndTheBulletinAndChangesNothing) {
  const ShowCase cases[] = {
      {"a fresh game", " --preview", false},
      {"a game after a night", " --preview", true},
      {"the DOS spelling", " /PREVIEW", true},
      {"the DOS spelling in small letters", " /preview", false},
  };
  for (const ShowCase& c : cases) {
    SCOPED_TRACE(c.name);
    GameDir game(SmallGame());
    if (c.after_a_night) {
      ASSERT_EQ(game.RunVexored().status, 0);
    }
    const Tree before = TreeOf(game);
    const int turns = I16(game.Bytes("HVSTW.CFG"), 14);

    const ProgramRun run = game.RunVexored(c.option);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(HasLine(run.output, kLastLine)) << run.output;
    // It makes no log: on a fresh game it says that the night will.
    EXPECT_FALSE(HasLine(run.output, "CREATED : LOGS/HVSTW.LOG")) << run.output;
    EXPECT_EQ(HasLine(run.output, "TO BE CREATED : LOGS/HVSTW.LOG"),
              !c.after_a_night)
        << run.output;

    const std::vector<std::string> block =
        LinesBetween(run.output, kHistoryHeading, kBulletinHeading);
    ASSERT_FALSE(block.empty()) << run.output;
    EXPECT_NE(block[0].find("  night committed, exit 0"), std::string::npos)
        << block[0];
    for (const char* entry :
         {"  worm hole: ", "  alien garrisons: ", "  space lanes: ",
          "  special port 1: moved from sector "}) {
      EXPECT_TRUE(HasLineStarting(block, entry)) << entry << "\n" << run.output;
    }
    // A setting drawn as it was has no line; the draws mix the clock, so
    // which settings have one differs from run to run. Those that have one
    // go from the game's own value, and eight draws leave some line.
    bool setting_line = false;
    for (const std::string& line : block) {
      if (line.find(" -> ") != std::string::npos) setting_line = true;
      if (line.rfind("  turns: ", 0) == 0) {
        EXPECT_EQ(line.rfind("  turns: " + std::to_string(turns) + " -> ", 0),
                  0u)
            << run.output;
      }
    }
    EXPECT_TRUE(setting_line) << run.output;

    const std::vector<std::string> bulletin =
        LinesBetween(run.output, kBulletinHeading, kLastLine);
    std::vector<std::string> expected =
        SplitDosLines(game.Text("KELVEXOR.IBM"));
    // A user log that is not there yet begins with the line it is made with.
    if (!c.after_a_night) {
      expected.insert(expected.begin(),
                      "Message for Vexored: Space trading rules! :)");
    }
    ASSERT_EQ(bulletin.size(), expected.size()) << run.output;
    // The lines that the night copies as they are (1, 2 and 13 on).
    const std::size_t first = c.after_a_night ? 0 : 1;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const std::size_t line = i + 1 - first;
      if (line >= 3 && line <= 12) continue;
      EXPECT_EQ(bulletin[i], expected[i]) << "bulletin line " << i + 1;
    }

    EXPECT_EQ(Differences(before, TreeOf(game)), std::vector<std::string>{});
    EXPECT_FALSE(game.Exists("VEXORED.CMT"));
  }
}

// Sampled from the start of the preview to its end, the game folder and the
// log folder hold the game's files and the lock only. The dump tool takes
// three seconds, so the samples fall in the night's steps too.
TEST(Preview, MakesNoFileButTheLockWhileItRuns) {
  DemoGameOptions options = SmallGame();
  // The slow stand-in makes no list: no port may move.
  std::string err;
  ASSERT_TRUE(ParseDemoEvents("wormhole,advance,lanes,turns,colonists",
                              &options.events, &err))
      << err;
  GameDir game(options);
  fs::copy_file(TEST_PROGRAM_BIN, game / kDumpToolName,
                fs::copy_options::overwrite_existing);
  const Tree before = TreeOf(game);

  BackgroundChild preview(
      BackgroundIn(game.path(), VEXORED_BIN, "--preview", -1, "preview.out"));
  int samples = 0;
  bool locked = false;
  // Until its last line, or a minute at most.
  while (!preview.WaitForOutput("VEXORED PREVIEW: nothing was changed", 0.02) &&
         samples < 3000) {
    Tree now = TreeOf(game);
    if (now.erase("VEXORED.LCK") == 1) locked = true;
    EXPECT_EQ(Differences(before, now), std::vector<std::string>{})
        << "sample " << samples;
    ++samples;
  }
  const int status = preview.Wait(30);
  EXPECT_EQ(status, 0) << preview.Output();
  EXPECT_TRUE(locked) << "no sample saw the lock";
  EXPECT_NE(preview.Output().find(kHistoryHeading), std::string::npos)
      << preview.Output();
  EXPECT_EQ(Differences(before, TreeOf(game)), std::vector<std::string>{});
}

// A game being played holds its files open: a night stops for that, the
// preview reads on (on Windows also past a holder that denies writing).
TEST(Preview, RunsWhileTheGameHoldsItsFiles) {
  struct Held {
    const char* file;
    bool deny_write;
  };
  const Held cases[] = {{"HVSTWSEC.D8A", false},
                        {"HVSTW.CFG", kUnderWine},
                        {"LOGS/HVSTWUSR.LOG", kUnderWine}};
  for (const Held& c : cases) {
    SCOPED_TRACE(c.file);
    GameDir game(SmallGame());
    ASSERT_EQ(game.RunVexored().status, 0);
    int release[2];
    ASSERT_EQ(pipe2(release, O_CLOEXEC), 0);
    BackgroundChild holder(BackgroundIn(
        game.path(), TEST_PROGRAM_BIN,
        std::string("hold ") + c.file + (c.deny_write ? " deny-write" : ""),
        release[0], "holder.out"));
    close(release[0]);
    ASSERT_TRUE(holder.WaitForOutput(std::string("holding ") + c.file, 30))
        << holder.Output();
    const Tree before = TreeOf(game);

    const ProgramRun run = game.RunVexored(" --preview");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(HasLine(run.output, kLastLine)) << run.output;
    EXPECT_EQ(Differences(before, TreeOf(game)), std::vector<std::string>{});
    // Where the system can tell, the night does stop for the holder.
    const ProgramRun night = game.RunVexored();
    EXPECT_TRUE(night.status == 32 || night.status == 0) << night.output;
    close(release[1]);
    EXPECT_EQ(holder.Wait(30), 0) << holder.Output();
  }
}

struct StopCase {
  const char* name;
  std::function<void(const GameDir&)> setup;
  int status;
  std::string line;  // a line of the output holds it
};

// Where the preview cannot run, it says why in one line with the night's
// status, and still writes nothing: no VEXOR.ERR, no line in a log.
TEST(Preview, StopsWithTheNightsStatusAndWritesNothing) {
  const StopCase cases[] = {
      {"an unfinished commit",
       [](const GameDir& g) {
         fs::create_directory(g / "VEXORED.CMT");
         WriteFileText(g / "VEXORED.CMT/COMMIT.LST", "half a record");
       },
       23,
       "VEXORED: cannot preview the night after the unfinished commit "
       "VEXORED.CMT (the next night finishes it or takes it back first; "
       "VEXORED --check tells which): DOS error 23"},
      {"no sector file",
       [](const GameDir& g) { fs::remove(g / "HVSTWSEC.D8A"); }, 0,
       "DID NOT FIND :HVSTWSEC.D8A"},
      {"a settings file cut short",
       [](const GameDir& g) {
         std::vector<std::uint8_t> bytes = g.Bytes("HVSTW.CFG");
         bytes.resize(100);
         WriteFileBytes(g / "HVSTW.CFG", bytes);
       },
       100, "HVSTW.CFG"},
      {"a dump tool that cannot start",
       [](const GameDir& g) {
         WriteFileText(g / kDumpToolName, "not a program");
         if (!kUnderWine) {
           fs::permissions(g / kDumpToolName, fs::perms::owner_exec,
                           fs::perm_options::add);
         }
       },
       // Windows knows a file that is no program before it starts it: an
       // orderly stop, as a night's.
       kUnderWine ? 0 : 11,
       kUnderWine ? "is there, but not a program this system can start"
                  : "cannot run the dump tool"},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    GameDir game(SmallGame());
    ASSERT_EQ(game.RunVexored().status, 0);
    fs::remove(game / "VEXOR.ERR");
    c.setup(game);
    const Tree before = TreeOf(game);

    const ProgramRun run = game.RunVexored(" --preview");
    EXPECT_EQ(run.status, c.status) << run.output;
    bool found = false;
    for (const std::string& line : Lines(run.output)) {
      found = found || line.find(c.line) != std::string::npos;
    }
    EXPECT_TRUE(found) << "no line holds \"" << c.line << "\":\n" << run.output;
    EXPECT_EQ(run.output.find(kHistoryHeading), std::string::npos);
    ExpectFitsTheScreen(run);
    EXPECT_EQ(Differences(before, TreeOf(game)), std::vector<std::string>{});
  }
}

// With another option, or with --force, the preview is refused before
// anything is done: not even the lock is made.
TEST(Preview, IsRefusedWithAnotherOption) {
  GameDir game(SmallGame());
  const Tree before = TreeOf(game);
  for (const char* args : {" --preview --check", " /UNDO /PREVIEW",
                           " --preview --force", " --preview --discard"}) {
    SCOPED_TRACE(args);
    const ProgramRun run = game.RunVexored(args);
    EXPECT_EQ(run.status, 87) << run.output;
    EXPECT_NE(run.output.find("nothing was done"), std::string::npos)
        << run.output;
    EXPECT_EQ(Differences(before, TreeOf(game)), std::vector<std::string>{});
  }
}

// The preview is in the usage, with its DOS spelling.
TEST(Preview, IsInTheHelp) {
  GameDir game(SmallGame());
  const ProgramRun run = game.RunVexored(" --help");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("VEXORED --preview"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("/PREVIEW"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace e2e
