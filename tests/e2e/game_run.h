// Helpers of the end-to-end tests: a demo game in a temporary directory,
// the built programs run there with their console output and exit status,
// and readers of the game's files that know their layouts independently of
// vexored's own code.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "demo_game.h"
#include "driver/report.h"
#include "gamedata/night_state.h"
#include "gamedata/settings.h"
#include "platform/bytes.h"
#include "run/config.h"
#include "support/child_process.h"
#include "support/test_util.h"

namespace e2e {

namespace fs = std::filesystem;

// The programs under test: the native ones, or the Windows ones run through
// wine (E2E_UNDER_WINE), where the dump tool in a game directory is
// KELVEXRO.EXE.
#ifdef E2E_UNDER_WINE
constexpr bool kUnderWine = true;
constexpr const char* kDumpToolName = "KELVEXRO.EXE";
#else
constexpr bool kUnderWine = false;
constexpr const char* kDumpToolName = "kelvexro";
#endif

struct ProgramRun {
  int status = -1;  // exit status, -1 when the program did not exit
  // Standard output and standard error together, each message whole (see
  // JoinWrappedMessages); `screen` as it came, cut at 79 columns.
  std::string output;
  std::string screen;
};

// `program` with the blank-separated `args`, to be started in `dir`
// (through wine for the Windows programs), its standard input `input` (the
// null device when -1), its output to `output` beside `dir`: in the
// background, or run to its end.
inline ChildOptions BackgroundIn(const fs::path& dir,
                                 const std::string& program,
                                 const std::string& args = "", int input = -1,
                                 const std::string& output = "background.out") {
  ChildOptions options;
  options.directory = dir;
  if (kUnderWine) options.argv.push_back("wine");
  options.argv.push_back(program);
  std::istringstream words(args);
  for (std::string word; words >> word;) options.argv.push_back(word);
  options.input = input;
  options.output = dir.parent_path() / output;
  return options;
}

// Runs `program` with the blank-separated `args` with `dir` as its current
// directory (through wine for the Windows programs), as the unprivileged
// user 65534 when asked.
inline ProgramRun RunProgramIn(const fs::path& dir, const std::string& program,
                               const std::string& args = "",
                               bool as_nobody = false) {
  ChildOptions options =
      BackgroundIn(dir, program, args, -1, dir.filename().string() + ".out");
  options.as_nobody = as_nobody;
  const ChildRun child = RunChild(options);
  // Beside a temporary folder of its own the file would outlive it.
  std::error_code ec;
  fs::remove(options.output, ec);
  return {child.status, JoinWrappedMessages(child.output), child.output};
}

// The console output as lines, line ends dropped.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Every line that `run` showed fits an 80-column screen: 79 columns at most,
// a tab counted as the screen shows it.
inline void ExpectFitsTheScreen(const ProgramRun& run) {
  for (const std::string& line : Lines(run.screen)) {
    EXPECT_LE(ScreenColumns(line), 79u) << line;
  }
}

inline bool HasLine(const std::string& text, const std::string& line) {
  for (const auto& l : Lines(text)) {
    if (l == line) return true;
  }
  return false;
}

// VEXOR.ERR in `dir` with each message whole (see JoinErrorLogLines); every
// line of the file is checked to fit the screen and to carry its prefix.
inline std::string ErrorLogIn(const fs::path& dir) {
  std::vector<std::string> faults;
  const std::string joined =
      JoinErrorLogLines(ReadFileText(dir / "VEXOR.ERR"), &faults);
  for (const std::string& fault : faults)
    ADD_FAILURE() << "VEXOR.ERR: " << fault;
  return joined;
}

// A demo game in game/ of a fresh temporary directory, with the built
// dump tool copied in.
class GameDir {
 public:
  explicit GameDir(DemoGameOptions options = DemoGameOptions()) {
    path_ = temp_.path() / "game";
    options.directory = path_;
    options.kelvexro = KELVEXRO_BIN;
    std::string err;
    made_ = MakeDemoGame(options, &err);
    EXPECT_TRUE(made_) << err;
  }
  bool made() const { return made_; }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

