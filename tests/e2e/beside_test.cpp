// vexored beside other programs: a second run in a game directory where one
// is running, a dump tool that waits for a key while a terminal is on
// standard input, a game file that another program holds open, before the
// night and while it runs, or while a user who does not own the game's
// files runs the night, and the terminal's colours at the end. These tests
// start programs in the background (POSIX).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game_run.h"
#include "platform/commit_files.h"
#include "platform/files.h"
#include "rmfile_builder.h"
#include "run/night_files.h"

namespace e2e {
namespace {

ChildOptions Background(const GameDir& game, const std::string& program,
                        const std::string& args = "", int input = -1,
                        const std::string& output = "background.out") {
  return BackgroundIn(game.path(), program, args, input, output);
}

DemoGameOptions SmallGame() {
  DemoGameOptions options;
  options.sectors = 500;
  return options;
}

// Makes the game's dump tool one that takes three seconds and then writes
// the list that the real tool made beforehand.
void SlowDownTheDumpTool(const GameDir& game) {
  ASSERT_EQ(RunProgramIn(game.path(), KELVEXRO_BIN).status, 0);
  fs::rename(game / "KELTEMP.DAT", game / "KELTEMP.SAV");
  fs::copy_file(TEST_PROGRAM_BIN, game / kDumpToolName,
                fs::copy_options::overwrite_existing);
}

TEST(Beside, SecondRunStopsAtOnceAndChangesNothing) {
  GameDir game(SmallGame());
  SlowDownTheDumpTool(game);
  // The first run's dump tool waits until the test lets it go, so the
  // second run cannot wait for the first to end and still end itself.
  WriteFileText(game / "KELTEMP.WAIT", "");
  BackgroundChild first(Background(game, VEXORED_BIN));
  ASSERT_TRUE(first.WaitForOutput("waiting while KELTEMP.WAIT", 20))
      << first.Output();
  const auto error_log = game.Bytes("VEXOR.ERR");
  const auto settings = game.Bytes("HVSTW.CFG");
  const auto sectors = game.Bytes("HVSTWSEC.D8A");

  const ProgramRun second = game.RunVexored();

  EXPECT_EQ(second.status, 33) << second.output;
  EXPECT_NE(second.output.find("VEXORED.LCK (another VEXORED is running in "
                               "this game directory)"),
            std::string::npos)
      << second.output;
  EXPECT_EQ(game.Bytes("VEXOR.ERR"), error_log);
  EXPECT_EQ(game.Bytes("HVSTW.CFG"), settings);
  EXPECT_EQ(game.Bytes("HVSTWSEC.D8A"), sectors);

  // A check meanwhile says that a night is running.
  const ProgramRun check = game.RunVexored(" --check");
  EXPECT_EQ(check.status, 2) << check.output;
  EXPECT_NE(check.output.find("ERROR: another run of VEXORED holds the game "
                              "now (VEXORED.LCK)"),
            std::string::npos)
      << check.output;

  fs::remove(game / "KELTEMP.WAIT");
  EXPECT_EQ(first.Wait(60), 0) << first.Output();
  EXPECT_EQ(game.RunVexored().status, 0) << "the lock went with the run";
}

TEST(Beside, GameFileWrittenWhileTheNightRunsStopsItsCommit) {
  GameDir game(SmallGame());
  SlowDownTheDumpTool(game);
  BackgroundChild night(Background(game, VEXORED_BIN));
  // HVSTW.CFG is read before the dump tool runs; the game writes it while
  // the tool is at work.
  ASSERT_TRUE(night.WaitForOutput("Preparing", 20)) << night.Output();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::vector<std::uint8_t> played = game.Bytes("HVSTW.CFG");
  played[14] ^= 0x01;
  WriteFileBytes(game / "HVSTW.CFG", played);
  const auto sectors = game.Bytes("HVSTWSEC.D8A");
  EXPECT_EQ(night.Wait(60), 32) << night.Output();
  EXPECT_NE(night.Output().find("HVSTW.CFG (another program wrote it while "
                                "the night ran)"),
            std::string::npos)
      << night.Output();
  // The game's write stays; nothing of the night was committed.
  EXPECT_EQ(game.Bytes("HVSTW.CFG"), played);
  EXPECT_EQ(game.Bytes("HVSTWSEC.D8A"), sectors);
  EXPECT_FALSE(game.Exists(kCommitFolderName));
}

TEST(Beside, LockGoesWithAKilledRun) {
  if (kUnderWine) GTEST_SKIP() << "a killed wine program leaves its server";
  GameDir game(SmallGame());
  SlowDownTheDumpTool(game);
  BackgroundChild first(Background(game, VEXORED_BIN));
  ASSERT_TRUE(first.WaitForOutput("FOUND : HVSTWSEC.D8A", 20));
  first.Kill();
  const ProgramRun next = game.RunVexored();
  EXPECT_EQ(next.status, 0) << next.output;
}

TEST(Beside, DumpToolsWaitForAKeyEndsByItself) {
  // A port file with a compressed record that decodes too long: the dump
  // tool shows it and waits for Enter.
  rmfile::Builder builder(rmfile::Format::kV1, 1024);
  builder.SetRecordLayout(6, 16, rmfile::RecordType::kCompressed);
  rmfile::Record big;
  rmfile::AppendCopyRun(big.variable, {});
  rmfile::AppendRepeatRun(big.variable, 5000, 'A');
  builder.AddRecord(big);
  GameDir game(SmallGame());
  WriteFileBytes(game / "HVSTWPOR.DAT", builder.Build());

  // A terminal on standard input, the output going to a file: the nightly
  // event of a board whose console is a terminal.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  BackgroundChild night(Background(game, VEXORED_BIN, "", terminal));
  const int status = night.Wait(30);
  close(terminal);
  close(master);

  EXPECT_EQ(status, 0) << "the night waited for a key\n" << night.Output();
  EXPECT_NE(night.Output().find("AAAAAAAAAAAAAAAA"), std::string::npos)
      << "the dump tool's report reaches the console\n"
      << night.Output();
}

// The game's files that a night changes: a game being played holds them
// open.
const char* const kGameFiles[] = {
    "HVSTW.CFG",    "HVSTWSEC.D8A",   "HVSTWPOR.DAT",
    "KELVEXOR.DAT", "LOGS/HVSTW.LOG", "LOGS/HVSTWUSR.LOG",
};

struct HeldFile {
  std::string file;
  bool deny_write;  // the holder lets no other program write it (Windows)
};

void PrintTo(const HeldFile& c, std::ostream* os) {
  *os << c.file << (c.deny_write ? ", writing denied" : "");
}

std::vector<HeldFile> HeldFiles() {
  std::vector<HeldFile> cases;
  for (const char* file : kGameFiles) {
    cases.push_back({file, false});
    // Only Windows shares an open file by mode: a holder that denies others
    // its writing is a case of its own there.
    if (kUnderWine) cases.push_back({file, true});
  }
  return cases;
}

std::string HeldFileName(const testing::TestParamInfo<HeldFile>& info) {
  std::string name;
  for (char ch : info.param.file) {
    name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  }
  return info.param.deny_write ? name + "_WritingDenied" : name;
}

// The stand-in program holding a file of `game` open (test_program hold),
// from Holding() until Release() or the object's end; as the user `uid`
// when one is given (through setpriv, the caller being root).
class Holder {
 public:
  Holder(const GameDir& game, const HeldFile& held, int uid = -1)
      : file_(held.file) {
    int release[2];
    if (pipe2(release, O_CLOEXEC) != 0) return;
    ChildOptions options =
        Background(game,
                   uid < 0 ? std::string(TEST_PROGRAM_BIN)
                           : ReachableCopy(TEST_PROGRAM_BIN).string(),
                   "hold " + file_ + (held.deny_write ? " deny-write" : ""),
                   release[0], "holder.out");
    if (uid >= 0) {
      const std::string id = std::to_string(uid);
      options.argv.insert(
          options.argv.begin(),
          {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
    }
    child_ = std::make_unique<BackgroundChild>(options);
    close(release[0]);
    release_ = release[1];
  }
  ~Holder() {
    if (release_ >= 0) close(release_);
  }
  // True once the file is held.
  bool Holding() const {
    return child_ && child_->WaitForOutput("holding " + file_, 30);
  }
  // Lets go of the file; the holder's exit status.
  int Release() {
    if (release_ >= 0) close(release_);
    release_ = -1;
    return child_ ? child_->Wait(30) : -1;
  }
  std::string Output() const { return child_ ? child_->Output() : ""; }

 private:
  std::string file_;
  std::unique_ptr<BackgroundChild> child_;
  int release_ = -1;  // the holder's standard input
};

// The game's files that a night stopped before its commit leaves as they
// were: all but the run's own records (the error log, the lock, the
// history of the nights, which keeps the stop) and those named.
Tree GameTree(const GameDir& game, const std::vector<std::string>& left_out) {
  Tree tree = TreeOf(game);
  tree.erase("VEXOR.ERR");
  tree.erase("VEXORED.LCK");
  tree.erase("LOGS/VEXORED.LOG");
  for (const std::string& name : left_out) tree.erase(name);
  return tree;
}

bool SomeLineHas(const std::string& text, const std::string& start,
                 const std::string& part) {
  for (const std::string& line : Lines(text)) {
    if (line.rfind(start, 0) == 0 && line.find(part) != std::string::npos) {
      return true;
    }
  }
  return false;
}

class GameFileHeldOpen : public testing::TestWithParam<HeldFile> {
 protected:
  // A game after a night, with its logs, work files and undo set.
  void SetUp() override {
    ASSERT_EQ(game_.RunVexored().status, 0);
    if (kUnderWine) return;
    std::string cannot_tell;
    IgnoreError(CheckNotHeld((game_ / GetParam().file).string(), &cannot_tell));
    if (!cannot_tell.empty()) {
      GTEST_SKIP() << "this system cannot tell whether a program holds "
                   << GetParam().file << " here: " << cannot_tell;
    }
  }

  const std::string in_use_ = GetParam().file + " (in use by another program)";
  GameDir game_{SmallGame()};
};

TEST_P(GameFileHeldOpen, IsFoundBeforeAnythingChanges) {
  Holder holder(game_, GetParam());
  ASSERT_TRUE(holder.Holding()) << holder.Output();
  const Tree before = GameTree(game_, {});

  const ProgramRun run = game_.RunVexored();
  EXPECT_EQ(run.status, 32) << run.output;
  EXPECT_NE(run.output.find(in_use_), std::string::npos) << run.output;
  ExpectFitsTheScreen(run);
  EXPECT_NE(game_.ErrorLog().find(in_use_), std::string::npos)
      << game_.ErrorLog();
  EXPECT_EQ(Differences(before, GameTree(game_, {})),
            std::vector<std::string>{});

  const ProgramRun check = game_.RunVexored(" --check");
  EXPECT_EQ(check.status, 2) << check.output;
  EXPECT_TRUE(SomeLineHas(check.output, "ERROR: ", in_use_)) << check.output;
  ExpectFitsTheScreen(check);

  // An undo would put the file aside while the game writes on into it.
  const std::vector<std::string> undone = UndoFileNames();
  if (std::find(undone.begin(), undone.end(), GetParam().file) !=
      undone.end()) {
    const ProgramRun undo = game_.RunVexored(" --undo");
    EXPECT_EQ(undo.status, 32) << undo.output;
    EXPECT_NE(undo.output.find(in_use_), std::string::npos) << undo.output;
    EXPECT_EQ(Differences(before, GameTree(game_, {})),
              std::vector<std::string>{});
  }

  EXPECT_EQ(holder.Release(), 0) << holder.Output();
  // It was the holder that stopped the night.
  const ProgramRun after = game_.RunVexored();
  EXPECT_EQ(after.status, 0) << after.output;
}

TEST_P(GameFileHeldOpen, TakenWhileTheNightRunsIsFoundBeforeTheCommit) {
  SlowDownTheDumpTool(game_);
  // The dump tool waits while this is there: the holder takes the file
  // after the start-up's check and before the commit.
  WriteFileText(game_ / "KELTEMP.WAIT", "");
  BackgroundChild night(Background(game_, VEXORED_BIN, "", -1, "night.out"));
  ASSERT_TRUE(night.WaitForOutput("waiting while KELTEMP.WAIT is there", 30))
      << night.Output();
  Holder holder(game_, GetParam());
  ASSERT_TRUE(holder.Holding()) << holder.Output();
  // The dump tool's list is the night's work; the sysop log gets the
  // stop's lines after what it held.
  const std::vector<std::string> work = {"KELTEMP.DAT", "KELTEMP.WAIT",
                                         "LOGS/HVSTW.LOG"};
  const Tree before = GameTree(game_, work);
  const std::vector<std::uint8_t> sysop_log = game_.Bytes("LOGS/HVSTW.LOG");
  fs::remove(game_ / "KELTEMP.WAIT");

  EXPECT_EQ(night.Wait(60), 32) << night.Output();
  EXPECT_NE(JoinWrappedMessages(night.Output()).find(in_use_),
            std::string::npos)
      << night.Output();
  EXPECT_EQ(Differences(before, GameTree(game_, work)),
            std::vector<std::string>{});
  const std::vector<std::uint8_t> log_now = game_.Bytes("LOGS/HVSTW.LOG");
  EXPECT_TRUE(log_now.size() >= sysop_log.size() &&
              std::equal(sysop_log.begin(), sysop_log.end(), log_now.begin()))
      << "the sysop log lost what it held";
  EXPECT_FALSE(game_.Exists(kCommitFolderName));
  EXPECT_FALSE(game_.Exists(kNewCommitFolderName));
  EXPECT_EQ(holder.Release(), 0) << holder.Output();
}

TEST(Beside, ReaderOfVexoredsOwnFilesStopsNoNight) {
  if (kUnderWine) {
    GTEST_SKIP() << "Windows refuses a rename over a work file held open";
  }
  GameDir game(SmallGame());
  ASSERT_EQ(game.RunVexored().status, 0);
  // The work files, which the game never reads, and the history of the
  // nights, which a sysop may follow as it grows.
  for (const char* file :
       {"SECTTEMP.D8A", "LOGS/HVSTWSEC.D8A", "LOGS/VEXORED.LOG"}) {
    ASSERT_TRUE(game.Exists(file)) << file;
    Holder holder(game, {file, false});
    ASSERT_TRUE(holder.Holding()) << file << "\n" << holder.Output();
    const ProgramRun run = game.RunVexored();
    EXPECT_EQ(run.status, 0) << file << "\n" << run.output;
    EXPECT_EQ(holder.Release(), 0) << file << "\n" << holder.Output();
  }
}

INSTANTIATE_TEST_SUITE_P(Beside, GameFileHeldOpen,
                         testing::ValuesIn(HeldFiles()), HeldFileName);

// ---- a night run by a user who does not own the game's files ----

constexpr int kFilesOwner = 1;  // "daemon": the board's user, whose game runs
constexpr int kNightsUser = 65534;  // "nobody": the user who runs the night

// A game after a night, whose files and folders belong to kFilesOwner and
// are open to every user: the night's user may write them, but only their
// owner (or root) may take a lease on them.
class NightOfAnotherUser : public testing::Test {
 protected:
  void SetUp() override {
    if (kUnderWine) GTEST_SKIP() << "Windows can always tell who holds a file";
    if (geteuid() != 0) GTEST_SKIP() << "only root can run others' programs";
    if (std::system("setpriv --version >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "setpriv (util-linux) is missing";
    }
    ASSERT_EQ(game_.RunVexored().status, 0);
    const fs::path top = game_.path().parent_path();
    fs::permissions(top, fs::perms::all, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
      ASSERT_EQ(lchown(entry.path().c_str(), kFilesOwner, kFilesOwner), 0)
          << entry.path();
      fs::permissions(entry.path(),
                      entry.is_directory()
                          ? fs::perms::all
                          : fs::perms::owner_read | fs::perms::owner_write |
                                fs::perms::group_read | fs::perms::group_write |
                                fs::perms::others_read |
                                fs::perms::others_write,
                      fs::perm_options::add);
    }
  }

  GameDir game_{SmallGame()};
};

TEST_F(NightOfAnotherUser, HolderOfTheNightsUserIsFoundAndStopsTheNight) {
  for (const char* file : {"HVSTWSEC.D8A", "LOGS/HVSTW.LOG"}) {
    Holder holder(game_, {file, false}, kNightsUser);
    ASSERT_TRUE(holder.Holding()) << file << "\n" << holder.Output();
    const Tree before = GameTree(game_, {});

    const ProgramRun run = game_.RunVexoredAsNobody();
    const std::string in_use =
        std::string(file) + " (in use by another program)";
    EXPECT_EQ(run.status, 32) << file << "\n" << run.output;
    EXPECT_NE(run.output.find(in_use), std::string::npos) << run.output;
    EXPECT_NE(game_.ErrorLog().find(in_use), std::string::npos)
        << file << "\n"
        << game_.Text("VEXOR.ERR");
    EXPECT_EQ(Differences(before, GameTree(game_, {})),
              std::vector<std::string>{})
        << file;
    EXPECT_EQ(holder.Release(), 0) << file << "\n" << holder.Output();
  }
}

TEST_F(NightOfAnotherUser, HolderOfAnotherUserIsWarnedOfAndTheNightGoesOn) {
  Holder holder(game_, {"HVSTW.CFG", false}, kFilesOwner);
  ASSERT_TRUE(holder.Holding()) << holder.Output();
  struct stat old_settings {};
  ASSERT_EQ(stat((game_ / "HVSTW.CFG").c_str(), &old_settings), 0);

  const ProgramRun run = game_.RunVexoredAsNobody();
  EXPECT_EQ(run.status, 0) << run.output;
  // Every game file and log is the owner's; the holder of any of them
  // would go unseen.
  const std::string warning =
      "VEXORED WARNING :cannot look for a program holding HVSTW.CFG, "
      "HVSTWSEC.D8A, HVSTWPOR.DAT, KELVEXOR.DAT, LOGS/HVSTW.LOG or "
      "LOGS/HVSTWUSR.LOG (owned by another user, and the programs of other "
      "users cannot be looked at): a game played now would lose its writes; "
      "run VEXORED as the files' owner, while nobody plays";
  EXPECT_TRUE(HasLine(run.output, warning)) << run.output;
  ExpectFitsTheScreen(run);
  EXPECT_TRUE(HasLine(game_.ErrorLog(), warning)) << game_.Text("VEXOR.ERR");
  EXPECT_TRUE(HasLine(game_.Text("LOGS/HVSTW.LOG"), warning))
      << game_.Text("LOGS/HVSTW.LOG");

  // The night replaced the files it does not own: the folder is its to
  // write. The holder writes on into the old settings, now in the undo set.
  struct stat new_settings {};
  ASSERT_EQ(stat((game_ / "HVSTW.CFG").c_str(), &new_settings), 0);
  EXPECT_NE(new_settings.st_ino, old_settings.st_ino);
  // The new file is the night's user's: only root may give a file away.
  EXPECT_EQ(new_settings.st_uid, static_cast<uid_t>(kNightsUser));
  struct stat kept {};
  ASSERT_EQ(stat((game_ / kUndoFolderName / "HVSTW.CFG").c_str(), &kept), 0);
  EXPECT_EQ(kept.st_ino, old_settings.st_ino);
  EXPECT_EQ(holder.Release(), 0) << holder.Output();
}

// ---- the terminal's colours at the end ----

struct TerminalRun {
  int status = -1;  // exit status; 128 + the signal when a signal ended it
  std::string output;
};

// Runs vexored with `args` in `game` with a terminal as its standard input,
// output and error, as a sysop starts it by hand. When `interrupt_at` is
// given, Ctrl-C (SIGINT) goes to it once its output holds that text.
TerminalRun RunOnTerminal(const GameDir& game,
                          const std::vector<std::string>& args,
                          const std::string& interrupt_at = "") {
  TerminalRun run;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return run;
  }
  const std::string terminal = ptsname(master);
  std::vector<std::string> words = {VEXORED_BIN};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int slave = open(terminal.c_str(), O_RDWR);
    if (slave < 0 || chdir(game.path().c_str()) != 0) _exit(127);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(master);
    signal(SIGINT, SIG_DFL);
    execv(argv[0], argv.data());
    _exit(127);
  }
  bool interrupted = interrupt_at.empty();
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 100) > 0) {
      char buffer[4096];
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) break;  // the terminal's last holder has gone
      run.output.append(buffer, static_cast<std::size_t>(got));
    }
    if (!interrupted && run.output.find(interrupt_at) != std::string::npos) {
      kill(-pid, SIGINT);  // as Ctrl-C does: the whole group
      interrupted = true;
    }
  }
  // The terminal closes a moment before the run's end can be waited for.
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "no end within 60 seconds";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  close(master);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// The colour the terminal is left in: the last SGR sequence of `output`
// ("" when there is none).
std::string LastColour(const std::string& output) {
  std::string last;
  for (std::size_t at = output.find("\x1b["); at != std::string::npos;
       at = output.find("\x1b[", at + 1)) {
    std::size_t end = at + 2;
    while (end < output.size() &&
           (std::isdigit(static_cast<unsigned char>(output[end])) ||
            output[end] == ';')) {
      ++end;
    }
    if (end < output.size() && output[end] == 'm') {
      last = output.substr(at, end + 1 - at);
    }
  }
  return last;
}

