// vexored beside other programs: a second run in a game directory where one
// is running, a dump tool that waits for a key while a terminal is on
// standard input, and (under wine) a game file that another program holds
// open. These tests start programs in the background (POSIX).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "game_run.h"
#include "rmfile_builder.h"

namespace e2e {
namespace {

// A program started in the background through the shell, with its output
// in a file.
class Background {
 public:
  // Runs `command` in `dir`; standard input is `input` (the null device
  // when -1).
  Background(const fs::path& dir, const std::string& command, int input = -1)
      : out_(dir.parent_path() / (dir.filename().string() + ".bg.out")) {
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      const int in = input >= 0 ? input : open("/dev/null", O_RDONLY);
      const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in, 0);
      dup2(out, 1);
      dup2(out, 2);
      execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Background() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Waits up to `seconds` for the program's end: its exit status, or -1
  // when it was still running (it is killed then) or was killed.
  int Wait(double seconds) {
    const auto give_up = std::chrono::steady_clock::now() +
                         std::chrono::duration<double>(seconds);
    for (;;) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (std::chrono::steady_clock::now() >= give_up) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  void Kill() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  std::string Output() const { return ReadFileText(out_); }

  // Waits until the output holds `text`; false after `seconds`.
  bool WaitForOutput(const std::string& text, double seconds) const {
    const auto give_up = std::chrono::steady_clock::now() +
                         std::chrono::duration<double>(seconds);
    while (Output().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= give_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

 private:
  fs::path out_;
  pid_t pid_ = -1;
};

std::string Command(const std::string& program, const std::string& args = "") {
  return std::string(kProgramPrefix) + "\"" + program + "\"" + args;
}

DemoGameOptions SmallGame() {
  DemoGameOptions options;
  options.sectors = 500;
  return options;
}

// Makes the game's dump tool one that takes three seconds and writes no
// list; the list is the real tool's, made beforehand.
void SlowDownTheDumpTool(const GameDir& game) {
  ASSERT_EQ(RunProgramIn(game.path(), KELVEXRO_BIN).status, 0);
  fs::copy_file(TEST_PROGRAM_BIN, game / kDumpToolName,
                fs::copy_options::overwrite_existing);
}

TEST(Beside, SecondRunStopsAtOnceAndChangesNothing) {
  GameDir game(SmallGame());
  SlowDownTheDumpTool(game);
  Background first(game.path(), Command(VEXORED_BIN));
  // The first run is past its lock once it checks its files.
  ASSERT_TRUE(first.WaitForOutput("FOUND : HVSTWSEC.D8A", 20)) << first.Output();
  const auto error_log = game.Bytes("VEXOR.ERR");
  const auto settings = game.Bytes("HVSTW.CFG");
  const auto sectors = game.Bytes("HVSTWSEC.D8A");

  const auto start = std::chrono::steady_clock::now();
  const ProgramRun second = game.RunVexored();
  const double seconds = std::chrono::duration<double>(
                             std::chrono::steady_clock::now() - start)
                             .count();

  EXPECT_EQ(second.status, 33) << second.output;
  EXPECT_NE(second.output.find("VEXORED.LCK (another VEXORED is running in "
                               "this game directory)"),
            std::string::npos)
      << second.output;
  EXPECT_LT(seconds, 2.5) << "the second run waited for the first";
  EXPECT_EQ(game.Bytes("VEXOR.ERR"), error_log);
  EXPECT_EQ(game.Bytes("HVSTW.CFG"), settings);
  EXPECT_EQ(game.Bytes("HVSTWSEC.D8A"), sectors);

  EXPECT_EQ(first.Wait(60), 0) << first.Output();
  EXPECT_EQ(game.RunVexored().status, 0) << "the lock went with the run";
}

TEST(Beside, LockGoesWithAKilledRun) {
  if (kUnderWine) GTEST_SKIP() << "a killed wine program leaves its server";
  GameDir game(SmallGame());
  SlowDownTheDumpTool(game);
  Background first(game.path(), Command(VEXORED_BIN));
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
  Background night(game.path(), Command(VEXORED_BIN), terminal);
  const int status = night.Wait(30);
  close(terminal);
  close(master);

  EXPECT_EQ(status, 0) << "the night waited for a key\n" << night.Output();
  EXPECT_NE(night.Output().find("AAAAAAAAAAAAAAAA"), std::string::npos)
      << "the dump tool's report reaches the console\n"
      << night.Output();
}

TEST(Beside, GameFileHeldOpenIsFoundBeforeAnythingChanges) {
  if (!kUnderWine) {
    GTEST_SKIP() << "only Windows keeps a file that another program holds "
                    "open from being replaced";
  }
  GameDir game(SmallGame());
  ASSERT_EQ(game.RunVexored().status, 0);
  Background holder(game.path(),
                    Command(TEST_PROGRAM_BIN, " hold HVSTWPOR.DAT 8000"));
  // The holder's wine takes a moment to start and open the file.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const auto settings = game.Bytes("HVSTW.CFG");
  const auto sectors = game.Bytes("HVSTWSEC.D8A");
  const auto ports = game.Bytes("HVSTWPOR.DAT");

  const ProgramRun run = game.RunVexored();

  EXPECT_EQ(run.status, 32) << run.output;
  EXPECT_NE(run.output.find("HVSTWPOR.DAT (in use by another program)"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(game.Bytes("HVSTW.CFG"), settings);
  EXPECT_EQ(game.Bytes("HVSTWSEC.D8A"), sectors);
  EXPECT_EQ(game.Bytes("HVSTWPOR.DAT"), ports);
  EXPECT_NE(game.Text("VEXOR.ERR").find("HVSTWPOR.DAT"), std::string::npos);
  EXPECT_EQ(holder.Wait(30), 0) << holder.Output();
}

}  // namespace
}  // namespace e2e
