// Power cuts at every step. A night, a night whose commit fails, an undo and
// a recovery are each run once in a child of this process with every file
// change recorded (the file layer's seam; the dump tool's list, which a
// program of its own writes, as the changes that make it). Then, for every
// change k, each state that a power cut right after change k may leave
// (tests/support/power_cut.h: unflushed data lost or zeroed, unflushed
// names undone, under POSIX and under Windows rules) is made in a folder of
// its own, a start is run on it, and the game must come out as it was
// before the run or as the run left it, byte for byte, with no commit and
// no temporary file left; then a night must run on it.
#include "support/power_cut.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "demo_game.h"
#include "driver/run.h"
#include "gamedata/night.h"
#include "night_in_child.h"
#include "platform/checksum.h"
#include "platform/console.h"
#include "platform/file_changes.h"
#include "platform/random.h"
#include "run/night_files.h"
#include "support/change_log.h"
#include "support/child_process.h"
#include "support/holders_posix.h"
#include "support/test_util.h"

namespace fs = std::filesystem;

namespace {

// ---- what counts as the game ----

// The files of the game a night changes: those the undo set keeps, and the
// logs (in the demo game's log folder).
std::vector<std::string> GameFileNames() {
  std::vector<std::string> names = UndoFileNames();
  for (const NightFile& row : NightFiles()) {
    if (row.change == Change::kAppend) names.push_back(row.Path("LOGS/"));
  }
  return names;
}

// The lines a start adds of its own when it finishes or clears what it
// found: no part of the night's game.
bool IsRecoveryLine(const std::string& line) {
  for (const char* start : {"VEXORED: finished ", "VEXORED: removed what ",
                            "VEXORED: took back ", "VEXORED: dropped "}) {
    if (line.rfind(start, 0) == 0) return true;
  }
  return false;
}

// The history's entry of such a line: "<date> <time>  VEXORED <version>
// " and the line without its "VEXORED: ", then lines that go on with it,
// indented.
bool IsRecoveryEntry(const std::string& line) {
  const std::size_t text = line.find("  ", line.find("  VEXORED ") + 2);
  return line.find("  VEXORED ") != std::string::npos &&
         text != std::string::npos &&
         IsRecoveryLine("VEXORED: " + line.substr(text + 2));
}

// A log as the game knows it: the start's own lines left out, and zeros
// at its end (lines that a power cut lost before they were flushed).
std::string GameLog(std::string log) {
  while (!log.empty() && log.back() == '\0') log.pop_back();
  std::string kept;
  std::size_t start = 0;
  bool in_recovery_entry = false;
  while (start < log.size()) {
    std::size_t end = log.find("\r\n", start);
    end = end == std::string::npos ? log.size() : end + 2;
    std::string line = log.substr(start, end - start);
    if (line[0] != ' ') in_recovery_entry = IsRecoveryEntry(line);
    // The minute a history entry was written is no part of the game: a
    // state's own start may write an entry in a later minute than the run.
    if (line.size() > 16 && line.compare(16, 10, "  VEXORED ") == 0) {
      line.replace(0, 16, "yyyy-mm-dd hh:mm");
    }
    if (!IsRecoveryLine(line) && !in_recovery_entry) kept += line;
    start = end;
  }
  return kept;
}

using GameState = std::map<std::string, std::string>;

GameState GameOf(const FileTree& tree) {
  GameState game;
  for (const std::string& name : GameFileNames()) {
    const auto file = tree.files.find(name);
    if (file == tree.files.end()) {
      game[name] = "-";
    } else {
      const bool log = name.rfind("LOGS/", 0) == 0;
      if (!log) {
        game[name] = file->second.bytes;
        continue;
      }
      // A history that a start made for its own line alone (a first night
      // has no log yet) is none of the night's.
      std::string text = file->second.bytes;
      while (!text.empty() && text.back() == '\0') text.pop_back();
      const std::string kept = GameLog(text);
      game[name] = kept.empty() && !text.empty() ? "-" : kept;
    }
  }
  return game;
}

// What of `tree` a start must have removed. The undo set before the last
// one may stay: it is no commit's, and the next night removes it.
std::vector<std::string> Leftovers(const FileTree& tree) {
  std::vector<std::string> left;
  for (const auto& [name, file] : tree.files) {
    if (name.find(".$$$") != std::string::npos) left.push_back(name);
  }
  for (const std::string& folder : tree.folders) {
    for (const char* own : {"VEXORED.CMT", "VEXORED.NEW", "VEXORED.OLD"}) {
      if (folder == own) left.push_back(folder);
    }
  }
  if (tree.files.count("VEXORED.CMT")) left.push_back("VEXORED.CMT");
  return left;
}

std::string Describe(const GameState& got, const GameState& before,
                     const GameState& after) {
  std::string text;
  for (const auto& [name, bytes] : got) {
    const bool b = before.at(name) == bytes;
    const bool a = after.at(name) == bytes;
    text += "  " + name + ": " +
            (b && a ? "as before and after"
             : b    ? "as before"
             : a    ? "as after"
                    : "neither") +
            "\n";
    if (!a && !b && name.rfind("LOGS/", 0) == 0) {
      // Where a log parts from the run's, and what it holds from there.
      const std::size_t from =
          std::mismatch(bytes.begin(), bytes.end(), after.at(name).begin(),
                        after.at(name).end())
              .first -
          bytes.begin();
      const std::size_t line = bytes.rfind("\n", from);
      const std::size_t at = line == std::string::npos ? 0 : line + 1;
      text += "    from byte " + std::to_string(at) + ": got \"" +
              bytes.substr(at, 240) + "\"\n    want \"" +
              after.at(name).substr(at, 240) + "\"\n";
    }
  }
  return text;
}

// ---- the explorer ----

// Runs the starts of the states, and the nights after them, in a small
// process of its own, made before the explorer holds its states and caches
// and before its threads run: a child forked from it copies little, where
// one forked from the explorer would copy all it holds, and it holds no
// file that a thread of the explorer has open for writing (a dump tool
// being written, which its night could then not start).
class Starter {
 public:
  explicit Starter(const std::function<int()>& start) {
    int to[2];
    int from[2];
    if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) return;
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      // Only its own ends: a starter made before it must see its pipe end
      // when the explorer closes it, not wait on this process's copy.
      const long most = std::min(sysconf(_SC_OPEN_MAX), 4096L);
      for (int fd = 3; fd < most; ++fd) {
        if (fd != to[0] && fd != from[1]) close(fd);
      }
      for (;;) {
        char what = 0;
        std::uint64_t size = 0;
        if (!ReadAll(to[0], &what, sizeof what) ||
            !ReadAll(to[0], &size, sizeof size)) {
          _exit(0);
        }
        std::string dir(static_cast<std::size_t>(size), '\0');
        if (!ReadAll(to[0], &dir[0], dir.size())) _exit(0);
        const int status = InChild(dir, what == kNight ? NextNight : start);
        if (write(from[1], &status, sizeof status) != sizeof status) _exit(0);
      }
    }
    close(to[0]);
    close(from[1]);
    to_ = to[1];
    from_ = from[0];
  }
  ~Starter() {
    if (to_ >= 0) close(to_);
    if (from_ >= 0) close(from_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  // The start's exit status in `dir`; -1 when the process is gone.
  int Run(const fs::path& dir) { return Ask(kStart, dir); }
  // The exit status of a night run in `dir`, as the sysop's next one.
  int Night(const fs::path& dir) { return Ask(kNight, dir); }

 private:
  static constexpr char kStart = 's';
  static constexpr char kNight = 'n';

  static int NextNight() { return RunVexored({}); }

  int Ask(char what, const fs::path& dir) {
    const std::string path = dir.string();
    const std::uint64_t size = path.size();
    int status = -1;
    if (to_ < 0 || write(to_, &what, sizeof what) != sizeof what ||
        write(to_, &size, sizeof size) != sizeof size ||
        write(to_, path.data(), path.size()) !=
            static_cast<ssize_t>(path.size()) ||
        !ReadAll(from_, &status, sizeof status)) {
      return -1;
    }
    return status;
  }

  static bool ReadAll(int fd, void* data, std::size_t size) {
    char* at = static_cast<char*>(data);
    while (size > 0) {
      const ssize_t n = read(fd, at, size);
      if (n <= 0) return false;
      at += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
};

// Checks states on threads of its own, each with a start process of its
// own (forked here, before any thread runs): the explorer makes the states
// one at a time and hands each over as it comes, at most a few ahead.
class StatePool {
 public:
  // The check of one state with the starter of the thread; true when the
  // game came out as after the run.
  using Check = std::function<bool(const PowerCutState& state,
                                   bool must_end_after, Starter* starter)>;

  StatePool(std::size_t threads, const std::function<int()>& start, Check check)
      : check_(std::move(check)) {
    for (std::size_t i = 0; i < threads; ++i) {
      starters_.push_back(std::make_unique<Starter>(start));
    }
    for (std::size_t i = 0; i < threads; ++i) {
      threads_.emplace_back([this, i] { Work(starters_[i].get()); });
    }
  }
  ~StatePool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  // Checks `state` on the next free thread; `*ended` is set once it is
  // checked (see Wait).
  void Add(const PowerCutState& state, bool must_end_after,
           std::shared_ptr<std::atomic<bool>> ended) {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] { return queue_.size() < 2 * threads_.size(); });
    queue_.push_back({state, must_end_after, std::move(ended)});
    ++pending_;
    wake_.notify_one();
  }

  // Returns when every state added is checked.
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return pending_ == 0; });
  }

 private:
  struct Job {
    PowerCutState state;
    bool must_end_after;
    std::shared_ptr<std::atomic<bool>> ended;
  };

  void Work(Starter* starter) {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return closed_ || !queue_.empty(); });
        if (queue_.empty()) return;
        job = std::move(queue_.front());
        queue_.erase(queue_.begin());
      }
      room_.notify_one();
      *job.ended = check_(job.state, job.must_end_after, starter);
      std::lock_guard<std::mutex> lock(mutex_);
      if (--pending_ == 0) done_.notify_all();
    }
  }

  Check check_;
  std::vector<std::unique_ptr<Starter>> starters_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;  // a job queued, or the pool closed
  std::condition_variable room_;  // a job taken
  std::condition_variable done_;  // nothing pending
  std::vector<Job> queue_;
  std::size_t pending_ = 0;  // queued or being checked
  bool closed_ = false;
};