TEST(Beside, EveryEndGivesTheTerminalItsColoursBack) {
  if (kUnderWine) GTEST_SKIP() << "wine's console has colours of its own";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    void (*make)(const GameDir&);
    int status;
  };
  const Case kCases[] = {
      {"Night", {}, nullptr, 0},
      {"StoppedNight",
       {},
       [](const GameDir& g) {
         fs::resize_file(g / "HVSTWSEC.D8A",
                         fs::file_size(g / "HVSTWSEC.D8A") - 91);
       },
       100},
      {"FileNotFound",
       {},
       [](const GameDir& g) { fs::remove(g / "HVSTWSEC.D8A"); },
       0},
      {"Check", {"--check"}, nullptr, 0},
      {"Undo", {"--undo"}, nullptr, 18},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    GameDir game(SmallGame());
    if (c.make != nullptr) c.make(game);
    const TerminalRun run = RunOnTerminal(game, c.args);
    EXPECT_EQ(run.status, c.status) << run.output;
    const std::string last = LastColour(run.output);
    EXPECT_TRUE(last.empty() || last == "\x1b[0m")
        << "left in " << last.substr(1) << "\n"
        << run.output;
  }
  // Ctrl-C in the middle of a night: the colours come back, and the night
  // ends as the signal ends it, with nothing changed.
  GameDir game(SmallGame());
  SlowDownTheDumpTool(game);
  const auto settings = game.Bytes("HVSTW.CFG");
  const TerminalRun run = RunOnTerminal(game, {}, "Preparing");
  EXPECT_EQ(run.status, 128 + SIGINT) << run.output;
  EXPECT_EQ(LastColour(run.output), "\x1b[0m") << run.output;
  EXPECT_EQ(game.Bytes("HVSTW.CFG"), settings);
}

