// Fault injection: the real vexored (with the real kelvexro) on a demo game
// of 20,000 sectors and 2,999 ports with every event on, killed at many
// moments, stopped by a file-size limit or a full disk, blocked by
// obstacles and fed damaged inputs. After each fault every game file must
// be whole: its old content or a complete new one, with no byte changed
// outside the fields the events assign, and a following run must complete.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "demo_game.h"
#include "platform/bytes.h"
#include "platform/commit.h"
#include "platform/commit_files.h"
#include "support/child_process.h"
#include "support/test_util.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSectors = 20000;
constexpr int kPorts = 2999;

// How a night is run: killed after a while, under a file-size limit, as an
// unprivileged user, with an argument.
struct RunAs {
  long kill_after_us = -1;
  long file_size_limit = -1;
  bool as_nobody = false;
  const char* argument = nullptr;
};

// Runs vexored in `dir`; its output goes beside the folder.
ChildRun RunVexored(const fs::path& dir, const RunAs& as = {}) {
  ChildOptions options;
  options.directory = dir;
  // An unprivileged user may not reach the build folder (a clone in a
  // folder only its owner can enter): it runs a copy it can reach.
  options.argv = {as.as_nobody ? ReachableCopy(VEXORED_BIN).string()
                               : std::string(VEXORED_BIN)};
  if (as.argument != nullptr) options.argv.push_back(as.argument);
  options.kill_after_us = as.kill_after_us;
  options.file_size_limit = as.file_size_limit;
  options.as_nobody = as.as_nobody;
  options.output = dir.parent_path() / (dir.filename().string() + ".out");
  return RunChild(options);
}

bool IsRoot() { return geteuid() == 0; }

// VEXOR.ERR in `dir`, each message whole; its lines checked as a sysop's
// screen and FIND need them.
std::string ErrorLogOf(const fs::path& dir) {
  if (!fs::exists(dir / "VEXOR.ERR")) return "";
  std::vector<std::string> faults;
  const std::string joined =
      JoinErrorLogLines(ReadFileText(dir / "VEXOR.ERR"), &faults);
  for (const std::string& fault : faults)
    ADD_FAILURE() << "VEXOR.ERR: " << fault;
  return joined;
}

using FieldList = std::vector<std::pair<std::size_t, std::size_t>>;

// Which bytes of a record of `size` bytes lie in the listed fields.
std::vector<bool> FieldMask(std::size_t size, const FieldList& fields) {
  std::vector<bool> mask(size, false);
  for (const auto& [start, width] : fields) {
    for (std::size_t i = start; i < start + width; ++i) mask[i] = true;
  }
  return mask;
}

// The bytes of a record outside the fields the events may assign.
bool SameOutside(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                 std::size_t offset, const std::vector<bool>& assigned) {
  for (std::size_t i = 0; i < assigned.size(); ++i) {
    if (!assigned[i] && a[offset + i] != b[offset + i]) return false;
  }
  return true;
}

// Fields of HVSTW.CFG that a run assigns: Turns, ColonistRegen,
// PlanetDensity, the special port sectors, the skittishness values,
// PhotonDuration, NavHazDecay and PortRegen.
const std::vector<bool> kSettingsFields = FieldMask(
    153, {{14, 2}, {31, 2}, {41, 1}, {78, 6}, {98, 2}, {107, 2}, {111, 1}, {116, 2}});

// Fields of a sector record that a run assigns: the warps and the port
// number, the garrison (fighters, their owner, mines) and the mines' owner.
const std::vector<bool> kSectorFields = FieldMask(91, {{45, 14}, {60, 7}, {74, 2}});

class GameFiles {
 public:
  explicit GameFiles(const fs::path& dir) : dir_(dir) {
    settings_ = ReadFileBytes(dir / "HVSTW.CFG");
    sectors_ = ReadFileBytes(dir / "HVSTWSEC.D8A");
    ports_ = ReadFileBytes(dir / "HVSTWPOR.DAT");
  }