// A folder for the states' trees, removed with it: in a memory file system
// when there is one with room to spare (the states' folders are made and
// removed by the thousand, by every thread at once, which a disk's file
// system serializes), else under `fallback`.
class StatesFolder {
 public:
  explicit StatesFolder(const fs::path& fallback) {
    std::error_code ec;
    const fs::path memory = "/dev/shm";
    const fs::space_info space = fs::space(memory, ec);
    if (!ec && space.available >= (std::uintmax_t(2) << 30) &&
        access(memory.c_str(), W_OK) == 0) {
      const fs::path dir =
          memory / ("vexored-powercut-" + std::to_string(getpid()) + "-" +
                    std::to_string(reinterpret_cast<std::uintptr_t>(this)));
      if (fs::create_directory(dir, ec) && !ec) {
        path_ = dir;
        owned_ = true;
        return;
      }
    }
    path_ = fallback;
  }
  ~StatesFolder() {
    std::error_code ec;
    if (owned_) fs::remove_all(path_, ec);
  }
  StatesFolder(const StatesFolder&) = delete;
  StatesFolder& operator=(const StatesFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  bool owned_ = false;
};

// The bound of the sweep of one change, past which it is coarse: every
// combination up to 2^16 (POWER_CUT_MAX_COMBINATIONS sets another; the
// flush mutation check, which needs only one failing state, a smaller one).
// Within it the scenarios take about 90 s on 15 processors; past it lie
// the dozen names and half a dozen files that a night leaves unflushed
// before its commit point, which at 2^20 are still past it and give 600,000
// distinct states a scenario.
std::size_t MostCombinations() {
  const char* most = std::getenv("POWER_CUT_MAX_COMBINATIONS");
  if (most != nullptr && std::atol(most) > 0) {
    return static_cast<std::size_t>(std::atol(most));
  }
  return std::size_t(1) << 16;
}

// How many states are checked at once: POWER_CUT_JOBS, else one for each
// processor.
std::size_t ExplorerThreads() {
  // The trees' files are copied and dropped by every thread: from the
  // heap, not each mapped and unmapped anew, which makes every processor
  // running a thread stop and flush its mappings.
  static const bool heap_only = [] {
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    return true;
  }();
  (void)heap_only;
  const char* jobs = std::getenv("POWER_CUT_JOBS");
  if (jobs != nullptr && std::atoi(jobs) > 0) {
    return static_cast<std::size_t>(std::atoi(jobs));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

// A start's own recovery of what it finds.
int Recovery() {
  RecoveryResult result;
  return RecoverUnfinishedNight(&result).number;
}

struct Scenario {
  const char* name;
  // Readies the game folder (a fresh demo game) for the run.
  std::function<void(const fs::path& game)> prepare;
  // The run, in the child, in the game folder; returns the exit status.
  std::function<int()> run;
  std::function<bool(const FileChange&)> refuse;
  bool undo_set_after;  // a run that ends well leaves an undo set
  // A run whose change is refused: a power cut after its commit was made
  // and before the refusal may end it as the night that nothing refused.
  bool night_done_too = false;
  // Told of each change of the run before it is made.
  std::function<void(const FileChange&)> meanwhile = nullptr;
  // What the sysop runs after a power cut, in the child, in the folder left;
  // none: a start's own recovery.
  std::function<int()> restart = nullptr;
  // The game files as after the run, the logs as before it: a start that
  // finished what the run began says so with its own line (left out of the
  // game's logs), where the run would have logged lines of its own.
  bool logs_as_before_too = false;
  // The run of the twin game whose end is a further outcome, as
  // night_done_too; none: the run itself, without its refusal.
  std::function<int()> twin = nullptr;
  // The game before the run is a commit left unfinished, which every start
  // finishes or takes back: no state may end as it was.
  bool before_unfinished = false;
  // The run reports what it did in the sysop log and in the history after
  // its change is made, line by line: a power cut may keep any of the
  // lines, in either log. Each log is then as before, as after, or cut
  // short between the two on its own; the game's files still come out
  // whole.
  bool logs_apart = false;
};

// The undo set of `tree`: each file the undo set keeps, its bytes, or "-"
// where the set has none.
GameState UndoSetOf(const FileTree& tree,
                    const std::string& folder = "VEXUNDO") {
  GameState set;
  for (const std::string& name : UndoFileNames()) {
    const auto file = tree.files.find(folder + "/" + name);
    set[name] = file == tree.files.end() ? "-" : file->second.bytes;
  }
  return set;
}

// The undo set a night leaves: each file the undo set keeps as the game had
// it before the night, none where the game had none.
GameState UndoSetOfTheNight(const GameState& before) {
  GameState set;
  for (const std::string& name : UndoFileNames()) set[name] = before.at(name);
  return set;
}

bool IsFolderOf(const FileTree& tree, const std::string& folder) {
  return tree.folders.count(folder) != 0;
}

std::string DescribeUndoSet(const GameState& got, const GameState& want) {
  std::string text;
  for (const auto& [name, bytes] : got) {
    if (bytes == want.at(name)) continue;
    text += "  VEXUNDO/" + name + ": " +
            (bytes == "-"           ? "missing"
             : want.at(name) == "-" ? "there, where the outcome has none"
                                    : "not as the outcome has it") +
            "\n";
  }
  return text;
}

// Counted by the explorer, and by the threads that check its states.
struct Figures {
  std::size_t changes = 0;
  std::size_t states = 0;  // distinct, each started once
  std::atomic<std::size_t> as_before{0};
  std::atomic<std::size_t> as_after{0};
  std::atomic<std::size_t> nights{0};  // one per tree a start left
  std::size_t coarse = 0;              // changes past the model's bound
};

// What the explorer needs of each outcome.
struct Outcomes {
  GameState before;
  GameState after;
  GameState done;
  // The undo set of each.
  GameState undo_set_before;
  GameState undo_set_after;
  GameState undo_set_done;
  bool before_unfinished = false;
  bool logs_apart = false;  // see Scenario
};

bool IsLog(const std::string& name) { return name.rfind("LOGS/", 0) == 0; }

// The game as its outcome has it, where each log may be as before, as
// its outcome has it, or between on its own (Outcomes::logs_apart): the
// logs of the outcome that its other files match, when each log is so.
GameState WithLogsOfItsOutcome(const GameState& game,
                               const Outcomes& outcomes) {
  if (!outcomes.logs_apart) return game;
  // After first: where the run left the files as they were, its outcome is
  // still the run's.
  const GameState* all[] = {&outcomes.after, &outcomes.done, &outcomes.before};
  for (const GameState* outcome : all) {
    bool files_match = true;
    for (const auto& [name, bytes] : game) {
      if (!IsLog(name) && outcome->at(name) != bytes) files_match = false;
    }
    if (!files_match) continue;
    GameState settled = game;
    for (auto& [name, bytes] : settled) {
      if (!IsLog(name)) continue;
      // The run's report, written line by line after its change, may be
      // cut short: a log between the one before and the one of the
      // outcome its files match. A log that holds the night's lines while
      // the files are taken back is a mix.
      const auto starts = [](const std::string& text,
                             const std::string& prefix) {
        return text.compare(0, prefix.size(), prefix) == 0;
      };
      if (!starts(bytes, outcomes.before.at(name)) ||
          !starts(outcome->at(name), bytes)) {
        files_match = false;
        break;
      }
      bytes = outcome->at(name);
    }
    if (files_match) return settled;
  }
  return game;
}

// Trees by their digest, each with what it came to.
template <typename Value>
using TreeCache = std::map<TreeDigest, Value>;

// The outcomes of a run from `initial` to `final_tree`: its end is also the
// night done, unless the caller knows of another.
Outcomes OutcomesOf(const FileTree& initial, const FileTree& final_tree,
                    const Scenario& scenario) {
  Outcomes outcomes;
  outcomes.before = GameOf(initial);
  outcomes.after = GameOf(final_tree);
  outcomes.done = outcomes.after;
  outcomes.undo_set_before = UndoSetOf(initial);
  outcomes.undo_set_after = UndoSetOf(final_tree);
  outcomes.undo_set_done = outcomes.undo_set_after;
  outcomes.before_unfinished = scenario.before_unfinished;
  outcomes.logs_apart = scenario.logs_apart;
  return outcomes;
}

// The game of the runs, in `dir`.
void MakeTheRunsGame(const fs::path& dir) {
  DemoGameOptions options;
  options.directory = dir;
  options.sectors = 120;
  options.ports = 40;
  options.seed = 20261225;
  options.kelvexro = KELVEXRO_BIN;
  std::string error;
  ASSERT_TRUE(MakeDemoGame(options, &error)) << error;
}

class PowerCut : public testing::TestWithParam<Scenario> {
 protected:
  static void SetUpTestSuite() {
    base_ = fs::temp_directory_path() /
            ("vexored-powercut-base-" + std::to_string(getpid()));
    fs::remove_all(base_);
    MakeTheRunsGame(base_);
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }

  // Makes a start on `state` with `starter` and checks what it leaves;
  // `must_end_after`: the run had ended well, and this state is past its
  // last change. False when the check failed (its failures are reported).
  // `*ended` tells whether the game came out as after the run. Called by
  // the threads of a StatePool, several at once.
  bool CheckState(const PowerCutState& state, const Outcomes& outcomes,
                  bool must_end_after, Starter* starter, Figures* figures,
                  bool* ended) {
    const fs::path dir = states_dir_ / ("state" + std::to_string(++states_));
    std::string error;
    if (!WriteFileTree(state.tree, dir, &error)) {
      ADD_FAILURE() << state.label << ": " << error;
      return false;
    }
    const int start = starter->Run(dir);
    FileTree left;
    if (!ReadFileTree(dir, &left, &error)) {
      ADD_FAILURE() << state.label << ": " << error;
      return false;
    }
    const GameState game = WithLogsOfItsOutcome(GameOf(left), outcomes);
    const GameState& before = outcomes.before;
    const bool ended_after = game == outcomes.after || game == outcomes.done;
    *ended = ended_after;
    bool ok = true;
    if (start != 0) {
      ADD_FAILURE() << state.label << ": the start ended with " << start;
      ok = false;
    }
    if (game != before && !ended_after) {
      ADD_FAILURE() << state.label << ": the game is a mix:\n"
                    << Describe(game, before, outcomes.after);
      ok = false;
    } else if (!ended_after && must_end_after) {
      ADD_FAILURE() << state.label
                    << ": the run had ended well, and the game is as before it";
      ok = false;
    } else if (!ended_after && outcomes.before_unfinished) {
      ADD_FAILURE() << state.label
                    << ": the start left the unfinished commit's game as it "
                       "was";
      ok = false;
    }
    const std::vector<std::string> leftovers = Leftovers(left);
    if (!leftovers.empty()) {
      ADD_FAILURE() << state.label << ": left " << leftovers.front();
      ok = false;
    }
    // The undo set whole, as the outcome the game came to has it.
    const GameState undo_set = UndoSetOf(left);
    const bool set_as_outcome =
        (game == before && undo_set == outcomes.undo_set_before) ||
        (game == outcomes.after && undo_set == outcomes.undo_set_after) ||
        (game == outcomes.done && undo_set == outcomes.undo_set_done);
    if (ok && !set_as_outcome) {
      const GameState& want = game == before ? outcomes.undo_set_before
                              : game == outcomes.after ? outcomes.undo_set_after
                                                       : outcomes.undo_set_done;
      ADD_FAILURE() << state.label
                    << ": the undo set is not the one of the game's outcome:\n"
                    << DescribeUndoSet(undo_set, want);
      ok = false;
    }
    (ended_after && game != before ? figures->as_after : figures->as_before)++;
    std::error_code ec;
    fs::remove_all(dir, ec);
    // The game goes on: once for each tree that a start leaves.
    const TreeDigest left_digest = DigestOf(left);
    {
      // A tree whose night another thread runs: its outcome, once known.
      std::unique_lock<std::mutex> lock(nights_mutex_);
      const auto known = nights_.find(left_digest);
      if (known != nights_.end()) {
        night_done_.wait(lock, [&] { return known->second.has_value(); });
        if (!known->second->empty()) {
          ADD_FAILURE() << state.label << ": " << *known->second;
          ok = false;
        }
        return ok;
      }
      nights_.emplace(left_digest, std::nullopt);
    }
    ++figures->nights;
    if (!WriteFileTree(left, dir, &error)) {
      ADD_FAILURE() << state.label << ": " << error;
      {
        std::lock_guard<std::mutex> lock(nights_mutex_);
        nights_[left_digest] = error;
      }
      night_done_.notify_all();
      return false;
    }
    const int night = starter->Night(dir);
    std::string failed;
    FileTree after_night;
    if (night != 0) {
      failed = "the next night ended with " + std::to_string(night) + "\n" +
               ReadFileText(dir / "VEXOR.ERR");
    } else if (!ReadFileTree(dir, &after_night, &error)) {
      failed = error;
    } else if (IsFolderOf(after_night, "VEXUNDO.OLD") !=
                   IsFolderOf(left, "VEXUNDO") ||
               UndoSetOf(after_night, "VEXUNDO.OLD") != UndoSetOf(left)) {
      // The night sets aside the undo set the start left, whole, and
      // removes whatever older one the start left beside it.
      failed = "the next night did not set aside the undo set it found:\n" +
               DescribeUndoSet(UndoSetOf(after_night, "VEXUNDO.OLD"),
                               UndoSetOf(left));
    }
    if (!failed.empty()) {
      ADD_FAILURE() << state.label << ": " << failed;
      ok = false;
    }
    {
      std::lock_guard<std::mutex> lock(nights_mutex_);
      nights_[left_digest] = failed;
    }
    night_done_.notify_all();
    fs::remove_all(dir, ec);
    return ok;
  }

  // Every state a power cut after each of `changes` may leave under
  // `rules`, started on and checked; then the model against the folder the
  // run left (`final_tree`).
  void Explore(const char* name, const FileTree& initial, const fs::path& root,
               const std::vector<FileChange>& changes,
               const FileTree& final_tree, int status, Outcomes outcomes,
               const std::function<int()>& restart, CutRules rules,
               std::chrono::steady_clock::time_point began) {
    std::string error;
    Figures figures;
    figures.changes = changes.size();
    std::atomic<int> failures{0};
    // The flush mutation check (scripts/flush_mutations.sh) needs only to
    // know that a state fails: POWER_CUT_FAIL_FAST stops at the first.
    const char* fast = std::getenv("POWER_CUT_FAIL_FAST");
    const int most_failures = fast != nullptr && *fast != '\0' ? 1 : 5;
    const StatesFolder states(temp_.path());
    states_dir_ = states.path();
    StatePool pool(
        ExplorerThreads(), restart ? restart : Recovery,
        [&](const PowerCutState& state, bool must_end_after, Starter* starter) {
          if (failures >= most_failures) return false;
          bool ended = false;
          if (!CheckState(state, outcomes, must_end_after, starter, &figures,
                          &ended)) {
            ++failures;
          }
          return ended;
        });
    PowerCutModel model(initial, root);
    model.set_max_combinations(MostCombinations());
    // Each state tried, and whether it ended as after the run (set by the
    // pool once it is checked).
    TreeCache<std::shared_ptr<std::atomic<bool>>> tried;
    for (std::size_t k = 0; k < changes.size(); ++k) {
      ASSERT_TRUE(model.Apply(changes[k], &error)) << error;
      // A run that ended well ended after its last change: a power cut then
      // keeps all it did. A state seen before is known by how it ended:
      // every check still under way finishes first.
      const bool must_end_after = status == 0 && k + 1 == changes.size();
      if (must_end_after) pool.Wait();
      const auto check = [&](const PowerCutState& state) {
        if (failures >= most_failures) return;
        const TreeDigest& digest = state.digest;
        const auto known = tried.find(digest);
        if (known == tried.end()) {
          ++figures.states;
          auto ended = std::make_shared<std::atomic<bool>>(false);
          tried.emplace(digest, ended);
          pool.Add(state, must_end_after, std::move(ended));
        } else if (must_end_after && !*known->second) {
          ADD_FAILURE() << state.label
                        << ": the run had ended well, and the game is as "
                           "before it";
          ++failures;
        }
      };
      if (model.SweepIsCoarse({rules})) {
        ++figures.coarse;
      }
      ASSERT_TRUE(model.VisitPowerCutStates({rules}, check, &error))
          << name << ": " << error;
      if (failures >= most_failures) break;
    }
    pool.Wait();
    if (failures >= most_failures) {
      FAIL() << failures << " states failed; the rest are not tried";
    }
    // The model saw every change the run made: what it says was left is on
    // the disk, byte for byte.
    EXPECT_EQ(model.NothingLost().tree, final_tree)
        << "the run made changes the seam did not report:\n"
        << TreeDifference(final_tree, model.NothingLost().tree);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began)
            .count();
    std::printf(
        "[ figures  ] %s: %zu changes, %zu distinct power-cut states, "
        "%zu ended as before, %zu as after, %zu next nights, %zu changes "
        "swept coarsely, %.1f s\n",
        name, figures.changes, figures.states, figures.as_before.load(),
        figures.as_after.load(), figures.nights.load(), figures.coarse,
        seconds);
    EXPECT_GT(figures.as_after.load(), 0u);
  }

  static fs::path base_;
  ScopedTempDir temp_;
  std::atomic<int> states_{0};
  fs::path states_dir_;  // where CheckState makes each state's folder
  // Each tree a start left, and how its next night failed ("" for not;
  // none while a thread runs it).
  std::mutex nights_mutex_;
  std::condition_variable night_done_;
  TreeCache<std::optional<std::string>> nights_;
};

fs::path PowerCut::base_;

TEST_P(PowerCut, EveryStateEndsAsBeforeOrAfter) {
  const Scenario& scenario = GetParam();
  const fs::path game = temp_.path() / "game";
  fs::copy(base_, game, fs::copy_options::recursive);
  scenario.prepare(game);
  FileTree initial;
  std::string error;
  ASSERT_TRUE(ReadFileTree(game, &initial, &error)) << error;

  const auto began = std::chrono::steady_clock::now();
  const fs::path log = temp_.path() / "changes.log";
  const int status = InChild(game, [&] {
    ChangeRecorder recorder(log, scenario.refuse, scenario.meanwhile);
    SetFileChangeObserver(&recorder);
    const int status = scenario.run();
    SetFileChangeObserver(nullptr);
    return status;
  });
  const std::vector<FileChange> changes = ReadChangeLog(log);
  FileTree final_tree;
  ASSERT_TRUE(ReadFileTree(game, &final_tree, &error)) << error;
  Outcomes outcomes = OutcomesOf(initial, final_tree, scenario);
  const GameState& before = outcomes.before;
  ASSERT_GT(changes.size(), 5u);
  if (scenario.logs_as_before_too) {
    for (auto& [name, bytes] : outcomes.done) {
      if (name.rfind("LOGS/", 0) == 0) bytes = before.at(name);
    }
  }
  if (scenario.night_done_too || scenario.twin) {
    const fs::path twin = temp_.path() / "twin";
    fs::copy(base_, twin, fs::copy_options::recursive);
    scenario.prepare(twin);
    InChild(twin, scenario.twin ? scenario.twin : scenario.run);
    FileTree twin_tree;
    ASSERT_TRUE(ReadFileTree(twin, &twin_tree, &error)) << error;
    outcomes.done = GameOf(twin_tree);
    outcomes.undo_set_done = UndoSetOf(twin_tree);
    ASSERT_NE(outcomes.done, before);
  }
  // The night that ended well keeps the game as it was before it, whole.
  if (scenario.undo_set_after) {
    const GameState& made = scenario.night_done_too || scenario.twin
                                ? outcomes.undo_set_done
                                : outcomes.undo_set_after;
    EXPECT_EQ(made, UndoSetOfTheNight(before))
        << "the night's undo set:\n"
        << DescribeUndoSet(made, UndoSetOfTheNight(before));
  }

  Explore(scenario.name, initial, fs::absolute(game), changes, final_tree,
          status, outcomes, scenario.restart, CutRules::kPosix, began);
}

int Night() { return RunVexored({}); }

// A night run to its end first, with the same draws each time.
void AfterANight(const fs::path& game) { ASSERT_EQ(InChild(game, Night), 0); }

bool RefuseThePortFile(const FileChange& change) {
  return change.kind == FileChange::Kind::kRename &&
         change.path == "HVSTWPOR.DAT.$$$";
}

// A commit made and then stopped, as a kill right after the rename that
// makes it leaves it.
void AfterAStoppedCommit(const fs::path& game) {
  AfterANight(game);
  InChild(game, [] {
    KillAfter kill(MakesTheCommit);
    return RunVexored({});
  });
  ASSERT_TRUE(fs::is_directory(game / "VEXORED.CMT"));
}

// The game opens the sector file once its night's commit is made, before
// the file's rename: its open waits, and the night is taken back in the
// run so that the game finds the old file in place.
void GameOpensTheSectorFile(const FileChange& change) {
  static std::unique_ptr<LaterWriter> game;
  if (game == nullptr && MakesTheCommit(change)) {
    // Seen on the change's way: the rename of VEXORED.NEW is about to be
    // made, the sector file is held.
    const std::uint64_t inode = InodeOf("HVSTWSEC.D8A");
    game = std::make_unique<LaterWriter>("HVSTWSEC.D8A", 0, "");
    if (!WaitForLeaseBreak(inode, 10)) std::_Exit(97);
  }
}

int ForcedUndo() { return RunVexored({"--undo", "--force"}); }

int RecoveryOrForcedUndo() {
  RecoveryResult result;
  const int status = RecoverUnfinishedNight(&result).number;
  return result.what == Recovery::kStuck ? ForcedUndo() : status;
}

// A commit stopped after it replaced HVSTW.CFG, and the game played on in
// the sector file it had not replaced yet.
void AfterACommitStoppedHalfWayAndPlayedOn(const fs::path& game) {
  AfterANight(game);
  InChild(game, [] {
    KillAfter kill([](const FileChange& c) {
      return c.kind == FileChange::Kind::kRename && c.path == "HVSTW.CFG.$$$";
    });
    return RunVexored({});
  });
  ASSERT_TRUE(fs::is_directory(game / "VEXORED.CMT"));
  std::vector<std::uint8_t> played = ReadFileBytes(game / "HVSTWSEC.D8A");
  played[played.size() / 2] ^= 0x01;
  WriteFileBytes(game / "HVSTWSEC.D8A", played);
}

int Discard() { return RunVexored({"--discard"}); }

// After a power cut during a discard, the sysop discards again what is
// still there; a start recovers the rest.
int DiscardAgainOrRecovery() {
  return fs::exists(kCommitFolderName) ? Discard() : Recovery();
}

int UndoNight() { return RunVexored({"--undo"}); }

// Refuses the rename of the port file in the night's commit, which the
// night then takes back, and ends the process, as a kill does, right
// after the first rename of that take-back.
class KilledDuringTakeBack : public FileChangeObserver {
 public:
  KilledDuringTakeBack() { SetFileChangeObserver(this); }
  ~KilledDuringTakeBack() override { SetFileChangeObserver(nullptr); }
  IoStatus Before(const FileChange& change) override {
    if (!RefuseThePortFile(change)) return OkStatus();
    refused_ = true;
    return ErrorStatus(5, "rename", change.path + " (refused by the test)");
  }
  void After(const FileChange& change) override {
    if (refused_ && change.kind == FileChange::Kind::kRename) _exit(9);
  }

 private:
  bool refused_ = false;
};

// A night's commit turned back half way: the port file refused, the files
// renamed before it on their way back when the night was killed.
void AfterATakeBackStopped(const fs::path& game) {
  AfterANight(game);
  InChild(game, [] {
    KilledDuringTakeBack kill;
    return RunVexored({});
  });
  ASSERT_TRUE(fs::is_directory(game / kCommitFolderName));
}

// ---- a drive that gives no file a second name (FAT) ----

bool RefuseLinks(const FileChange& change) {
  return change.kind == FileChange::Kind::kLink;
}

bool RefuseThePortFileAndLinks(const FileChange& change) {
  return RefuseThePortFile(change) || RefuseLinks(change);
}

// Refuses every hard link while it lives, as a FAT drive does: the commit
// keeps copies of the game's files instead of second names.
class NoLinks : public FileChangeObserver {
 public:
  NoLinks() { SetFileChangeObserver(this); }
  ~NoLinks() override { SetFileChangeObserver(nullptr); }
  IoStatus Before(const FileChange& change) override {
    if (!RefuseLinks(change)) return OkStatus();
    return ErrorStatus(5, "link", change.path + " (no links on this drive)");
  }
  void After(const FileChange&) override {}
};

int NightWithoutLinks() {
  NoLinks drive;
  return Night();
}

// The start after a power cut finds the same drive.
int RecoveryWithoutLinks() {
  NoLinks drive;
  return Recovery();
}

void AfterANightWithoutLinks(const fs::path& game) {
  ASSERT_EQ(InChild(game, NightWithoutLinks), 0);
}

// ---- a game that writes the old file during the commit ----

// Tells `games` of each change before it is made, while it lives.
class Meanwhile : public FileChangeObserver {
 public:
  explicit Meanwhile(std::function<void(const FileChange&)> games)
      : games_(std::move(games)) {
    SetFileChangeObserver(this);
  }
  ~Meanwhile() override { SetFileChangeObserver(nullptr); }
  IoStatus Before(const FileChange& change) override {
    games_(change);
    return OkStatus();
  }
  void After(const FileChange&) override {}

 private:
  std::function<void(const FileChange&)> games_;
};

// A program of the game that opens the sector file now, and waits while
// the night's commit holds it.
std::unique_ptr<LaterWriter> OpenerOfTheSectorFile() {
  const std::uint64_t inode = InodeOf(kSectorFileName);
  auto game = std::make_unique<LaterWriter>(kSectorFileName, 0, "");
  if (!WaitForLeaseBreak(inode, 10)) std::_Exit(97);
  return game;
}

// Two programs of the game open the sector file during the night's commit:
// the first once the commit is made, the old file still in place; the
// second once the night's new file is. The night is kept, for the second
// plays on in the new file. With `writes`, the first writes a move to the
// file it opened once the commit lets go (and flushes it): that file is the
// undo set's copy now, and VEXUNDO/OPENED.LST names it. The openers write
// nothing themselves, where the seam would not see it: the move is written
// here, through the file layer, so that the power-cut states hold it.
void GamesOpenTheSectorFile(const FileChange& change, bool writes) {
  static std::unique_ptr<LaterWriter> old_file;
  static std::unique_ptr<LaterWriter> new_file;
  static bool new_in_place = false;
  static bool moving = false;
  if (moving) return;
  if (old_file == nullptr && MakesTheCommit(change)) {
    old_file = OpenerOfTheSectorFile();
  } else if (new_in_place && new_file == nullptr) {
    new_file = OpenerOfTheSectorFile();
  }
  if (change.kind == FileChange::Kind::kRename &&
      change.path == std::string(kSectorFileName) + ".$$$") {
    new_in_place = true;
  }
  const bool past_the_holds = change.kind == FileChange::Kind::kRename &&
                              change.path == kCommitFolderName &&
                              change.to == kUndoFolderName;
  if (new_file == nullptr || !past_the_holds) return;
  if (!old_file->Finish() || !new_file->Finish()) std::_Exit(97);
  if (!writes) return;
  moving = true;
  const std::string kept =
      std::string(kCommitFolderName) + "/" + kSectorFileName;
  const std::vector<std::uint8_t> bytes = ReadFileBytes(kept);
  const std::uint64_t at = bytes.size() / 2;
  const char move = static_cast<char>(bytes[at] ^ 0x01);
  File file;
  IoStatus status = file.Open(kept, OpenMode::kReadWrite);
  if (status.ok()) status = file.Seek(at);
  if (status.ok()) status = file.Write(&move, 1);
  if (status.ok()) status = file.Sync();
  if (status.ok()) status = file.Close();
  if (!status.ok()) std::_Exit(98);
  moving = false;
}

void GamesWriteTheOldSectorFile(const FileChange& change) {
  GamesOpenTheSectorFile(change, true);
}

// The same night where the first program writes nothing: the night kept,
// its undo set as the game was. A power cut before the move was written
// leaves that.
int NightWhileGamesOpenTheSectorFile() {
  Meanwhile games(
      [](const FileChange& c) { GamesOpenTheSectorFile(c, false); });
  return Night();
}

// A start, and then the undo the sysop may ask for, tried on a copy of the
// folder the start left: it must take the undo set as the start left it,
// a copy that a program wrote with it, and the folder itself stays the
// start's, whose game is checked.
int RecoveryThenAnUndoOfACopy() {
  const int status = Recovery();
  if (status != 0) return status;
  const fs::path here = fs::current_path();
  const fs::path copy = here.string() + "-undo";
  std::error_code ec;
  fs::remove_all(copy, ec);
  fs::copy(here, copy, fs::copy_options::recursive, ec);
  if (ec) return 99;
  const int undo = InChild(copy, UndoNight);
  fs::remove_all(copy, ec);
  return undo;
}

// ---- a commit that the first released version left ----

// A night of the first version stopped once its record was on the disk,
// none of its changes made: its new files those a night of this version
// makes (on a copy of the game), each beside its game file, its log lines
// in the record.
void AfterAFirstVersionNightStopped(const fs::path& game) {
  AfterANight(game);
  const fs::path made = game.parent_path() / "first-version-night";
  fs::remove_all(made);
  fs::copy(game, made, fs::copy_options::recursive);
  ASSERT_EQ(InChild(made, Night), 0);
  std::vector<std::string> steps;
  for (const char* name : {kGameSettingsFileName, kSectorFileName,
                           kPortFileName, kWormHoleFileName}) {
    const std::string next = ReadFileText(made / name);
    if (next == ReadFileText(game / name)) continue;
    const std::string temp = std::string(name) + ".$$$";
    WriteFileText(game / temp, next);
    steps.push_back("R " + RecordField(temp) + " " + RecordField(name));
  }
  for (const char* name : {kSysopLogName, kUserLogName}) {
    const std::string log = std::string("LOGS/") + name;
    const std::string old_text = ReadFileText(game / log);
    const std::string next = ReadFileText(made / log);
    ASSERT_EQ(next.compare(0, old_text.size(), old_text), 0) << log;
    steps.push_back("A " + RecordField(log) + " " +
                    std::to_string(old_text.size()) +
                    " 0: " + RecordField(next.substr(old_text.size())));
  }
  ASSERT_GE(steps.size(), 4u);
  WriteFileText(game / kCommitFolderName, FirstVersionRecord(steps));
  fs::remove_all(made);
}

// ---- records of the second version ----

// The record `list` (made here, of this version) as the second version
// wrote it: its header, each file state with that version's checksum (of
// the file among those of `game`, the commit's and the undo set's copies
// with them, that has the state), sealed again.
void AsSecondVersionRecord(const fs::path& game, const fs::path& list) {
  std::string text = ReadFileText(list);
  const std::string header = "VEXORED COMMIT 3\r\n";
  ASSERT_EQ(text.compare(0, header.size(), header), 0) << list;
  text.replace(0, header.size(), "VEXORED COMMIT 2\r\n");
  text.erase(text.rfind("END "));
  int states = 0;
  for (const auto& entry : fs::recursive_directory_iterator(game)) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = ReadFileText(entry.path());
    char keyed[48];
    char words[48];
    std::snprintf(keyed, sizeof keyed, ":%zu:%016llx ", bytes.size(),
                  static_cast<unsigned long long>(
                      KeyedChecksumOf(bytes.data(), bytes.size())));
    std::snprintf(words, sizeof words, ":%zu:%016llx ", bytes.size(),
                  static_cast<unsigned long long>(
                      ChecksumOf(bytes.data(), bytes.size())));
    for (std::size_t at = text.find(keyed); at != std::string::npos;
         at = text.find(keyed, at)) {
      text.replace(at, std::strlen(keyed), words);
      ++states;
    }
  }
  ASSERT_GT(states, 0) << list;
  WriteFileText(list, SealedFirstVersionRecord(text));
}

// A night of the second version stopped once its commit was made.
void AfterAStoppedCommitOfTheSecondVersion(const fs::path& game) {
  AfterAStoppedCommit(game);
  AsSecondVersionRecord(game, game / kCommitFolderName / kCommitListName);
}

// A night of the second version whose commit failed, stopped during its
// take-back.
void AfterATakeBackOfTheSecondVersionStopped(const fs::path& game) {
  AfterATakeBackStopped(game);
  AsSecondVersionRecord(game, game / kCommitFolderName / kCommitListName);
}

// A night of the second version, its undo set that version's.
void AfterANightOfTheSecondVersion(const fs::path& game) {
  AfterANight(game);
  AsSecondVersionRecord(game, game / kUndoFolderName / kCommitListName);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PowerCut,
    testing::Values(
        Scenario{"FirstNight", [](const fs::path&) {}, Night, nullptr, true},
        Scenario{"SecondNight", AfterANight, Night, nullptr, true},
        // Its stop is reported line by line after the take-back.
        Scenario{"NightWhoseCommitFails", AfterANight, Night, RefuseThePortFile,
                 true, true, nullptr, nullptr, false, nullptr, false, true},
        Scenario{"Undo", AfterANight, UndoNight, nullptr, false, false, nullptr,
                 nullptr, false, nullptr, false, false},
        Scenario{"RecoveryOfAStoppedCommit", AfterAStoppedCommit, Recovery,
                 nullptr, true},
        Scenario{"NightTakenBackForAGameThatOpenedAFile", AfterANight, Night,
                 nullptr, true, true, GameOpensTheSectorFile, nullptr, false,
                 nullptr, false, true},
        // The stopped commit stops every start until the sysop chooses:
        // after a power cut, a start that stops so is answered with the
        // forced undo again.
        Scenario{"ForcedUndoOfAStoppedCommit",
                 AfterACommitStoppedHalfWayAndPlayedOn, ForcedUndo, nullptr,
                 false, false, nullptr, RecoveryOrForcedUndo, true, nullptr,
                 false, true},
        // The sysop discards a stopped commit, and after a power cut
        // discards what is still there.
        Scenario{"DiscardOfAStoppedCommit", AfterAStoppedCommit, Discard,
                 nullptr, false, false, nullptr, DiscardAgainOrRecovery, false,
                 nullptr, false, true},
        // The sysop undoes a stopped commit: a power cut leaves it undone,
        // or the commit a start then finishes.
        Scenario{"UndoOfAStoppedCommit", AfterAStoppedCommit, UndoNight,
                 nullptr, false, false, nullptr, nullptr, false, Recovery,
                 false, true},
        Scenario{"RecoveryOfATakeBackStopped", AfterATakeBackStopped, Recovery,
                 nullptr, false, false, nullptr, nullptr, false, nullptr, true},
        // On a drive without links the undo set, the commit's kept files
        // and the files an undo puts back are copies.
        Scenario{"NightWithoutLinks", AfterANightWithoutLinks, Night,
                 RefuseLinks, true, false, nullptr, RecoveryWithoutLinks},
        Scenario{"UndoWithoutLinks", AfterANightWithoutLinks, UndoNight,
                 RefuseLinks, false, false, nullptr, RecoveryWithoutLinks},
        // Its take-back puts copies back, each made under the new file's
        // name: a power cut may leave one cut short there.
        Scenario{"NightWhoseCommitFailsWithoutLinks", AfterANightWithoutLinks,
                 Night, RefuseThePortFileAndLinks, true, true, nullptr,
                 RecoveryWithoutLinks, false, nullptr, false, true},
        // The night is kept with a program's move in the undo set's copy of
        // the sector file (status 34), or, cut before the move, without
        // it; every undo set a start leaves must be one an undo takes.
        Scenario{"NightKeptWhileAGameWroteTheOldFile", AfterANight, Night,
                 nullptr, true, false, GamesWriteTheOldSectorFile,
                 RecoveryThenAnUndoOfACopy, false,
                 NightWhileGamesOpenTheSectorFile, false, true},
        Scenario{"RecoveryOfAFirstVersionCommit",
                 AfterAFirstVersionNightStopped, Recovery, nullptr, false,
                 false, nullptr, nullptr, false, nullptr, true},
        // A start and an undo of this version on what the second version
        // left: its files checked through that version's checksum.
        Scenario{"RecoveryOfASecondVersionCommit",
                 AfterAStoppedCommitOfTheSecondVersion, Recovery, nullptr,
                 true},
        Scenario{"RecoveryOfASecondVersionTakeBackStopped",
                 AfterATakeBackOfTheSecondVersionStopped, Recovery, nullptr,
                 false, false, nullptr, nullptr, false, nullptr, true},
        Scenario{"UndoOfASecondVersionNight", AfterANightOfTheSecondVersion,
                 UndoNight, nullptr, false, false, nullptr, nullptr, false,
                 nullptr, false, false}),
    [](const testing::TestParamInfo<Scenario>& info) {
      return std::string(info.param.name);
    });

// ---- what the runs stand for ----

// Records `run` in `game` (with `refuse` and `meanwhile` as a scenario
// has them): its exit status, and its changes in `changes`.
int Recorded(const fs::path& game, const std::function<int()>& run,
             const std::function<bool(const FileChange&)>& refuse,
             const std::function<void(const FileChange&)>& meanwhile,
             std::vector<FileChange>* changes) {
  const fs::path log = game.parent_path() / "changes.log";
  const int status = InChild(game, [&] {
    ChangeRecorder recorder(log, refuse, meanwhile);
    SetFileChangeObserver(&recorder);
    const int status = run();
    SetFileChangeObserver(nullptr);
    return status;
  });
  *changes = ReadChangeLog(log);
  return status;
}

// The power-cut states of the runs without links count on the copies being
// made for real: each is created, written and then flushed, as the runs
// record it, and no link is made.
struct CopiesCase {
  const char* name;
  std::function<int()> run;
  std::function<bool(const FileChange&)> refuse;
  std::vector<std::string> copies;
};

TEST(DriveWithoutLinks, EveryKeptAndPutBackFileIsACopyOnTheDisk) {
  const std::vector<std::string> kept = {
      "VEXORED.NEW/HVSTW.CFG", "VEXORED.NEW/HVSTWSEC.D8A",
      "VEXORED.NEW/HVSTWPOR.DAT", "VEXORED.NEW/KELVEXOR.DAT"};
  std::vector<std::string> taken_back = kept;
  // The files renamed before the port file, put back by way of their
  // temporary names.
  taken_back.insert(taken_back.end(), {"HVSTW.CFG.$$$", "HVSTWSEC.D8A.$$$"});
  // The first night made the worm hole's file: its undo deletes it.
  std::vector<std::string> undone = kept;
  undone.insert(undone.end(),
                {"HVSTW.CFG.$$$", "HVSTWSEC.D8A.$$$", "HVSTWPOR.DAT.$$$"});
  const CopiesCase cases[] = {
      {"night", Night, RefuseLinks, kept},
      {"night whose commit fails", Night, RefuseThePortFileAndLinks,
       taken_back},
      {"undo", UndoNight, RefuseLinks, undone},
  };
  ScopedTempDir temp;
  const fs::path base = temp.path() / "base";
  MakeTheRunsGame(base);
  AfterANightWithoutLinks(base);
  for (const CopiesCase& c : cases) {
    const fs::path game = temp.path() / "game";
    fs::remove_all(game);
    fs::copy(base, game, fs::copy_options::recursive);
    std::vector<FileChange> changes;
    Recorded(game, c.run, c.refuse, nullptr, &changes);
    for (const FileChange& change : changes) {
      EXPECT_NE(change.kind, FileChange::Kind::kLink)
          << c.name << ": " << DescribeFileChange(change);
    }
    for (const std::string& copy : c.copies) {
      // Created, then written, then flushed.
      const FileChange::Kind steps[] = {FileChange::Kind::kCreate,
                                        FileChange::Kind::kWrite,
                                        FileChange::Kind::kSync};
      std::size_t at = 0;
      for (const FileChange::Kind step : steps) {
        while (at < changes.size() &&
               !(changes[at].kind == step && changes[at].path == copy)) {
          ++at;
        }
      }
      EXPECT_LT(at, changes.size())
          << c.name << ": " << copy << " is not created, written and flushed";
    }
  }
}

// The night of NightKeptWhileAGameWroteTheOldFile: kept with status 34, its
// undo set's copy of the sector file holding the move that the program
// wrote and flushed, which OPENED.LST names.
TEST(GameWritingDuringTheCommit, LeavesItsMoveInTheListedCopy) {
  ScopedTempDir temp;
  const fs::path game = temp.path() / "game";
  MakeTheRunsGame(game);
  AfterANight(game);
  const std::string old_sectors = ReadFileText(game / kSectorFileName);
  std::vector<FileChange> changes;
  EXPECT_EQ(
      Recorded(game, Night, nullptr, GamesWriteTheOldSectorFile, &changes), 34);
  EXPECT_EQ(ReadFileText(game / kUndoFolderName / "OPENED.LST"),
            std::string(kSectorFileName) + "\r\n");
  const std::string kept =
      ReadFileText(game / kUndoFolderName / kSectorFileName);
  ASSERT_EQ(kept.size(), old_sectors.size());
  std::size_t moved = 0;
  for (std::size_t i = 0; i < kept.size(); ++i)
    moved += kept[i] != old_sectors[i];
  EXPECT_EQ(moved, 1u);
  const std::string copy =
      std::string(kCommitFolderName) + "/" + kSectorFileName;
  bool written = false;
  bool flushed = false;
  for (const FileChange& change : changes) {
    written = written || (change.kind == FileChange::Kind::kWrite &&
                          change.path == copy && change.data.size() == 1);
    flushed = flushed || (written && change.kind == FileChange::Kind::kSync &&
                          change.path == copy);
  }
  EXPECT_TRUE(written && flushed)
      << "the move is not recorded as written and flushed";
}

// ---- runs that the Windows program recorded ----

// scripts/windows.sh runs tests/program/record_runs.cpp's Windows build
// under wine, which records each run's changes as the Windows file layer
// reported them: how it flushed each file and whether each rename was
// written through. Here every state a power cut may leave of them under
// the Windows rules is started on, as for the runs above.
class RecordedRuns : public PowerCut {};

TEST_P(RecordedRuns, EveryStateEndsAsBeforeOrAfter) {
  const char* folder = std::getenv("VEXORED_RECORDED_RUNS");
  if (folder == nullptr || *folder == '\0') {
    GTEST_SKIP() << "no runs recorded by the Windows program here "
                    "(scripts/windows.sh sets VEXORED_RECORDED_RUNS)";
  }
  const Scenario& scenario = GetParam();
  const fs::path run = fs::path(folder) / scenario.name;
  const auto began = std::chrono::steady_clock::now();
  FileTree initial;
  FileTree final_tree;
  std::string error;
  ASSERT_TRUE(ReadFileTree(run / "initial", &initial, &error)) << error;
  ASSERT_TRUE(ReadFileTree(run / "game", &final_tree, &error)) << error;
  // The next night after each state runs here, with this system's dump
  // tool in place of the Windows one; no run changes it.
  const TreeFile dump_tool{ReadFileText(KELVEXRO_BIN), true};
  for (FileTree* tree : {&initial, &final_tree}) {
    tree->files.erase("KELVEXRO.EXE");
    tree->files["kelvexro"] = dump_tool;
  }
  const std::string status_text = ReadFileText(run / "status");
  const int status = status_text.rfind("0", 0) == 0 ? 0 : 1;
  const std::vector<FileChange> changes = ReadChangeLog(run / "changes.log");
  ASSERT_GT(changes.size(), 5u) << run;

  Outcomes outcomes = OutcomesOf(initial, final_tree, scenario);
  std::error_code ec;
  if (fs::is_directory(run / "done", ec)) {
    FileTree done;
    ASSERT_TRUE(ReadFileTree(run / "done", &done, &error)) << error;
    outcomes.done = GameOf(done);
    outcomes.undo_set_done = UndoSetOf(done);
  }
  Explore(scenario.name, initial, fs::absolute(run / "game"), changes,
          final_tree, status, outcomes, nullptr, CutRules::kWindows, began);
}

// The runs of tests/program/record_runs.cpp.
INSTANTIATE_TEST_SUITE_P(
    Windows, RecordedRuns,
    testing::Values(Scenario{"FirstNight", nullptr, nullptr, nullptr, true},
                    Scenario{"SecondNight", nullptr, nullptr, nullptr, true},
                    Scenario{"NightWhoseCommitFails", nullptr, nullptr, nullptr,
                             true, true, nullptr, nullptr, false, nullptr,
                             false, true},
                    Scenario{"Undo", nullptr, nullptr, nullptr, false}),
    [](const testing::TestParamInfo<Scenario>& info) {
      return std::string(info.param.name);
    });

}  // namespace