// Ctrl-C, SIGTERM or a hang-up while the night waits for the dump tool:
// the tool is stopped, nothing of the night is kept, and the stop says so
// on the console, in VEXOR.ERR, the sysop log and the history, with the
// signal's own status.
TEST(Beside, StopSignalEndsTheNightAtASafePointWithNothingKept) {
  if (kUnderWine) GTEST_SKIP() << "POSIX signals; wine has its own";
  struct Case {
    const char* name;
    int signal_number;
    int status;
    const char* named;
  };
  const Case kCases[] = {
      {"Interrupt", SIGINT, 130, "SIGINT (Ctrl-C)"},
      {"Terminate", SIGTERM, 143, "SIGTERM"},
      {"HangUp", SIGHUP, 129, "SIGHUP (the terminal closed)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    GameDir game(SmallGame());
    ASSERT_EQ(game.RunVexored().status, 0);
    SlowDownTheDumpTool(game);
    // The tool would wait for ever: only a stop of the tool ends the wait.
    WriteFileText(game / "KELTEMP.WAIT", "");
    const std::vector<std::string> work = {"KELTEMP.DAT", "KELTEMP.WAIT",
                                           "LOGS/HVSTW.LOG"};
    const Tree before = GameTree(game, work);
    const std::string sysop_before = game.Text("LOGS/HVSTW.LOG");
    const std::string history_before = game.Text("LOGS/VEXORED.LOG");
    BackgroundChild night(Background(game, VEXORED_BIN, "", -1, "night.out"));
    ASSERT_TRUE(night.WaitForOutput("waiting while KELTEMP.WAIT is there", 30))
        << night.Output();
    night.Signal(c.signal_number);
    EXPECT_EQ(night.Wait(30), c.status) << night.Output();
    const std::string said = "VEXORED: stopped by " + std::string(c.named) +
                             "; nothing of this night was committed; the "
                             "game is as it was before it";
    EXPECT_TRUE(HasLine(night.Output(), said)) << night.Output();
    EXPECT_EQ(game.ErrorLog(), "VEXORED ERROR :" + said.substr(9) + "\r\n");
    EXPECT_EQ(Differences(before, GameTree(game, work)),
              std::vector<std::string>{});
    EXPECT_FALSE(game.Exists(kCommitFolderName));
    EXPECT_FALSE(game.Exists("KELTEMP.DAT")) << "the dump tool went on";
    const std::string stop = std::string(c.named) + " asked it to stop";
    const std::string sysop = game.Text("LOGS/HVSTW.LOG");
    ASSERT_EQ(sysop.rfind(sysop_before, 0), 0u);
    EXPECT_EQ(
        Lines(sysop.substr(sysop_before.size())),
        (std::vector<std::string>{
            "******* VEXORED Starting **********", "VEXORED STOPPED: " + stop,
            "VEXORED: nothing of this night was committed; the game is "
            "as it was before it"}));
    const std::string history = game.Text("LOGS/VEXORED.LOG");
    ASSERT_EQ(history.rfind(history_before, 0), 0u);
    EXPECT_NE(JoinWrappedMessages(history.substr(history_before.size()))
                  .find("night stopped, exit " + std::to_string(c.status) +
                        ": " + stop),
              std::string::npos)
        << history;
    // The next night runs as any other.
    fs::remove(game / "KELTEMP.WAIT");
    fs::copy_file(KELVEXRO_BIN, game / kDumpToolName,
                  fs::copy_options::overwrite_existing);
    EXPECT_EQ(game.RunVexored().status, 0);
  }
}

}  // namespace
}  // namespace e2e