  // A sector file as a run may leave it: N whole records, every byte
  // outside the assigned fields as in the original, every warp in 0 to N.
  ::testing::AssertionResult SectorFileWhole(const fs::path& path) const {
    const auto bytes = ReadFileBytes(path);
    if (bytes.size() != sectors_.size()) {
      return ::testing::AssertionFailure()
             << path << " has " << bytes.size() << " bytes, not " << sectors_.size();
    }
    for (std::size_t s = 0; s < kSectors; ++s) {
      const std::size_t at = s * 91;
      if (!SameOutside(bytes, sectors_, at, kSectorFields)) {
        return ::testing::AssertionFailure()
               << path << ": record " << s + 1 << " changed outside its fields";
      }
      for (int slot = 0; slot < 6; ++slot) {
        const auto warp = GetI16(&bytes[at + 45 + 2 * std::size_t(slot)]);
        if (warp < 0 || warp > kSectors) {
          return ::testing::AssertionFailure()
                 << path << ": sector " << s + 1 << " warps to " << warp;
        }
      }
    }
    return ::testing::AssertionSuccess();
  }

  // Every game file whole; the backups the run names whole when present.
  ::testing::AssertionResult Whole() const {
    const auto settings = ReadFileBytes(dir_ / "HVSTW.CFG");
    if (settings.size() != settings_.size() ||
        !SameOutside(settings, settings_, 0, kSettingsFields)) {
      return ::testing::AssertionFailure() << "HVSTW.CFG is not whole";
    }
    auto result = SectorFileWhole(dir_ / "HVSTWSEC.D8A");
    if (!result) return result;
    for (const char* backup : {"SECTTEMP.D8A", "LOGS/HVSTWSEC.D8A"}) {
      if (fs::is_regular_file(dir_ / backup)) {
        result = SectorFileWhole(dir_ / backup);
        if (!result) return result;
      }
    }
    const auto ports = ReadFileBytes(dir_ / "HVSTWPOR.DAT");
    if (ports.size() != ports_.size()) {
      return ::testing::AssertionFailure() << "HVSTWPOR.DAT has " << ports.size() << " bytes";
    }
    std::vector<bool> sector_word(ports.size(), false);
    for (int k = 1; k <= kPorts; ++k) {
      const std::size_t at = DemoPortRecordOffset(k) + 2;
      sector_word[at] = sector_word[at + 1] = true;
    }
    for (std::size_t i = 0; i < ports.size(); ++i) {
      if (!sector_word[i] && ports[i] != ports_[i]) {
        return ::testing::AssertionFailure() << "HVSTWPOR.DAT changed at byte " << i;
      }
    }
    if (fs::exists(dir_ / "KELVEXOR.DAT") && fs::file_size(dir_ / "KELVEXOR.DAT") != 44) {
      return ::testing::AssertionFailure() << "KELVEXOR.DAT is not 44 bytes";
    }
    return ::testing::AssertionSuccess();
  }

  // After a complete run: the port file, the sector file and HVSTW.CFG
  // agree on where every port lies.
  ::testing::AssertionResult Consistent() const {
    const auto settings = ReadFileBytes(dir_ / "HVSTW.CFG");
    const auto sectors = ReadFileBytes(dir_ / "HVSTWSEC.D8A");
    const auto ports = ReadFileBytes(dir_ / "HVSTWPOR.DAT");
    for (int k = 1; k <= kPorts; ++k) {
      const std::size_t at = DemoPortRecordOffset(k);
      const int sector = GetU16(&ports[at + 2]);
      const std::size_t rec = static_cast<std::size_t>(sector - 1) * 91;
      const int named = GetU16(&sectors[rec + 57]);
      if (named != k) {
        return ::testing::AssertionFailure()
               << "port " << k << " lies in " << sector << " whose record names port "
               << named;
      }
      if (k <= 3) {
        const int special = GetI16(&settings[78 + 2 * std::size_t(k - 1)]);
        if (special != sector) {
          return ::testing::AssertionFailure() << "special port " << k << " lies in " << sector
                                               << " but HVSTW.CFG says " << special;
        }
      }
    }
    return ::testing::AssertionSuccess();
  }

 private:
  fs::path dir_;
  std::vector<std::uint8_t> settings_, sectors_, ports_;
};

class FaultInjection : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = fs::temp_directory_path() / ("vexored-fault-base-" + std::to_string(getpid()));
    fs::remove_all(base_);
    DemoGameOptions options;
    options.directory = base_;
    options.sectors = kSectors;
    options.ports = kPorts;
    options.seed = 20261222;
    options.kelvexro = KELVEXRO_BIN;
    std::string err;
    ASSERT_TRUE(MakeDemoGame(options, &err)) << err;
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }

  // A fresh copy of the demo game; with `for_nobody`, open to an
  // unprivileged user too (root refuses to work in such a folder).
  fs::path FreshGame(bool for_nobody = false) {
    const fs::path dir = temp_.path() / ("game" + std::to_string(++games_));
    fs::copy(base_, dir, fs::copy_options::recursive);
    if (!for_nobody) return dir;
    fs::permissions(temp_.path(), fs::perms::all, fs::perm_options::add);
    for (auto& entry : fs::recursive_directory_iterator(dir)) {
      fs::permissions(entry.path(), fs::perms::all, fs::perm_options::add);
    }
    fs::permissions(dir, fs::perms::all, fs::perm_options::add);
    return dir;
  }

  static fs::path base_;
  ScopedTempDir temp_;
  int games_ = 0;
};

