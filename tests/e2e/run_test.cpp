// vexored run from start to end in a demo game: the console, the logs, the
// orderly stops and the exit status of a failed file operation.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "game_run.h"
#include "platform/commit_files.h"
#include "run/night_files.h"

#if __has_include(<unistd.h>)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace e2e {
namespace {

// Runs the built vexored in demo games and checks it from outside, by its console text, exit
// status, log files and the bytes of the game's files. A typical test builds a GameDir, alters it,
// takes a Snapshot, runs the program, and hands the snapshot to ExpectUnchanged where the game
// must stay as it was. The snapshot has to come after the alterations and before the run, or the
// test's own edits would count as changes. Two parameterized suites, OrderlyStop and LogDirectory,
// feed tables of cases through one test body each. Tests share no game, so they can run in any
// order.
std::map<std::string, std::vector<std::uint8_t>> Snapshot(const GameDir& game) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const std::string& name : UndoFileNames()) {
    // A file that is not there gets no entry, so a case that removed one compares only those that
    // remain.
    if (game.Exists(name)) files[name] = game.Bytes(name);
  }
  return files;
}

void ExpectUnchanged(
    const GameDir& game,
    const std::map<std::string, std::vector<std::uint8_t>>& before) {
  for (const auto& [name, bytes] : before) {
    // Comparing inside EXPECT_TRUE keeps a failure down to the file's name instead of a dump of
    // its bytes, and the loop goes on to report each changed file.
    EXPECT_TRUE(game.Bytes(name) == bytes) << name << " changed";
  }
}

// The console lines of the event headings, " >>" and the event's name
// followed by what the event wrote, in the order the console shows them.
std::vector<std::string> HeadingLines(const std::string& output) {
  std::vector<std::string> headings;
  for (const std::string& line : Lines(output)) {
    // rfind with position 0 can match only at the start of the line, so this is a starts-with
    // test; " >> " further along a line does not count.
    if (line.rfind(" >> ", 0) == 0) headings.push_back(line);
  }
  return headings;
}

// True when the heading lines name exactly `names`, in this order.
testing::AssertionResult HeadingsAre(const std::string& output,
                                     const std::vector<std::string>& names) {
  const auto lines = HeadingLines(output);
  // The counts are compared first: an extra or absent heading fails at once, and lines[i] below
  // stays in range.
  bool same = lines.size() == names.size();
  for (std::size_t i = 0; same && i < names.size(); ++i) {
    // Each name brings its own leading blank: " >>" and " Space Lanes Change" give " >> Space
    // Lanes Change". Only the start is compared, because the event may write more on the same
    // line.
    same = lines[i].rfind(" >>" + names[i], 0) == 0;
  }
  if (same) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "console:\n" << output;
}

// Without an argument every event is off, for tests that need a predictable night; callers pass
// DemoEvents() to get the demo's default switches instead.
DemoGameOptions SmallGame(const DemoEvents& events = DemoEvents::AllOff()) {
  DemoGameOptions options;
  options.sectors = 200;
  options.events = events;
  return options;
}

TEST(Run, CompleteRunWithEverySwitchOff) {
  GameDir game(SmallGame());
  const auto before = Snapshot(game);
  const ProgramRun run = game.RunVexored();
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(HeadingsAre(run.output,
                          {" Alien Race Advances", " System Level Changes"}));
  for (const char* found :
       {"FOUND : HVSTW.CFG", "FOUND : KELVEXOR.IBM", "FOUND : HVSTWSEC.D8A"}) {
    EXPECT_TRUE(HasLine(run.output, found)) << found << "\n" << run.output;
  }
  EXPECT_NE(run.output.find("VEXORED - Space Trading Enhancement Utility"),
            std::string::npos);
  ASSERT_TRUE(game.Exists("VEXOR.ERR"));
  EXPECT_EQ(game.ErrorLog(), "");
  // With nothing switched on, the game's files come out as they went in
  // (HVSTW.CFG is written back with the same bytes).
  ExpectUnchanged(game, before);
}