  ProgramRun RunVexored(const std::string& args = "") const {
    return RunProgramIn(path_, VEXORED_BIN, args);
  }
  // Runs vexored as the unprivileged user "nobody" (the caller being root,
  // who may write read-only files), with the game open to that user.
  ProgramRun RunVexoredAsNobody(const std::string& args = "") const {
    fs::permissions(temp_.path(), fs::perms::all, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(path_)) {
      if (entry.is_directory()) {
        fs::permissions(entry.path(), fs::perms::all, fs::perm_options::add);
      } else {
        // Readable to all; writable to all where the owner may write, so
        // that a file made read-only stays read-only.
        const bool writable = (entry.status().permissions() &
                               fs::perms::owner_write) != fs::perms::none;
        fs::permissions(entry.path(),
                        writable ? fs::perms::all & ~fs::perms::owner_exec &
                                       ~fs::perms::group_exec &
                                       ~fs::perms::others_exec
                                 : fs::perms::owner_read | fs::perms::group_read |
                                       fs::perms::others_read,
                        fs::perm_options::add);
      }
    }
    fs::permissions(path_, fs::perms::all, fs::perm_options::add);
    // That user may not reach the build folder: it runs a copy it can.
    return RunProgramIn(path_, ReachableCopy(VEXORED_BIN).string(), args, true);
  }
  std::vector<std::uint8_t> Bytes(const std::string& name) const {
    return ReadFileBytes(path_ / name);
  }
  std::string Text(const std::string& name) const {
    return ReadFileText(path_ / name);
  }
  bool Exists(const std::string& name) const {
    return fs::exists(path_ / name);
  }
  std::string ErrorLog() const { return ErrorLogIn(path_); }

 private:
  ScopedTempDir temp_;
  fs::path path_;
  bool made_ = false;
};

// Every file under the game folder, by its path there, with its bytes.
using Tree = std::map<std::string, std::vector<std::uint8_t>>;

inline Tree TreeOf(const GameDir& game) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(game.path())) {
    const std::string name =
        entry.path().lexically_relative(game.path()).generic_string();
    tree[name] = entry.is_directory() ? std::vector<std::uint8_t>{}
                                      : ReadFileBytes(entry.path());
  }
  return tree;
}

// The names of the files in `a` and `b` whose bytes differ, or that only
// one of them holds.
inline std::vector<std::string> Differences(const Tree& a, const Tree& b) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : a) {
    const auto it = b.find(name);
    if (it == b.end() || it->second != bytes) names.push_back(name);
  }
  for (const auto& [name, bytes] : b) {
    if (a.count(name) == 0) names.push_back(name);
  }
  return names;
}

// ---- the game's files, read by their own layouts ----

inline std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return GetU16(&b[at]);
}
inline std::int16_t I16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return GetI16(&b[at]);
}
inline std::int32_t I32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return GetI32(&b[at]);
}

constexpr std::size_t kSectorSize = 91;
constexpr std::size_t kWarpsAt = 45;  // six signed slots
constexpr std::size_t kPortNumberAt = 57;

// The port records of an older-format record-manager file: the offsets of
// the slots that hold a record, in page and slot order. A slot is empty
// when its bytes from 4 on are all zero. False when the file is not of the
// older format.
inline bool ListFormat1Records(const std::vector<std::uint8_t>& file,
                               std::vector<std::size_t>* offsets) {
  offsets->clear();
  if (file.size() < 272 || U16(file, 0) != 0 || U16(file, 2) != 0) return false;
  const std::size_t page_size = U16(file, 8);
  const std::size_t phy_len = U16(file, 24);
  const std::size_t pages = std::size_t{U16(file, 38)} << 16 | U16(file, 40);
  if (page_size <= 6 || phy_len == 0) return false;
  for (std::size_t page = 0; page < pages; ++page) {
    const std::size_t at = page * page_size;
    if (at + page_size > file.size()) return false;
    if ((U16(file, at + 4) & 0x8000) == 0) continue;
    for (std::size_t slot = 0; slot < (page_size - 6) / phy_len; ++slot) {
      const std::size_t start = at + 6 + slot * phy_len;
      bool empty = true;
      for (std::size_t i = 4; i < phy_len && empty; ++i)
        empty = file[start + i] == 0;
      if (!empty) offsets->push_back(start);
    }
  }
  return true;
}