fs::path FaultInjection::base_;

TEST_F(FaultInjection, CompleteRunsKeepTheFilesConsistent) {
  const fs::path game = FreshGame();
  const GameFiles before(game);
  for (int run = 0; run < 3; ++run) {
    const ChildRun result = RunVexored(game);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(before.Whole());
    EXPECT_TRUE(before.Consistent()) << "after run " << run + 1;
  }
}

// The files a night replaces as one, by name, "-" for one not there.
using NightFiles = std::map<std::string, std::vector<std::uint8_t>>;

const char* const kNightFileNames[] = {"HVSTW.CFG", "HVSTWSEC.D8A", "HVSTWPOR.DAT",
                                       "KELVEXOR.DAT"};

NightFiles NightFilesOf(const fs::path& dir) {
  NightFiles files;
  for (const char* name : kNightFileNames) {
    files[name] = fs::exists(dir / name) ? ReadFileBytes(dir / name)
                                         : std::vector<std::uint8_t>{'-'};
  }
  return files;
}

// The undo set as its record names it: each file with its bytes, "-" for
// one that was not there.
NightFiles UndoSetOf(const fs::path& dir) {
  NightFiles set;
  CommitRecord record;
  if (!CommitRecord::Read((dir / kUndoFolderName / kCommitListName).string(),
                          &record)
           .ok()) {
    return set;
  }
  for (const CommitStep& step : record.steps) {
    for (const char* name : kNightFileNames) {
      if (step.target != name) continue;
      set[name] = step.before.exists
                      ? ReadFileBytes(dir / kUndoFolderName / step.kept)
                      : std::vector<std::uint8_t>{'-'};
    }
  }
  return set;
}

// True when the files are those of a complete night that began with
// `before`: every file the night replaced is kept in the undo set as it was,
// every other one is as it was, and KELVEXOR.DAT holds the new sector
// file's signature.
::testing::AssertionResult CompleteNightAfter(const fs::path& dir,
                                              const NightFiles& before) {
  const NightFiles now = NightFilesOf(dir);
  const NightFiles kept = UndoSetOf(dir);
  for (const auto& [name, bytes] : before) {
    const auto in_set = kept.find(name);
    if (in_set == kept.end() ? now.at(name) != bytes : in_set->second != bytes) {
      return ::testing::AssertionFailure()
             << name << " is neither as before the night nor kept as before it";
    }
  }
  const auto& sectors = now.at("HVSTWSEC.D8A");
  std::uint16_t signature = 0;
  for (std::size_t at = 0; at + 91 <= sectors.size(); at += 91) {
    signature ^= GetU16(&sectors[at + 45]);
  }
  const auto& worm = now.at("KELVEXOR.DAT");
  if (worm.size() != 44 || GetU16(&worm[0]) != signature) {
    return ::testing::AssertionFailure() << "KELVEXOR.DAT does not match HVSTWSEC.D8A";
  }
  return ::testing::AssertionSuccess();
}

std::size_t CountLines(const std::string& text, const std::string& line) {
  std::size_t count = 0;
  for (std::size_t at = 0; (at = text.find(line + "\r\n", at)) != std::string::npos;
       at += line.size()) {
    ++count;
  }
  return count;
}

long MicrosecondsOf(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return long(std::chrono::duration_cast<std::chrono::microseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count());
}