TEST(Run, HeadingsFollowTheSwitches) {
  E2E_REQUIRE(ConfigReaderBuilt(), "the configuration reader");
  struct Case {
    const char* events;
    std::vector<std::string> headings;
  };
  // The cases also fix the order: the worm hole comes before the alien advances, and the space
  // lanes fall between those and the level changes.
  const Case kCases[] = {
      {"none", {" Alien Race Advances", " System Level Changes"}},
      {"wormhole",
       {" Wandering Worm Hole", " Alien Race Advances",
        " System Level Changes"}},
      {"lanes",
       {" Alien Race Advances", " Space Lanes Change",
        " System Level Changes"}},
      {"all",
       {" Wandering Worm Hole", " Alien Race Advances", " Space Lanes Change",
        " System Level Changes"}},
  };
  for (const auto& c : kCases) {
    DemoEvents events;
    std::string err;
    ASSERT_TRUE(ParseDemoEvents(c.events, &events, &err)) << err;
    // A fresh game for each case keeps one night's changes out of the next case.
    GameDir game(SmallGame(events));
    const ProgramRun run = game.RunVexored();
    EXPECT_EQ(run.status, 0) << c.events << "\n" << run.output;
    EXPECT_TRUE(HeadingsAre(run.output, c.headings)) << c.events;
  }
}

TEST(Run, CreatesMissingLogsAndAppendsAfterTheirEndMark) {
  E2E_REQUIRE(ConfigReaderBuilt(), "the configuration reader");
  // One game serves three runs: the first without logs, the others with logs the test has
  // rewritten to end in an end mark or in the middle of a line.
  GameDir game(SmallGame());
  ProgramRun run = game.RunVexored();
  ASSERT_EQ(run.status, 0) << run.output;
  // A log made now is reported as made, not as found.
  EXPECT_TRUE(HasLine(run.output, "CREATED : LOGS/HVSTW.LOG")) << run.output;
  EXPECT_TRUE(HasLine(run.output, "CREATED : LOGS/HVSTWUSR.LOG")) << run.output;
  EXPECT_FALSE(HasLine(run.output, "FOUND : LOGS/HVSTWUSR.LOG")) << run.output;
  const std::string sysop = game.Text("LOGS/HVSTW.LOG");
  const auto lines = Lines(sysop);
  // Three lines at least, so that lines[0], lines[1] and the last line are different lines and the
  // substr below has two characters to take.
  ASSERT_GE(lines.size(), 3u) << sysop;
  EXPECT_EQ(lines[0], "NEW SYSOP LOG FILE");
  EXPECT_EQ(lines[1], "******* VEXORED Starting **********");
  EXPECT_EQ(lines.back(), "******* VEXORED Complete **********");
  // Checked on the raw text, since Lines drops line ends and accepts a last line without one.
  EXPECT_EQ(sysop.substr(sysop.size() - 2), "\r\n");
  const std::string user = game.Text("LOGS/HVSTWUSR.LOG");
  EXPECT_EQ(user.rfind("Message for Vexored: Space trading rules! :)\r\n", 0),
            0u)
      << user;
  // The logs belong in the configured LOGS/ folder; copies in the game folder would mean the
  // directory was ignored.
  EXPECT_FALSE(game.Exists("HVSTW.LOG"));
  EXPECT_FALSE(game.Exists("HVSTWUSR.LOG"));

  // Logs that an editor of the DOS days closed with Ctrl-Z continue where
  // the first end mark is; nothing is created anew.
  WriteFileText(game / "LOGS/HVSTW.LOG", "OLD NIGHT\r\n\x1A\x1A");
  WriteFileText(game / "LOGS/HVSTWUSR.LOG", "OLD NEWS\r\n\x1A");
  run = game.RunVexored();
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(HasLine(run.output, "FOUND : LOGS/HVSTWUSR.LOG")) << run.output;
  const std::string sysop2 = game.Text("LOGS/HVSTW.LOG");
  EXPECT_EQ(
      sysop2.rfind("OLD NIGHT\r\n******* VEXORED Starting **********\r\n", 0),
      0u)
      << sysop2;
  EXPECT_EQ(Lines(sysop2).back(), "******* VEXORED Complete **********");
  EXPECT_EQ(sysop2.find('\x1A'), std::string::npos);
  const std::string user2 = game.Text("LOGS/HVSTWUSR.LOG");
  EXPECT_EQ(user2.rfind("OLD NEWS\r\n", 0), 0u) << user2;
  EXPECT_EQ(user2.find('\x1A'), std::string::npos);
  // The message opens a newly created user log only; a log that was found continues without it.
  EXPECT_EQ(user2.find("Message for Vexored"), std::string::npos);

  // A last line that a full disk cut short stays as it is; the night's
  // lines start lines of their own.
  WriteFileText(game / "LOGS/HVSTW.LOG", "OLD NIGHT\r\nVEXORED STOPP");
  WriteFileText(game / "LOGS/HVSTWUSR.LOG", "OLD NEWS");
  run = game.RunVexored();
  ASSERT_EQ(run.status, 0) << run.output;
  // The cut line "VEXORED STOPP" gets the CR LF it lacked, and the Starting line follows on a line
  // of its own.
  EXPECT_EQ(game.Text("LOGS/HVSTW.LOG")
                .rfind("OLD NIGHT\r\nVEXORED STOPP\r\n******* VEXORED "
                       "Starting **********\r\n",
                       0),
            0u)
      << game.Text("LOGS/HVSTW.LOG");
  EXPECT_EQ(game.Text("LOGS/HVSTWUSR.LOG").rfind("OLD NEWS\r\n", 0), 0u);
}