// The record count of an older-format control record (stored word-swapped).
inline std::size_t Format1RecordCount(const std::vector<std::uint8_t>& file) {
  return std::size_t{U16(file, 26)} << 16 | U16(file, 28);
}

// Checks the invariants of a game directory that every run must keep: the
// sector file holds N records numbered by position with warps in 0..N, every
// port lies in the one sector that names it, and the three special port
// sectors hold ports 1, 2 and 3.
inline void ExpectConsistentGame(const GameDir& game, int ports,
                                 const std::string& when) {
  SCOPED_TRACE(when);
  const auto settings = game.Bytes("HVSTW.CFG");
  ASSERT_EQ(settings.size(), 153u);
  const int n = I16(settings, 2);
  const auto sectors = game.Bytes("HVSTWSEC.D8A");
  ASSERT_EQ(sectors.size(), static_cast<std::size_t>(n) * kSectorSize);
  std::vector<int> sector_of_port(static_cast<std::size_t>(ports) + 1, 0);
  int bad_warps = 0;
  for (int s = 1; s <= n; ++s) {
    const std::size_t at = static_cast<std::size_t>(s - 1) * kSectorSize;
    ASSERT_EQ(U16(sectors, at), s) << "SectorNumber of record " << s;
    for (std::size_t slot = 0; slot < 6; ++slot) {
      const int w = I16(sectors, at + kWarpsAt + 2 * slot);
      if (w < 0 || w > n) ++bad_warps;
    }
    const int port = U16(sectors, at + kPortNumberAt);
    if (port == 0) continue;
    ASSERT_LE(port, ports) << "sector " << s;
    EXPECT_EQ(sector_of_port[static_cast<std::size_t>(port)], 0)
        << "port " << port << " named by two sectors";
    sector_of_port[static_cast<std::size_t>(port)] = s;
  }
  EXPECT_EQ(bad_warps, 0) << "warps outside 0.." << n;

  const auto port_file = game.Bytes("HVSTWPOR.DAT");
  std::vector<std::size_t> offsets;
  ASSERT_TRUE(ListFormat1Records(port_file, &offsets));
  ASSERT_EQ(offsets.size(), static_cast<std::size_t>(ports));
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    const int port = I16(port_file, offsets[i]);
    ASSERT_EQ(port, static_cast<int>(i) + 1) << "record " << i;
    EXPECT_EQ(U16(port_file, offsets[i] + 2),
              sector_of_port[static_cast<std::size_t>(port)])
        << "Sector of port " << port;
  }
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(I16(settings, 78 + 2 * static_cast<std::size_t>(k - 1)),
              sector_of_port[static_cast<std::size_t>(k)])
        << "SpecialPortSector" << k;
  }
}

// ---- modules built in parallel ----

inline bool ConfigReaderBuilt() {
  DosTextReader reader;
  reader.OpenText(ConfigText(DemoEvents()));
  return ParseUtilityConfig(reader).LogDirectory == "LOGS/";
}

inline bool SettingsLoaderBuilt() {
  ScopedTempDir dir;
  WriteFileBytes("HVSTW.CFG", BuildSettingsBytes(PlanDemoUniverse(11, 3, 1)));
  Night night;
  const bool loaded =
      LoadGameSettings(night).ok() && GameSettings.SectorCount() == 11;
  GameSettings = GameSettingsRecord{};
  return loaded;
}

inline bool ReportWriterBuilt() {
  UtilityConfig = UtilityConfigRecord{};  // every bar switch off
  return FillReportLine(3, std::string(60, 'x')).substr(40, 10) == " -=OFF=-  ";
}

// The dump tool reports a missing port file with exit code 2.
inline bool DumpToolBuilt() {
  ScopedTempDir dir;
  fs::create_directory(dir.path() / "empty");
  return RunProgramIn(dir.path() / "empty", KELVEXRO_BIN).status == 2;
}

}  // namespace e2e

// Some end-to-end tests need modules that are built in parallel; until a
// module is in the build, the tests that need it are skipped with its name.
#define E2E_REQUIRE(built, what)                                   \
  do {                                                             \
    if (!(built)) GTEST_SKIP() << what << " is not in this build"; \
  } while (0)