TEST_F(FaultInjection, KilledNightsAreAllOrNothing) {
  const fs::path game = FreshGame();
  const GameFiles original(game);
  // How long a whole night takes here sets the range of the kill moments:
  // the shortest of three nights, so that one slowed by other work on the
  // machine does not put most kills after the end.
  long night_us = std::numeric_limits<long>::max();
  int complete = 0;
  for (int run = 0; run < 3; ++run) {
    night_us = std::min(night_us, MicrosecondsOf([&] {
                          ASSERT_EQ(RunVexored(game).status, 0);
                        }));
    ++complete;
  }
  night_us = std::max<long>(1000, night_us);
  std::mt19937 random(12345);
  std::uniform_int_distribution<long> night_moment(0, night_us * 11 / 10);
  std::uniform_int_distribution<long> start_moment(0, 8000);
  int killed = 0, records = 0, killed_finishing = 0, killed_undoing = 0;
  for (int i = 0; i < 1500 && killed < 300; ++i) {
    SCOPED_TRACE("night " + std::to_string(i));
    const NightFiles before = NightFilesOf(game);
    const long after = night_moment(random);
    if (RunVexored(game, {after, -1, false}).status == -1) ++killed;
    // A start that only finishes what the night left: itself killed at times
    // while it finishes a commit.
    if (fs::exists(game / kCommitFolderName)) {
      ++records;
      for (int k = 0; k < 2; ++k) {
        if (RunVexored(game, {start_moment(random), -1, false, "--version"})
                    .status == -1 &&
            fs::exists(game / kCommitFolderName)) {
          ++killed_finishing;
        }
      }
    }
    ASSERT_EQ(RunVexored(game, {-1, -1, false, "--version"}).status, 0);
    ASSERT_FALSE(fs::exists(game / kCommitFolderName));
    ASSERT_TRUE(original.Whole()) << "killed after " << after << " us";
    if (NightFilesOf(game) != before) {
      ASSERT_TRUE(CompleteNightAfter(game, before)) << "killed after " << after << " us";
      ++complete;
    }
    ASSERT_TRUE(original.Consistent()) << "killed after " << after << " us";

    // Now and then an undo, killed at a moment of its own.
    if (i % 20 == 10 && fs::exists(game / kUndoFolderName / kCommitListName)) {
      const NightFiles last = NightFilesOf(game);
      const NightFiles kept = UndoSetOf(game);
      // An undo is a short commit: its kills fall within a fraction of a
      // night's time.
      std::uniform_int_distribution<long> undo_moment(0, night_us / 3);
      if (RunVexored(game, {undo_moment(random), -1, false, "--undo"}).status == -1) {
        ++killed_undoing;
      }
      ASSERT_EQ(RunVexored(game, {-1, -1, false, "--version"}).status, 0);
      NightFiles now = NightFilesOf(game);
      if (now != last) {
        for (const auto& [name, bytes] : kept) {
          ASSERT_EQ(now.at(name), bytes) << name << " after an undo";
        }
        ASSERT_FALSE(fs::exists(game / kUndoFolderName))
            << "the set went with the undo";
      }
      ASSERT_TRUE(original.Whole());
      ASSERT_TRUE(original.Consistent()) << "after an undo";
    }
  }
  EXPECT_GE(killed, 300);
  EXPECT_GT(records, 0) << "no kill came during a commit";
  std::printf("[ figures  ] %d nights killed, %d complete, %d left a commit record; "
              "%d starts killed while finishing one, %d undos killed\n",
              killed, complete, records, killed_finishing, killed_undoing);
  // Each complete night appended its lines once, and no other night did.
  const std::string sysop = ReadFileText(game / "LOGS" / "HVSTW.LOG");
  EXPECT_EQ(CountLines(sysop, "******* VEXORED Starting **********"),
            std::size_t(complete));
  EXPECT_EQ(CountLines(sysop, "******* VEXORED Complete **********"),
            std::size_t(complete));
  // The game goes on: a night after all the kills completes.
  const ChildRun last = RunVexored(game);
  EXPECT_EQ(last.status, 0) << last.output;
  EXPECT_TRUE(original.Whole());
  EXPECT_TRUE(original.Consistent());
}

TEST_F(FaultInjection, FileSizeLimitStopsBeforeTheCommit) {
  const fs::path game = FreshGame();
  const GameFiles before(game);
  const NightFiles files = NightFilesOf(game);
  const long limit = static_cast<long>(fs::file_size(game / "HVSTWSEC.D8A")) / 2;
  const ChildRun result = RunVexored(game, {-1, limit, false});
  EXPECT_EQ(result.status, 101) << result.output;
  EXPECT_NE(result.output.find("DOS error 101"), std::string::npos) << result.output;
  EXPECT_NE(ErrorLogOf(game).find("DOS error 101"), std::string::npos);
  EXPECT_TRUE(NightFilesOf(game) == files);
  EXPECT_EQ(RunVexored(game).status, 0);
  EXPECT_TRUE(before.Whole());
}