TEST(Run, ReportWithEverySwitchOffShowsTheOffMarker) {
  E2E_REQUIRE(ConfigReaderBuilt(), "the configuration reader");
  E2E_REQUIRE(ReportWriterBuilt(), "the report writer");
  for (const bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain template" : "colour template");
    DemoGameOptions options = SmallGame();
    options.plain_template = plain;
    GameDir game(options);
    const ProgramRun run = game.RunVexored();
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<std::string> expected = {
        "Message for Vexored: Space trading rules! :)"};
    // The template's end mark ends the copy; the log gets no 26.
    const std::string sample = plain ? PlainTemplateText() : TemplateText();
    // Without an end mark find gives npos and substr returns the whole sample; the assertion below
    // catches that, as the test would then prove nothing about the mark.
    const std::string text = sample.substr(0, sample.find('\x1A'));
    ASSERT_LT(text.size(), sample.size()) << "the sample has an end mark";
    const auto template_lines = Lines(text);
    for (std::size_t i = 0; i < template_lines.size(); ++i) {
      std::string line = template_lines[i];
      const int number = static_cast<int>(i) + 1;
      if (number >= 3 && number <= 12) {
        line.replace(number % 2 == 1 ? 40 : 45, 10, " -=OFF=-  ");
      }
      expected.push_back(line);
    }
    // The whole log is compared, so a stray extra line or a wrong line end fails too.
    EXPECT_EQ(game.Text("LOGS/HVSTWUSR.LOG"), DosLines(expected));
  }
}

// ---- orderly stops: exit status 0, the reason on the console and in
// VEXOR.ERR, no game file touched ----

struct StopCase {
  const char* name;
  std::function<void(const GameDir&)> prepare;
  std::string args;
  std::string console_line;
  std::string error_log;  // VEXOR.ERR, or its start when it ends in "..."
  bool needs_non_root = false;
  // The history of the nights says why, when the log folder is known.
  std::string history = "";
  const char* history_file = "LOGS/VEXORED.LOG";
};

// What a stop after the start-up's "CREATED :" lines adds: the logs that it
// did not make after all.
const char* const kLogsNotMade =
    "VEXORED: LOGS/HVSTW.LOG and LOGS/HVSTWUSR.LOG were not made (the night "
    "makes its new logs at its commit)";

// VEXOR.ERR as `expected` says: the whole text, or, for an expectation that
// ends in "...", a text that starts with the rest.
testing::AssertionResult ErrorLogIs(const std::string& text,
                                    const std::string& expected) {
  const std::string dots = "...";
  // The size test comes first so that size() - 3 cannot wrap around for a short expectation. An
  // empty expectation is no prefix and therefore demands an empty log.
  const bool prefix = expected.size() >= dots.size() &&
                      expected.compare(expected.size() - 3, 3, dots) == 0;
  const std::string want =
      prefix ? expected.substr(0, expected.size() - 3) : expected;
  if (prefix ? text.rfind(want, 0) == 0 : text == want) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "VEXOR.ERR holds \"" << text << "\"";
}

