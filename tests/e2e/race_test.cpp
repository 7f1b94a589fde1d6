// The game played beside the night: a program that opens a game file or a
// game log at a moment spread over the whole night (the undo too), writes
// a move, holds the file a while, writes another and closes it. Whatever
// the moment, the night ends having kept the game's moves: stopped (32,
// or 23 for an undo of a game changed since) with the moves in the game's
// file, or done with the moves in the game's file; never with the moves
// written to a file the night put aside.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "game_run.h"
#include "platform/commit_files.h"
#include "run/night_files.h"

namespace e2e {
namespace {

struct RaceCase {
  const char* name;
  const char* file;    // what the game opens
  long long offset;    // where it writes; -1: lines at its end
  const char* args;    // vexored's
  bool after_a_night;  // the game has had a night (for an undo)
  const char* share;   // what the game shares of the file (Windows)
  int runs;
};

void PrintTo(const RaceCase& c, std::ostream* os) { *os << c.name; }

// Bytes 76 to 90 of a sector record are kept as read by every night: a
// move written there stays whatever the night does to the sector.
constexpr long long kSectorMove = 4 * kSectorSize + 76;
// HVSTW.CFG keeps every byte after its 153rd.
constexpr long long kSettingsMove = 153;

void CopyGame(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive);
}

// Leftovers of a night that did not end in order.
std::vector<std::string> Leftovers(const fs::path& game) {
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(game)) {
    const std::string name = entry.path().filename().string();
    if (name == kNewCommitFolderName || name == kCommitFolderName ||
        (name.size() > 4 && name.substr(name.size() - 4) == kTempSuffix)) {
      left.push_back(entry.path().lexically_relative(game).generic_string());
    }
  }
  return left;
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

class Race : public testing::TestWithParam<RaceCase> {};

TEST_P(Race, TheGamesMovesAreNeverLost) {
  const RaceCase& c = GetParam();
  DemoGameOptions options;
  options.sectors = 500;
  GameDir game(options);
  ASSERT_TRUE(game.made());
  {
    // Room after the settings for the game's own bytes.
    std::vector<std::uint8_t> settings = game.Bytes(kGameSettingsFileName);
    settings.resize(kSettingsMove + 16, '.');
    WriteFileBytes(game / kGameSettingsFileName, settings);
  }
  if (c.after_a_night) {
    ASSERT_EQ(game.RunVexored().status, 0);
  }
  const fs::path work = game.path().parent_path() / "work";

  // How long a run takes here: the game's moments are spread over it.
  CopyGame(game.path(), work);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunProgramIn(work, VEXORED_BIN, c.args).status, 0);
  const int span_ms =
      static_cast<int>(1.3 * std::chrono::duration<double, std::milli>(
                                 std::chrono::steady_clock::now() - start)
                                 .count());

  std::mt19937 jitter(7);
  std::map<int, int> outcomes;
  for (int run = 0; run < c.runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    CopyGame(game.path(), work);
    const int delay = run * span_ms / c.runs +
                      static_cast<int>(jitter() % (span_ms / c.runs + 1));
    char first[32];
    char second[32];
    if (c.offset < 0) {
      std::snprintf(first, sizeof first, "RACER%04d-1", run);
      std::snprintf(second, sizeof second, "RACER%04d-2", run);
    } else {
      std::snprintf(first, sizeof first, "M%04dA", run);
      std::snprintf(second, sizeof second, "M%04dB", run);
    }
    const std::string offset =
        c.offset < 0 ? std::string("end") : std::to_string(c.offset);
    BackgroundChild racer(BackgroundIn(
        work, TEST_PROGRAM_BIN,
        std::string("race ") + c.file + " " + offset + " " +
            std::to_string(delay) + " " + c.share + " " + first + " " + second,
        -1, "racer.out"));
    ASSERT_TRUE(racer.WaitForOutput("ready", 30)) << racer.Output();
    const ProgramRun night = RunProgramIn(work, VEXORED_BIN, c.args);
    ASSERT_EQ(racer.Wait(60), 0) << racer.Output();
    ++outcomes[night.status];

    // An undo refuses a file the game changed since the night.
    const bool allowed =
        night.status == 0 || night.status == 32 ||
        (night.status == 23 && std::string(c.args) == "--undo");
    EXPECT_TRUE(allowed) << "at " << delay << " ms: " << night.output;
    const std::string text = ReadFileText(work / c.file);
    if (c.offset < 0) {
      // Each of the game's lines there once, whole, and the night's own
      // block whole around none of them.
      const std::string first_line = first + std::string("\r\n");
      const std::string second_line = second + std::string("\r\n");
      EXPECT_EQ(Count(text, first_line), 1) << "at " << delay << " ms";
      EXPECT_EQ(Count(text, second_line), 1) << "at " << delay << " ms";
      const std::size_t begin = text.find("******* VEXORED Starting");
      const std::size_t end = text.find("******* VEXORED Complete");
      if (night.status == 0 && begin != std::string::npos) {
        ASSERT_NE(end, std::string::npos) << text;
        EXPECT_EQ(text.substr(begin, end - begin).find("RACER"),
                  std::string::npos)
            << "at " << delay << " ms";
      }
    } else {
      ASSERT_GE(text.size(), static_cast<std::size_t>(c.offset + 12));
      EXPECT_EQ(text.substr(static_cast<std::size_t>(c.offset), 12),
                std::string(first) + second)
          << "at " << delay << " ms, status " << night.status << ": "
          << night.output;
    }
    EXPECT_EQ(Leftovers(work), std::vector<std::string>{})
        << "at " << delay << " ms";
    if (HasFailure()) break;
  }
  std::string summary;
  for (const auto& [status, n] : outcomes) {
    summary += " exit " + std::to_string(status) + ": " + std::to_string(n);
  }
  std::printf("%s, over %d ms:%s\n", c.name, span_ms, summary.c_str());
  RecordProperty("outcomes", summary);
}

INSTANTIATE_TEST_SUITE_P(
    Game, Race,
    testing::Values(
        RaceCase{"SectorFileDuringTheNight", "HVSTWSEC.D8A", kSectorMove, "",
                 false, "rw", kUnderWine ? 100 : 300},
        RaceCase{"SettingsDuringTheNight", "HVSTW.CFG", kSettingsMove, "",
                 false, "rwd", kUnderWine ? 100 : 200},
        RaceCase{"SysopLogDuringTheNight", "LOGS/HVSTW.LOG", -1, "", true, "rw",
                 kUnderWine ? 100 : 200},
        RaceCase{"SectorFileDuringTheUndo", "HVSTWSEC.D8A", kSectorMove,
                 "--undo", true, "none", kUnderWine ? 100 : 200}),
    [](const testing::TestParamInfo<RaceCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace e2e