TEST_F(FaultInjection, FullDiskStopsBeforeTheCommit) {
  if (!IsRoot()) GTEST_SKIP() << "a small filesystem needs root to mount";
  const fs::path mount_point = temp_.path() / "small";
  fs::create_directory(mount_point);
  // Room for the game and a little more, not for its rewrites; the dump
  // tool's copy in the game takes room of its own.
  const fs::path base_sectors = base_ / "HVSTWSEC.D8A";
  const auto room = fs::file_size(base_sectors) + fs::file_size(base_ / "HVSTWPOR.DAT") +
                    fs::file_size(base_ / "kelvexro") + 600 * 1024;
  const std::string options = "size=" + std::to_string(room);
  if (mount("vexored-test", mount_point.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    GTEST_SKIP() << "this machine allows no small filesystem for the test";
  }
  const fs::path game = mount_point / "game";
  fs::copy(base_, game, fs::copy_options::recursive);
  const NightFiles files = NightFilesOf(game);
  // The check says so first, naming the need and the room.
  const ChildRun check = RunVexored(game, {-1, -1, false, "--check"});
  EXPECT_EQ(check.status, 2) << check.output;
  EXPECT_NE(check.output.find("make room for the night"), std::string::npos)
      << check.output;
  const ChildRun result = RunVexored(game);
  EXPECT_EQ(result.status, 101) << result.output;
  EXPECT_NE(ErrorLogOf(game).find("DOS error 101"), std::string::npos)
      << "the stop's line is in VEXOR.ERR";
  EXPECT_TRUE(NightFilesOf(game) == files);
  EXPECT_FALSE(fs::exists(game / kCommitFolderName));

  // A disk that fills while the night runs (a dump tool that takes its
  // time, and a file that takes the room meanwhile): the night stops with
  // 101 all the same, with its line in VEXOR.ERR, and nothing changed.
  ASSERT_EQ(umount(mount_point.c_str()), 0);
  const auto big = fs::file_size(base_sectors) * 5 +
                   fs::file_size(base_ / "HVSTWPOR.DAT") * 3 +
                   fs::file_size(base_ / "kelvexro") + 2 * 1024 * 1024;
  const std::string roomy = "size=" + std::to_string(big);
  ASSERT_EQ(
      mount("vexored-test", mount_point.c_str(), "tmpfs", 0, roomy.c_str()), 0);
  fs::copy(base_, game, fs::copy_options::recursive);
  ChildOptions list;
  list.directory = game;
  list.argv = {(game / "kelvexro").string()};
  ASSERT_EQ(RunChild(list).status, 0);
  fs::rename(game / "KELTEMP.DAT", game / "KELTEMP.SAV");
  fs::copy_file(TEST_PROGRAM_BIN, game / "kelvexro",
                fs::copy_options::overwrite_existing);
  const NightFiles before_filling = NightFilesOf(game);
  ChildOptions night;
  night.directory = game;
  night.argv = {VEXORED_BIN};
  night.output = temp_.path() / "filling.out";
  BackgroundChild running(night);
  ASSERT_TRUE(running.WaitForOutput("Preparing", 20)) << running.Output();
  {
    std::FILE* filler = std::fopen((mount_point / "FILLER").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    std::vector<char> block(64 * 1024, 'x');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
    }
    std::fclose(filler);
  }
  EXPECT_EQ(running.Wait(60), 101) << running.Output();
  EXPECT_NE(ErrorLogOf(game).find("DOS error 101"), std::string::npos)
      << ErrorLogOf(game);
  EXPECT_TRUE(NightFilesOf(game) == before_filling);
  EXPECT_FALSE(fs::exists(game / kCommitFolderName));
  umount(mount_point.c_str());
}

// A disk with no byte free at the start of the night: the stop's line
// reaches VEXOR.ERR all the same, from the room that the run's own files
// keep from the night before: VEXOR.ERR's own, or, when the sysop removed
// VEXOR.ERR since, the lock file's.
TEST_F(FaultInjection, FullDiskAtZeroBytesFreeStillLogsTheStop) {
  if (!IsRoot()) GTEST_SKIP() << "a small filesystem needs root to mount";
  const fs::path mount_point = temp_.path() / "small";
  fs::create_directory(mount_point);
  const fs::path base_sectors = base_ / "HVSTWSEC.D8A";
  const auto room = fs::file_size(base_sectors) * 5 +
                    fs::file_size(base_ / "HVSTWPOR.DAT") * 3 +
                    fs::file_size(base_ / "kelvexro") + 2 * 1024 * 1024;
  const std::string options = "size=" + std::to_string(room);
  const struct {
    const char* name;
    bool error_log_removed;
  } kCases[] = {{"the last night's VEXOR.ERR", false},
                {"VEXOR.ERR removed since", true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (mount("vexored-test", mount_point.c_str(), "tmpfs", 0,
              options.c_str()) != 0) {
      GTEST_SKIP() << "this machine allows no small filesystem for the test";
    }
    const fs::path game = mount_point / "game";
    fs::copy(base_, game, fs::copy_options::recursive);
    // The output goes off the small disk: a file there that a run empties
    // would give room back.
    ChildOptions night;
    night.directory = game;
    night.argv = {VEXORED_BIN};
    night.output = temp_.path() / "night.out";
    ASSERT_EQ(RunChild(night).status, 0);
    if (c.error_log_removed) fs::remove(game / "VEXOR.ERR");
    {
      std::FILE* filler = std::fopen((mount_point / "FILLER").c_str(), "wb");
      ASSERT_NE(filler, nullptr);
      std::vector<char> block(4096, 'x');
      while (std::fwrite(block.data(), 1, block.size(), filler) ==
             block.size()) {
      }
      std::fclose(filler);
    }
    const fs::space_info space = fs::space(mount_point);
    ASSERT_EQ(space.available, 0u);
    const NightFiles files = NightFilesOf(game);
    const ChildRun result = RunChild(night);
    EXPECT_EQ(result.status, 101) << result.output;
    EXPECT_NE(ErrorLogOf(game).find("DOS error 101"), std::string::npos)
        << "the stop's line is in VEXOR.ERR";
    EXPECT_TRUE(NightFilesOf(game) == files);
    ASSERT_EQ(umount(mount_point.c_str()), 0);
  }
}

struct ObstacleCase {
  const char* name;
  void (*make)(const fs::path& game);
  bool as_nobody;
  int status;
  const char* file_in_output;
};

const ObstacleCase kObstacles[] = {
    {"read-only game directory",
     [](const fs::path& game) { fs::permissions(game, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove); },
     true, 5, "VEXORED.LCK"},
    {"read-only sector file",
     [](const fs::path& game) { fs::permissions(game / "HVSTWSEC.D8A", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, fs::perm_options::replace); },
     true, 0, "DID NOT FIND :HVSTWSEC.D8A"},
    {"directory where SECTTEMP.D8A goes",
     [](const fs::path& game) { fs::create_directory(game / "SECTTEMP.D8A"); },
     false, 5, "SECTTEMP.D8A"},
    {"directory where KELPOR.DAT goes",
     [](const fs::path& game) { fs::create_directory(game / "KELPOR.DAT"); },
     false, 5, "KELPOR.DAT"},
    {"missing log directory",
     [](const fs::path& game) { fs::remove_all(game / "LOGS"); },
     false, 3, "log directory \"LOGS/\" of line 3"},
    {"HVSTW.CFG of 152 bytes",
     [](const fs::path& game) { fs::resize_file(game / "HVSTW.CFG", 152); },
     false, 100, "HVSTW.CFG"},
    {"sector file short of SectorCount records",
     [](const fs::path& game) { fs::resize_file(game / "HVSTWSEC.D8A", (kSectors - 1) * 91); },
     false, 100, "HVSTWSEC.D8A"},
};

TEST_F(FaultInjection, ObstaclesStopWithTheirStatusAndTouchNothing) {
  for (const auto& c : kObstacles) {
    SCOPED_TRACE(c.name);
    if (c.as_nobody && !IsRoot()) continue;  // the user running the tests is the obstacle
    const fs::path game = FreshGame(c.as_nobody);
    c.make(game);
    const NightFiles files = NightFilesOf(game);
    const ChildRun result = RunVexored(game, {-1, -1, c.as_nobody});
    EXPECT_EQ(result.status, c.status) << result.output;
    EXPECT_NE(result.output.find(c.file_in_output), std::string::npos) << result.output;
    EXPECT_TRUE(NightFilesOf(game) == files) << "a game file changed";
    EXPECT_FALSE(fs::exists(game / kCommitFolderName));
    // VEXOR.ERR says why, where the run could make it.
    if (fs::exists(game / "VEXOR.ERR")) {
      EXPECT_NE(ErrorLogOf(game).find(c.file_in_output), std::string::npos);
    }
  }
}

// A dump tool that makes no list of this night's port file: an old list
// never stands in for it, and the night stops before any change.
TEST_F(FaultInjection, NoListOfTonightsPortFileStopsTheNight) {
  const struct {
    const char* name;
    void (*make)(const fs::path& game);
    const char* says;
  } cases[] = {
      // The tool's own words give the reason.
      {"a list the tool cannot write, an old one there",
       [](const fs::path& game) {
         fs::create_directory(game / "KELTEMP.TMP");
         WriteFileText(game / "KELTEMP.DAT", "1030\r\n140\r\nabc\r\n\x1a");
       },
       "the dump tool made no list; it said: KELTEMP.DAT: cannot create:"},
      {"a port file the tool rejects, an old list there",
       [](const fs::path& game) {
         std::vector<std::uint8_t> junk(fs::file_size(game / "HVSTWPOR.DAT"),
                                        0x5A);
         WriteFileBytes(game / "HVSTWPOR.DAT", junk);
       },
       "the dump tool made no list: HVSTWPOR.DAT is not a record-manager "
       "file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path game = FreshGame();
    ASSERT_EQ(RunVexored(game).status, 0);
    c.make(game);
    const NightFiles files = NightFilesOf(game);
    const ChildRun result = RunVexored(game);
    EXPECT_EQ(result.status, 2) << result.output;
    EXPECT_NE(JoinWrappedMessages(result.output).find(c.says),
              std::string::npos)
        << result.output;
    EXPECT_TRUE(NightFilesOf(game) == files) << "a game file changed";
    EXPECT_FALSE(fs::exists(game / kCommitFolderName));
  }
}

// The free bytes of the file system of `dir`.
std::uint64_t FreeBytes(const fs::path& dir) {
  struct statvfs system {};
  if (statvfs(dir.c_str(), &system) != 0) return 0;
  return std::uint64_t{system.f_bavail} * system.f_frsize;
}

// Fills the file system of `dir` with the file FILLER beside it until
// `left` bytes are free (in whole pages).
bool LeaveFree(const fs::path& dir, std::uint64_t left) {
  const fs::path filler = dir.parent_path() / "FILLER";
  fs::remove(filler);
  const std::uint64_t free = FreeBytes(dir);
  if (free < left) return false;
  std::FILE* out = std::fopen(filler.c_str(), "wb");
  if (out == nullptr) return false;
  std::vector<char> block(4096, 'f');
  for (std::uint64_t n = (free - left) / 4096; n > 0; --n) {
    if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) break;
  }
  std::fclose(out);
  return FreeBytes(dir) == left;
}

// The room that --check says a night needs, in KB, from its "needs N KB".
long NeededKb(const std::string& output) {
  const std::size_t at = output.find("(needs ");
  return at == std::string::npos ? -1 : std::atol(output.c_str() + at + 7);
}

TEST_F(FaultInjection, CheckAndNightAgreeOnTheRoomAtEveryFreePage) {
  if (!IsRoot()) GTEST_SKIP() << "a small filesystem needs root to mount";
  const fs::path mount_point = temp_.path() / "room";
  fs::create_directory(mount_point);
  const auto size = 8 * fs::file_size(base_ / "HVSTWSEC.D8A") +
                    4 * fs::file_size(base_ / "HVSTWPOR.DAT") +
                    fs::file_size(base_ / "kelvexro") + 4 * 1024 * 1024;
  const std::string options = "size=" + std::to_string(size);
  if (mount("vexored-test", mount_point.c_str(), "tmpfs", 0, options.c_str()) !=
      0) {
    GTEST_SKIP() << "this machine allows no small filesystem for the test";
  }
  // A first night (no work files, no undo set yet) and a second one.
  for (const bool second : {false, true}) {
    SCOPED_TRACE(second ? "second night" : "first night");
    const fs::path game = mount_point / "game";
    fs::remove_all(game);
    fs::remove(mount_point / "FILLER");
    fs::copy(base_, game, fs::copy_options::recursive);
    if (second) {
      ASSERT_EQ(RunVexored(game).status, 0);
    }
    const fs::path pristine = temp_.path() / "pristine";
    fs::remove_all(pristine);
    fs::copy(game, pristine, fs::copy_options::recursive);
    ASSERT_TRUE(LeaveFree(game, 4096));
    const long need_kb =
        NeededKb(RunVexored(game, {-1, -1, false, "--check"}).output);
    ASSERT_GT(need_kb, 0);
    const long need_pages = (need_kb * 1024 + 4095) / 4096;
    for (long pages = need_pages - 3; pages <= need_pages + 3; ++pages) {
      SCOPED_TRACE(std::to_string(pages) + " pages free");
      fs::remove(mount_point / "FILLER");
      fs::remove_all(game);
      fs::copy(pristine, game, fs::copy_options::recursive);
      ASSERT_TRUE(LeaveFree(game, std::uint64_t(pages) * 4096));
      const ChildRun check = RunVexored(game, {-1, -1, false, "--check"});
      const bool room =
          check.output.find("make room for the night") == std::string::npos;
      const NightFiles files = NightFilesOf(game);
      const ChildRun night = RunVexored(game);
      if (room) {
        EXPECT_EQ(night.status, 0) << check.output << night.output;
      } else {
        EXPECT_EQ(night.status, 101) << night.output;
        EXPECT_NE(night.output.find("make room for the night"),
                  std::string::npos)
            << "stopped by the start's check\n"
            << night.output;
        EXPECT_TRUE(NightFilesOf(game) == files);
      }
    }
  }
  umount(mount_point.c_str());
}

// The lines of `text`, line ends dropped.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

TEST_F(FaultInjection, CommitsStoppedByAFileSizeLimitLeaveNoLineOfTheirNight) {
  // A file-size limit that the commit meets while it appends to one of the
  // logs: the night is taken back, in the run or by the next start, and
  // each log keeps none of the night's own lines, whatever the stop and
  // the start wrote of their own.
  const char* const kLogs[] = {"LOGS/HVSTW.LOG", "LOGS/HVSTWUSR.LOG",
                               "LOGS/VEXORED.LOG"};
  const fs::path base = FreshGame();
  ASSERT_EQ(RunVexored(base).status, 0);
  {
    // A board's user log of years, longer than any file the night makes:
    // a limit below its length stops its append at once.
    std::string lines;
    while (lines.size() < 2 * fs::file_size(base / "HVSTWSEC.D8A")) {
      lines += "An old bulletin line of the players' news.\r\n";
    }
    const std::string log = ReadFileText(base / "LOGS/HVSTWUSR.LOG");
    WriteFileText(base / "LOGS/HVSTWUSR.LOG", lines + log);
  }
  // Each log ends with the end mark that the editors of the DOS days leave:
  // putting it back is part of taking an append back.
  for (const char* log : kLogs) {
    WriteFileText(base / log, ReadFileText(base / log) + "\x1a");
  }
  const fs::path twin = temp_.path() / "twin";
  fs::copy(base, twin, fs::copy_options::recursive);
  ASSERT_EQ(RunVexored(twin).status, 0);
  std::map<std::string, std::vector<std::string>> night_lines;
  for (const char* log : kLogs) {
    const std::string before = ReadFileText(base / log);
    const std::string after = ReadFileText(twin / log);
    // The night's lines take the place of the end mark.
    for (const std::string& line : LinesOf(after.substr(before.size() - 1))) {
      // A stop writes the night's first line too.
      if (line.find("VEXORED Starting") == std::string::npos && !line.empty()) {
        night_lines[log].push_back(line);
      }
    }
  }
  int stopped = 0;
  for (const char* limited : kLogs) {
    const long size = static_cast<long>(fs::file_size(base / limited));
    for (const long extra : {-300L, -100L, -1L, 0L, 1L, 40L, 200L}) {
      SCOPED_TRACE(std::string(limited) + " + " + std::to_string(extra));
      const fs::path game = temp_.path() / "limited";
      fs::remove_all(game);
      fs::copy(base, game, fs::copy_options::recursive);
      const NightFiles files = NightFilesOf(game);
      const ChildRun night = RunVexored(game, {-1, size + extra, false});
      if (night.status == 0) continue;
      ++stopped;
      ASSERT_EQ(RunVexored(game, {-1, -1, false, "--version"}).status, 0);
      EXPECT_FALSE(fs::exists(game / kCommitFolderName)) << night.output;
      if (NightFilesOf(game) != files) continue;  // finished by the start
      for (const char* log : kLogs) {
        // The log as it was, but for the end mark that lines after it cut.
        std::string before = ReadFileText(base / log);
        const std::string now = ReadFileText(game / log);
        if (now != before) before.pop_back();
        ASSERT_EQ(now.compare(0, before.size(), before), 0) << log;
        for (const std::string& line : LinesOf(now.substr(before.size()))) {
          for (const std::string& own : night_lines[log]) {
            EXPECT_NE(line, own) << log << " kept a line of the night\n"
                                 << night.output;
          }
        }
      }
    }
  }
  EXPECT_GT(stopped, 0);
}

}  // namespace