// GoogleTest finds this by the argument's type and prints the case name in its messages; otherwise
// it would dump the struct's raw bytes.
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class OrderlyStop : public testing::TestWithParam<StopCase> {};

TEST_P(OrderlyStop, EndsWithStatusZeroAndNamesTheReason) {
  const StopCase& c = GetParam();
  // Root may write read-only files: such a case runs as an unprivileged
  // user then.
  bool as_nobody = false;
#if __has_include(<unistd.h>)
  as_nobody = c.needs_non_root && ::geteuid() == 0;
#endif
  if (as_nobody && kUnderWine) {
    GTEST_SKIP() << "wine's prefix belongs to root; the native run covers it";
  }
  GameDir game(SmallGame(DemoEvents()));
  c.prepare(game);
  const auto before = Snapshot(game);
  const ProgramRun run =
      as_nobody ? game.RunVexoredAsNobody() : game.RunVexored(c.args);
  EXPECT_EQ(run.status, 0) << run.output;
  if (!c.console_line.empty()) {
    EXPECT_TRUE(HasLine(run.output, c.console_line)) << run.output;
  }
  EXPECT_EQ(run.output.find("VEXORED - Space Trading"), std::string::npos)
      << "the banner comes after the checks";
  EXPECT_TRUE(ErrorLogIs(game.ErrorLog(), c.error_log));
  ExpectUnchanged(game, before);
  EXPECT_FALSE(game.Exists("KELTEMP.DAT")) << "the dump tool ran";
  // The logs that the start-up named as made are not there: it says so.
  const bool logs_named =
      run.output.find("CREATED : LOGS/HVSTW.LOG") != std::string::npos;
  EXPECT_EQ(HasLine(run.output, kLogsNotMade), logs_named) << run.output;
  EXPECT_FALSE(game.Exists("LOGS/HVSTW.LOG"));
  EXPECT_FALSE(game.Exists("LOGS/HVSTWUSR.LOG"));
  const std::string history =
      game.Exists(c.history_file) ? game.Text(c.history_file) : "";
  if (c.history.empty()) {
    EXPECT_EQ(history, "");
  } else {
    EXPECT_NE(JoinWrappedMessages(history).find("night stopped, exit 0: " +
                                                c.history),
              std::string::npos)
        << history;
  }
}

const char* const kMissingMessage = "VEXORED.EXE DID NOT FIND :";
const char* const kConfigMissingLog =
    "VEXORED ERROR :Cannot find Config file! (looked for ...";
const std::string kLogsNotMadeInErrorLog =
    "VEXORED ERROR :" + std::string(kLogsNotMade).substr(9) + "\r\n";

