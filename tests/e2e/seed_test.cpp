// Nights with the system's clock stopped at one instant (faketime), as a
// board's scheduler starts them at nearly the same moment every day: the
// same files then give the same night byte for byte, and a game that the
// night before changed draws a night of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "game_run.h"

namespace e2e {
namespace {

constexpr const char* kInstant = "2026-03-14 04:30:00";

// True when the program `name` is on the PATH.
bool OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path == nullptr ? "" : path);
  for (std::string folder; std::getline(folders, folder, ':');) {
    std::error_code ec;
    if (!folder.empty() && fs::is_regular_file(fs::path(folder) / name, ec)) {
      return true;
    }
  }
  return false;
}

// True in a build with the address sanitizer, whose programs hang at their
// start under faketime (both take over the C library's clock and memory).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

#define REQUIRE_FAKETIME()                                                    \
  do {                                                                        \
    if (kUnderWine) {                                                         \
      GTEST_SKIP() << "faketime stops the clock of Linux programs only; the " \
                      "native run covers it";                                 \
    }                                                                         \
    if (kAddressSanitizer) {                                                  \
      GTEST_SKIP() << "faketime and the address sanitizer hang a program "    \
                      "together; the plain build covers it";                  \
    }                                                                         \
    if (!OnPath("faketime")) {                                                \
      GTEST_SKIP() << "no faketime on the PATH (Debian package faketime)";    \
    }                                                                         \
  } while (0)

// Runs vexored in `game` with the system's clock stopped at kInstant. The
// monotonic clock runs on, so that the wait for the dump tool is as ever.
ProgramRun RunVexoredAtTheInstant(const GameDir& game) {
  ChildOptions options;
  options.directory = game.path();
  options.argv = {"env",      "FAKETIME_DONT_FAKE_MONOTONIC=1",
                  "faketime", "-f",
                  kInstant,   VEXORED_BIN};
  options.output = game.path().parent_path() / "seed.out";
  const ChildRun child = RunChild(options);
  std::error_code ec;
  fs::remove(options.output, ec);
  return {child.status, JoinWrappedMessages(child.output), child.output};
}

// Where the worm hole went and its exits, as KELVEXOR.DAT holds them after
// the sector file's signature: the night's first draws.
std::vector<std::uint8_t> WormHoleDraws(const GameDir& game) {
  const std::vector<std::uint8_t> state = game.Bytes("KELVEXOR.DAT");
  EXPECT_EQ(state.size(), 44u);
  return std::vector<std::uint8_t>(state.begin() + 2, state.end());
}

// Copies the folder `from` to `to` whole, with each file's time of its last
// write, so that the copy is the same game to whatever looks at it.
void CopyGame(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive);
  for (const auto& entry : fs::recursive_directory_iterator(from)) {
    fs::last_write_time(to / entry.path().lexically_relative(from),
                        entry.last_write_time());
  }
}

TEST(Seed, TheSameFilesAtTheSameInstantGiveTheSameNight) {
  REQUIRE_FAKETIME();
  GameDir game;  // every switch on
  ASSERT_TRUE(game.made());
  const fs::path kept = game.path().parent_path() / "kept";
  CopyGame(game.path(), kept);

  const ProgramRun first = RunVexoredAtTheInstant(game);
  ASSERT_EQ(first.status, 0) << first.output;
  // The clock was stopped: the history of the nights says when.
  EXPECT_NE(game.Text("LOGS/VEXORED.LOG").find("2026-03-14 04:30"),
            std::string::npos)
      << game.Text("LOGS/VEXORED.LOG");
  const Tree after_first = TreeOf(game);

  CopyGame(kept, game.path());
  const ProgramRun second = RunVexoredAtTheInstant(game);
  ASSERT_EQ(second.status, 0) << second.output;
  EXPECT_EQ(second.output, first.output);
  EXPECT_EQ(Differences(after_first, TreeOf(game)), std::vector<std::string>{});
}

TEST(Seed, TheNextNightAtTheSameInstantDrawsAnew) {
  REQUIRE_FAKETIME();
  GameDir game;
  ASSERT_TRUE(game.made());
  std::vector<std::vector<std::uint8_t>> draws;
  std::vector<std::vector<std::uint8_t>> settings;
  for (int night = 1; night <= 3; ++night) {
    const ProgramRun run = RunVexoredAtTheInstant(game);
    ASSERT_EQ(run.status, 0) << "night " << night << "\n" << run.output;
    draws.push_back(WormHoleDraws(game));
    settings.push_back(game.Bytes("HVSTW.CFG"));
  }
  // With the time of day alone the worm hole would go back to the same
  // sector with the same exits every night; each night found the game that
  // the one before left.
  for (int a = 0; a < 3; ++a) {
    for (int b = a + 1; b < 3; ++b) {
      EXPECT_NE(draws[a], draws[b]) << "nights " << a + 1 << " and " << b + 1;
      EXPECT_NE(settings[a], settings[b])
          << "nights " << a + 1 << " and " << b + 1;
    }
  }
}

}  // namespace
}  // namespace e2e