INSTANTIATE_TEST_SUITE_P(
    Run, OrderlyStop,
    testing::Values(
        StopCase{"NoConfiguration",
                 [](const GameDir& g) { fs::remove(g / "KELVEXOR.CFG"); }, "",
                 "Cannot find Config file!", kConfigMissingLog},
        StopCase{"ConfigurationNamedOnTheCommandLine",
                 [](const GameDir& g) {
                   fs::rename(g / "KELVEXOR.CFG", g / "OTHER.CFG");
                 },
                 " OTHER.CFG", "Cannot find Config file!", kConfigMissingLog},
        StopCase{"NoGameSettings",
                 [](const GameDir& g) { fs::remove(g / "HVSTW.CFG"); }, "",
                 "DID NOT FIND :HVSTW.CFG",
                 std::string(kMissingMessage) + "HVSTW.CFG\r\n", false,
                 "did not find HVSTW.CFG"},
        StopCase{"NoReportTemplate",
                 [](const GameDir& g) { fs::remove(g / "KELVEXOR.IBM"); }, "",
                 "DID NOT FIND :KELVEXOR.IBM",
                 std::string(kMissingMessage) + "KELVEXOR.IBM\r\n", false,
                 "did not find KELVEXOR.IBM"},
        StopCase{"NoSectorFile",
                 [](const GameDir& g) { fs::remove(g / "HVSTWSEC.D8A"); }, "",
                 "DID NOT FIND :HVSTWSEC.D8A",
                 std::string(kMissingMessage) + "HVSTWSEC.D8A\r\n" +
                     kLogsNotMadeInErrorLog,
                 false, "did not find HVSTWSEC.D8A"},
        StopCase{
            "ReadOnlySectorFile",
            [](const GameDir& g) {
              fs::permissions(g / "HVSTWSEC.D8A",
                              fs::perms::owner_write | fs::perms::group_write |
                                  fs::perms::others_write,
                              fs::perm_options::remove);
            },
            "", "DID NOT FIND :HVSTWSEC.D8A",
            std::string(kMissingMessage) +
                "HVSTWSEC.D8A\r\nVEXORED ERROR :HVSTWSEC.D8A is there, but "
                "read-only or in use by another program\r\n" +
                kLogsNotMadeInErrorLog,
            true,
            "did not find HVSTWSEC.D8A: HVSTWSEC.D8A is there, but "
            "read-only"},
        StopCase{"LogFolderIsTheGameFolder",
                 [](const GameDir& g) {
                   std::vector<std::string> lines =
                       Lines(g.Text("KELVEXOR.CFG"));
                   lines[2] = "./";
                   WriteFileText(g / "KELVEXOR.CFG", DosLines(lines));
                 },
                 "", "",
                 "VEXORED ERROR :LogDirectory (line 3 of KELVEXOR.CFG) must "
                 "name a directory other than the game's, ending in a "
                 "separator, for the space lanes change\r\n",
                 false, "LogDirectory (line 3 of KELVEXOR.CFG) must name",
                 "VEXORED.LOG"},
        StopCase{"NoDumpTool",
                 [](const GameDir& g) { fs::remove(g / kDumpToolName); }, "",
                 std::string("DID NOT FIND :") + kDumpToolName,
                 std::string(kMissingMessage) + kDumpToolName + "\r\n" +
                     kLogsNotMadeInErrorLog,
                 false, std::string("did not find ") + kDumpToolName}),
    [](const testing::TestParamInfo<StopCase>& info) {
      return info.param.name;
    });

TEST(Run, NoConfigurationTouchesNoLog) {
  GameDir game(SmallGame());
  fs::remove(game / "KELVEXOR.CFG");
  const ProgramRun run = game.RunVexored();
  EXPECT_EQ(run.status, 0);
  // is_empty throws when the folder does not exist, so this also shows that LOGS is still there.
  EXPECT_TRUE(fs::is_empty(game / "LOGS"));
  EXPECT_FALSE(game.Exists("HVSTW.LOG"));
  EXPECT_FALSE(game.Exists("HVSTWUSR.LOG"));
}

TEST(Run, FolderWithoutAGameIsNamedAndGetsNoFile) {
  ScopedTempDir temp;
  const fs::path folder = temp.path() / "not a game";
  fs::create_directory(folder);
  WriteFileText(folder / "README.TXT", "the sysop's own file\r\n");
  const struct {
    const char* args;
    int status;
    const char* says;
  } kCases[] = {
      {"", 0, "holds no game"},
      {" --undo", 18, "it holds no game: there is no night to undo"},
      {" --discard", 18,
       "it holds no game: there is no stopped commit to discard"},
      {" --check", 2, "KELVEXOR.CFG: not found in"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args);
    const ProgramRun run = RunProgramIn(folder, VEXORED_BIN, c.args);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(folder.filename().string()), std::string::npos)
        << "the folder is named\n"
        << run.output;
    ExpectFitsTheScreen(run);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"README.TXT"});
  }
}

// vexored | head -1: the reader goes away after the first line. The night
// runs to its end all the same, with its usual status.
TEST(Run, ClosedStandardOutputDoesNotStopTheNight) {
#if __has_include(<unistd.h>)
  if (kUnderWine) GTEST_SKIP() << "a POSIX pipe; wine's console is its own";
  GameDir game(SmallGame(DemoEvents()));
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // The reader is gone before the first write.
  ::close(ends[0]);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(ends[1], 1);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 2);
    if (::chdir(game.path().c_str()) != 0) ::_exit(120);
    ::execl(VEXORED_BIN, VEXORED_BIN, static_cast<char*>(nullptr));
    ::_exit(121);
  }
  ::close(ends[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(game.Exists(std::string(kUndoFolderName) + "/" + kCommitListName))
      << "the night was committed";
  EXPECT_NE(game.Text("LOGS/HVSTW.LOG").find("VEXORED Complete"),
            std::string::npos);
  EXPECT_EQ(game.ErrorLog(), "");
#else
  GTEST_SKIP() << "needs POSIX pipes";
#endif
}

TEST(Run, ErrorLogHoldsOnlyTheLatestRunsErrors) {
  GameDir game(SmallGame());
  const auto settings = game.Bytes("HVSTW.CFG");
  const auto report = game.Bytes("KELVEXOR.IBM");

  fs::remove(game / "HVSTW.CFG");
  ProgramRun run = game.RunVexored();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(game.ErrorLog(), std::string(kMissingMessage) + "HVSTW.CFG\r\n");

  WriteFileBytes(game / "HVSTW.CFG", settings);
  fs::remove(game / "KELVEXOR.IBM");
  run = game.RunVexored();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(game.ErrorLog(), std::string(kMissingMessage) + "KELVEXOR.IBM\r\n");

  WriteFileBytes(game / "KELVEXOR.IBM", report);
  run = game.RunVexored();
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(game.ErrorLog(), "");
}

// ---- failed file operations: one console line, the DOS error number as
// the exit status ----

// The console line of a failure, "VEXORED: cannot ...: DOS error N, ...",
// and its N; empty and -1 when there is none.
std::pair<std::string, int> FailureLine(const std::string& output) {
  for (const auto& line : Lines(output)) {
    if (line.rfind("VEXORED: cannot ", 0) != 0) continue;
    const std::size_t at = line.find(": DOS error ");
    if (at == std::string::npos) continue;
    // 12 is the length of ": DOS error ", so atoi starts at the number and stops at the comma: ":
    // DOS error 100, ..." gives 100.
    return {line, std::atoi(line.c_str() + at + 12)};
  }
  return {"", -1};
}

TEST(Run, ShortSettingsFileStopsWithReadPastTheEnd) {
  E2E_REQUIRE(SettingsLoaderBuilt(), "the game settings loader");
  GameDir game(SmallGame(DemoEvents()));
  auto settings = game.Bytes("HVSTW.CFG");
  // One byte less is enough: the full file has 153 bytes, and the read of the last one runs past
  // the end.
  settings.pop_back();
  WriteFileBytes(game / "HVSTW.CFG", settings);
  const auto before = Snapshot(game);
  const ProgramRun run = game.RunVexored();
  EXPECT_EQ(run.status, 100) << run.output;
  const auto [line, number] = FailureLine(run.output);
  EXPECT_EQ(number, 100) << run.output;
  EXPECT_NE(line.find("HVSTW.CFG"), std::string::npos) << line;
  ExpectUnchanged(game, before);
  // Still 152 bytes: the failed run has neither padded nor rewritten the short file.
  EXPECT_EQ(game.Bytes("HVSTW.CFG").size(), 152u);
}

// ---- the log directory of line 3, written the DOS way ----

// KELVEXOR.CFG's lines with line 3 set to `value`; with `shift`, `value` is
// put in as a new line 3 and every later line moves down one.
std::string ConfigWithLine3(const std::string& config, const std::string& value,
                            bool shift) {
  std::vector<std::string> lines = Lines(config);
  if (shift) {
    lines.insert(lines.begin() + 2, value);
  } else {
    lines[2] = value;
  }
  return DosLines(lines);
}

struct LogDirectoryCase {
  const char* name;
  std::string line_3;
  bool shift;             // an empty line 3 above the directory
  int status;             // 0: a night; 3: a stop before any change
  std::string warning;    // in VEXOR.ERR and on the console, or ""
};

void PrintTo(const LogDirectoryCase& c, std::ostream* os) { *os << c.name; }

class LogDirectory : public testing::TestWithParam<LogDirectoryCase> {};

TEST_P(LogDirectory, LogsGoToTheFolderOrTheRunStops) {
  E2E_REQUIRE(ConfigReaderBuilt(), "the configuration reader");
  const LogDirectoryCase& c = GetParam();
  GameDir game(SmallGame(DemoEvents()));
  WriteFileText(game / "KELVEXOR.CFG",
                ConfigWithLine3(game.Text("KELVEXOR.CFG"), c.line_3, c.shift));
  const auto before = Snapshot(game);
  const ProgramRun run = game.RunVexored();
  EXPECT_EQ(run.status, c.status) << run.output;
  const std::string errors = game.ErrorLog();
  const std::string warning = "VEXORED WARNING :" + c.warning;
  if (c.warning.empty()) {
    EXPECT_EQ(errors.find("WARNING"), std::string::npos) << errors;
  } else {
    EXPECT_NE(errors.find(warning), std::string::npos) << errors;
    EXPECT_NE(run.output.find(warning), std::string::npos) << run.output;
  }
  // A log's name is never glued to anything but the folder: no log lands
  // in the game's folder under a made-up name.
  for (const auto& entry : fs::directory_iterator(game.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find(".LOG"), std::string::npos) << name;
  }
  if (c.status == 0) {
    EXPECT_NE(game.Text("LOGS/HVSTW.LOG").find("VEXORED Complete"),
              std::string::npos);
    for (const auto& entry : fs::directory_iterator(game / "LOGS")) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "HVSTW.LOG" || name == "HVSTWUSR.LOG" ||
                  name == "HVSTWSEC.D8A" || name == "VEXORED.LOG")
          << name;
    }
    return;
  }
  // The stop names line 3 and the value, before anything changed.
  const auto [line, number] = FailureLine(run.output);
  EXPECT_EQ(number, 3) << run.output;
  EXPECT_NE(line.find("line 3 of KELVEXOR.CFG"), std::string::npos) << line;
  std::string value = c.line_3;
  while (!value.empty() && value.back() == ' ') value.pop_back();
  if (!value.empty()) {
    EXPECT_NE(line.find("log directory \"" + value + "\" of"),
              std::string::npos)
        << line;
  }
  EXPECT_NE(errors.find("VEXORED ERROR :cannot use the log directory"),
            std::string::npos)
      << errors;
  ExpectUnchanged(game, before);
  EXPECT_TRUE(fs::is_empty(game / "LOGS"));
}

const char* const kNoSeparator =
    "line 3 of KELVEXOR.CFG, LOGS, lacks the final separator; the logs go to "
    "LOGS";
const char* const kEmptyLine3 =
    "line 3 of KELVEXOR.CFG is empty, so the log directory was read from line "
    "4 and every later line moves down one";

// The cases with status 0 all lead to the same LOGS folder, whatever the separator, letter case or
// trailing blanks; those with status 3 name nothing that can serve as a folder.
INSTANTIATE_TEST_SUITE_P(
    Run, LogDirectory,
    testing::Values(
        LogDirectoryCase{"AsTheSampleHasIt", "LOGS/", false, 0, ""},
        LogDirectoryCase{"DosSeparator", "LOGS\\", false, 0, ""},
        LogDirectoryCase{"OtherCase", "logs/", false, 0, ""},
        LogDirectoryCase{"TrailingBlanks", "LOGS/  ", false, 0, ""},
        LogDirectoryCase{"NoFinalSeparator", "LOGS", false, 0, kNoSeparator},
        LogDirectoryCase{"EmptyLineAbove", "", true, 0, kEmptyLine3},
        LogDirectoryCase{"EmptiedLine", "", false, 3, kEmptyLine3},
        LogDirectoryCase{"DrivePath", "C:\\BBS\\GAME\\LOGS\\", false, 3, ""},
        LogDirectoryCase{"NoSuchFolder", "LOGZ/", false, 3, ""},
        LogDirectoryCase{"AFileNotAFolder", "HVSTW.CFG", false, 3, ""}),
    [](const testing::TestParamInfo<LogDirectoryCase>& info) {
      return info.param.name;
    });

}  // namespace
}  // namespace e2e
