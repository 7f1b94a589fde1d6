// The benchmark: whole nights of vexored on demo games of 5,000, 20,000 and
// 32,767 sectors with 2,999 ports and every event on, against lean_copy, a
// small static program that copies the three game files with one large
// write each and flushes each copy and then the directory; kelvexro alone
// against reading the port file once; and kelvexro on port files of 20,000
// fixed-length and variable-length records against cat. Prints the median
// times and ratios, the peak memory of the runs and, where strace is
// installed, the flushes and renames of one night. Then, for a first night
// (a new game) and a repeated one (a game after nights, with an undo set
// and work files to remove) and for the lean copy: the CPU time, user and
// system, of the program and the children it waited for against its wall
// time, so that its waits show; the user-space instructions of one run,
// counted, not timed (perf, else callgrind, where either can count); and
// its system calls by kind (strace). A tool that is missing is named on one
// line, and the rest runs without it.
//
//   vexored_bench BIN_DIR [RUNS]
//
// BIN_DIR holds vexored, kelvexro, make_demo_game and lean_copy. POSIX
// only. Each side of a ratio is a child process started the same way.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "rmfile_builder.h"
#include "support/child_process.h"

namespace fs = std::filesystem;

namespace {

// Runs `argv` in `dir` with its output thrown away.
ChildRun Run(const fs::path& dir, const std::vector<std::string>& argv) {
  ChildOptions options;
  options.directory = dir;
  options.argv = argv;
  return RunChild(options);
}

void ReadOnce(const fs::path& path) {
  const int in = open(path.c_str(), O_RDONLY);
  std::vector<char> buffer(4096);
  while (read(in, buffer.data(), buffer.size()) > 0) {
  }
  close(in);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A format 1 port file of 20,000 records: fixed-length (140 bytes in slots
// of 160, about 3.3 MB), or variable-length with a fixed part of 40 bytes
// and a variable part of 100 bytes on a fragment page.
std::vector<std::uint8_t> BigPortFile(bool variable) {
  rmfile::Builder builder(rmfile::Format::kV1, 4096);
  if (variable) {
    builder.SetRecordLayout(40, 48, rmfile::RecordType::kVariable);
  } else {
    builder.SetRecordLayout(140, 160, rmfile::RecordType::kFixed);
  }
  for (int i = 0; i < 20000; ++i) {
    rmfile::Record record;
    record.fixed.assign(variable ? 40 : 140, std::uint8_t(1 + i % 250));
    if (variable) record.variable.assign(100, std::uint8_t(i % 256));
    builder.AddRecord(record);
  }
  return builder.Build();
}

void WritePortFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

// The dump tool's baseline runs as a child process of its own, so that
// both sides of its ratio pay for starting a process: "--read FILE" reads
// a file once. "--port-file FILE fixed|variable" writes a port file of
// 20,000 records.
int Baseline(int argc, char** argv) {
  if (std::string(argv[1]) == "--read" && argc > 2) {
    ReadOnce(argv[2]);
    return 0;
  }
  if (std::string(argv[1]) == "--port-file" && argc > 3) {
    WritePortFile(argv[2], BigPortFile(std::string(argv[3]) == "variable"));
    return 0;
  }
  return 2;
}

// What counts a run's instructions here.
enum class Counter { kNone, kPerf, kCallgrind };

// Runs a shell command, its output thrown away: true when it ended with 0.
bool Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

bool HasCommand(const char* name) {
  return Shell(std::string("command -v ") + name);
}

// Calls `line` with each line of a file, read through a small buffer: a
// large read would grow this process, and every child forked from it
// starts with its size, which its peak memory then shows.
template <typename Line>
void ForEachLine(const fs::path& path, Line line) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return;
  char buffer[512];
  bool starts = true;  // the buffer holds the start of a line
  while (std::fgets(buffer, sizeof buffer, f)) {
    if (starts) line(buffer);
    starts = std::strchr(buffer, '\n') != nullptr;
  }
  std::fclose(f);
}

// The user-space instructions of `program` run in `dir`, its children's
// included: perf's counter, or callgrind's count of the instructions it ran
// (each process writes a file of its own, added up here); -1 when the run
// or the count failed. `work` is a folder of its own for the tool's files.
long long Instructions(Counter counter, const fs::path& dir,
                       const fs::path& program, const fs::path& work) {
  std::error_code ec;
  fs::remove_all(work, ec);
  fs::create_directories(work);
  if (counter == Counter::kPerf) {
    const fs::path out = work / "perf.txt";
    if (!Shell("cd " + Quoted(dir) + " && perf stat -x, -e instructions:u -o " +
               Quoted(out) + " -- " + Quoted(program))) {
      return -1;
    }
    // "27264414,,instructions:u,...": a count, or "<not supported>".
    long long count = -1;
    ForEachLine(out, [&](const char* line) {
      if (line[0] == '#' || std::strstr(line, "instructions") == nullptr)
        return;
      char* end = nullptr;
      const long long n = std::strtoll(line, &end, 10);
      if (end != line && *end == ',') count = n;
    });
    return count;
  }
  if (counter == Counter::kCallgrind) {
    if (!Shell("cd " + Quoted(dir) +
               " && valgrind --tool=callgrind --trace-children=yes "
               "--callgrind-out-file=" +
               Quoted(work / "callgrind.%p") + " " + Quoted(program))) {
      return -1;
    }
    long long total = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(work)) {
      ForEachLine(entry.path(), [&](const char* line) {
        if (std::strncmp(line, "summary:", 8) == 0)
          total += std::atoll(line + 8);
      });
    }
    return total > 0 ? total : -1;
  }
  return -1;
}

// Finds what can count instructions here, and the line that says so.
Counter FindCounter(const fs::path& work, std::string* says) {
  const bool perf = HasCommand("perf");
  if (perf &&
      Instructions(Counter::kPerf, work, "/bin/true", work / "probe") > 0) {
    *says = "instructions: perf stat -e instructions:u";
    return Counter::kPerf;
  }
  *says = perf ? "instructions: perf not available (it cannot count "
                 "instructions:u here)"
               : "instructions: perf not available";
  if (HasCommand("valgrind")) {
    *says += "; counted by valgrind --tool=callgrind instead";
    return Counter::kCallgrind;
  }
  return Counter::kNone;
}

// The system calls of one run, by kind, most called first, and their total.
struct SystemCalls {
  std::vector<std::pair<std::string, long>> kinds;
  long total = -1;  // -1: not counted

  long Of(const std::string& kind) const {
    for (const auto& k : kinds) {
      if (k.first == kind) return k.second;
    }
    return 0;
  }
};

// Counts the system calls of `program` run in `dir`, its children's
// included (strace -f -c); not counted without strace or when it failed.
SystemCalls CountSystemCalls(const fs::path& dir, const fs::path& program,
                             const fs::path& work) {
  SystemCalls calls;
  const fs::path counts = work / "strace.txt";
  if (!Shell("cd " + Quoted(dir) + " && strace -f -c -S calls -o " +
             Quoted(counts) + " " + Quoted(program))) {
    return calls;
  }
  // "% time  seconds  usecs/call  calls  [errors]  syscall", then "total".
  ForEachLine(counts, [&](const char* line) {
    char name[64];
    double percent = 0, seconds = 0;
    long usecs = 0, count = 0;
    if (std::sscanf(line, "%lf %lf %ld %ld %*s %63s", &percent, &seconds,
                    &usecs, &count, name) == 5 ||
        std::sscanf(line, "%lf %lf %ld %ld %63s", &percent, &seconds, &usecs,
                    &count, name) == 5) {
      if (std::string(name) == "total") {
        calls.total = count;
      } else {
        calls.kinds.emplace_back(name, count);
      }
    }
  });
  return calls;
}

// A night's flushes, renames and links by kind, and their sum.
std::string FlushesRenamesLinks(const SystemCalls& calls) {
  std::string text;
  long total = 0;
  for (const char* kind : {"fsync", "fdatasync", "rename", "renameat",
                           "renameat2", "link", "linkat"}) {
    if (const long n = calls.Of(kind)) {
      text += " " + std::string(kind) + " " + std::to_string(n);
      total += n;
    }
  }
  return text + " total " + std::to_string(total);
}

// The top kinds of `calls` and their total, on one line.
std::string TopKinds(const SystemCalls& calls, std::size_t top) {
  std::string text;
  for (std::size_t i = 0; i < calls.kinds.size() && i < top; ++i) {
    text += " " + calls.kinds[i].first + " " +
            std::to_string(calls.kinds[i].second) + ",";
  }
  return text + " total " + std::to_string(calls.total);
}

// A run's time and the CPU it and the children it waited for spent: the
// parent's RUSAGE_CHILDREN before and after it, which the one child adds to.
struct Timed {
  ChildRun run;
  double wall_ms = 0;
  double user_ms = 0;
  double system_ms = 0;
};

double Ms(const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; }

Timed RunTimed(const fs::path& dir, const std::vector<std::string>& argv) {
  rusage before{}, after{};
  getrusage(RUSAGE_CHILDREN, &before);
  Timed timed;
  timed.run = Run(dir, argv);
  getrusage(RUSAGE_CHILDREN, &after);
  timed.wall_ms = timed.run.seconds * 1000;
  timed.user_ms = Ms(after.ru_utime) - Ms(before.ru_utime);
  timed.system_ms = Ms(after.ru_stime) - Ms(before.ru_stime);
  return timed;
}

// A demo game in `game`, new, made with the bench's settings and flushed,
// so that a first night does not pay for writing out the demo's files.
bool MakeGame(const fs::path& bin, const fs::path& game, int sectors) {
  std::error_code ec;
  fs::remove_all(game, ec);
  fs::create_directories(game);
  const ChildRun made =
      Run(game, {(bin / "make_demo_game").string(), ".", "--sectors",
                 std::to_string(sectors), "--ports", "2999", "--kelvexro",
                 (bin / "kelvexro").string()});
  if (made.status != 0) return false;
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(game)) {
    const int fd = open(entry.path().c_str(), O_RDONLY);
    if (fd >= 0) {
      fsync(fd);
      close(fd);
    }
  }
  const int fd = open(game.c_str(), O_RDONLY);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
  return true;
}

// One row of the table of first and repeated nights: medians of the timed
// runs, and one run's counts.
struct Row {
  explicit Row(std::string name) : what(std::move(name)) {}
  std::string what;
  std::vector<Timed> runs;
  long long instructions = -1;
  SystemCalls calls;
};

// The kernel gives a run's CPU time exactly but splits it between user and
// system by the timer ticks it sampled in each, a few milliseconds apart,
// so a short run may show all of it on one side: the median CPU is split
// in the proportion of all the runs' together.
void PrintRow(int sectors, const Row& row) {
  std::vector<double> wall, cpu, wait;
  double user_sum = 0, system_sum = 0;
  for (const Timed& t : row.runs) {
    wall.push_back(t.wall_ms);
    cpu.push_back(t.user_ms + t.system_ms);
    wait.push_back(t.wall_ms - t.user_ms - t.system_ms);
    user_sum += t.user_ms;
    system_sum += t.system_ms;
  }
  const double median_cpu = Median(cpu);
  const double user_share =
      user_sum + system_sum > 0 ? user_sum / (user_sum + system_sum) : 0;
  const std::string instructions =
      row.instructions >= 0 ? std::to_string(row.instructions) : "-";
  const std::string calls =
      row.calls.total >= 0 ? std::to_string(row.calls.total) : "-";
  std::printf("%8d %-9s | %8.2f %8.2f %8.2f %8.2f %8.2f | %12s %9s\n", sectors,
              row.what.c_str(), Median(wall), median_cpu * user_share,
              median_cpu * (1 - user_share), median_cpu, Median(wait),
              instructions.c_str(), calls.c_str());
}

// Nights counted for instructions: what a night does hangs on its draws
// (about one in eight repairs reach, and costs more), so the median of a
// few. The lean copy does the same every time.
constexpr int kCountedNights = 3;

// The median of `kCountedNights` counts, each made after `prepare`; -1
// when one of them could not be made.
template <typename Prepare>
long long CountedInstructions(Counter counter, const fs::path& dir,
                              const fs::path& program, const fs::path& work,
                              Prepare prepare) {
  if (counter == Counter::kNone) return -1;
  std::vector<double> counts;
  for (int i = 0; i < kCountedNights; ++i) {
    if (!prepare()) return -1;
    const long long n = Instructions(counter, dir, program, work);
    if (n < 0) return -1;
    counts.push_back(static_cast<double>(n));
  }
  return static_cast<long long>(Median(counts));
}

// What one size's nights count and cost: a first night (a new game each
// time, with no undo set, work files or logs yet), a repeated one (`game`,
// which has had nights, so that it removes an undo set and old work
// files) and the lean copy beside it. Adds the nights that did not end
// with status 0 to `failures`.
std::vector<Row> Nights(const fs::path& bin, const fs::path& scratch,
                        const fs::path& game, int sectors, int runs,
                        Counter counter, bool strace, int* failures) {
  Row first("first"), repeated("repeated"), lean("lean copy");
  const fs::path vexored = bin / "vexored", lean_copy = bin / "lean_copy";
  for (int i = 0; i < runs; ++i) {
    repeated.runs.push_back(RunTimed(game, {vexored.string()}));
    if (repeated.runs.back().run.status != 0) ++*failures;
    lean.runs.push_back(RunTimed(game, {lean_copy.string()}));
  }
  const fs::path work = scratch / "work";
  const auto as_is = [] { return true; };
  repeated.instructions =
      CountedInstructions(counter, game, vexored, work, as_is);
  lean.instructions =
      CountedInstructions(counter, game, lean_copy, work, as_is);
  if (strace) {
    repeated.calls = CountSystemCalls(game, vexored, work);
    lean.calls = CountSystemCalls(game, lean_copy, work);
  }
  const fs::path fresh = scratch / "first";
  const auto new_game = [&] { return MakeGame(bin, fresh, sectors); };
  for (int i = 0; i < runs && new_game(); ++i) {
    first.runs.push_back(RunTimed(fresh, {vexored.string()}));
    if (first.runs.back().run.status != 0) ++*failures;
  }
  first.instructions =
      CountedInstructions(counter, fresh, vexored, work, new_game);
  if (strace && new_game())
    first.calls = CountSystemCalls(fresh, vexored, work);
  return {first, repeated, lean};
}

int main(int argc, char** argv) {
  if (argc > 1 && argv[1][0] == '-' && argv[1][1] == '-') return Baseline(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: vexored_bench BIN_DIR [RUNS]\n");
    return 2;
  }
  const fs::path bin = fs::absolute(argv[1]);
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  const std::string self = fs::canonical("/proc/self/exe").string();
  const fs::path scratch = fs::temp_directory_path() / ("vexored-bench-" + std::to_string(getpid()));
  int failures = 0;
  fs::create_directories(scratch);

  std::printf("%8s %6s | %10s %10s %7s %9s | %10s %10s %7s %9s\n", "sectors",
              "ports", "night ms", "copy ms", "ratio", "peak KiB", "dump ms",
              "read ms", "ratio", "peak KiB");
  for (const int sectors : {5000, 20000, 32767}) {
    const fs::path game = scratch / std::to_string(sectors);
    if (!MakeGame(bin, game, sectors)) {
      std::fprintf(stderr, "make_demo_game failed for %d sectors\n", sectors);
      return 1;
    }
    std::vector<double> run_ratio, dump_ratio, run_ms, copy_ms, dump_ms, read_ms;
    long run_peak = 0, dump_peak = 0;
    for (int i = 0; i < runs; ++i) {
      const ChildRun run = Run(game, {(bin / "vexored").string()});
      if (run.status != 0) ++failures;
      const double copy = Run(game, {(bin / "lean_copy").string()}).seconds;
      const ChildRun dump = Run(game, {(bin / "kelvexro").string()});
      const double read =
          Run(game, {self, "--read", (game / "HVSTWPOR.DAT").string()}).seconds;
      run_ms.push_back(run.seconds * 1000);
      copy_ms.push_back(copy * 1000);
      dump_ms.push_back(dump.seconds * 1000);
      read_ms.push_back(read * 1000);
      run_ratio.push_back(run.seconds / copy);
      dump_ratio.push_back(dump.seconds / read);
      run_peak = std::max(run_peak, run.peak_kib);
      dump_peak = std::max(dump_peak, dump.peak_kib);
    }
    std::printf(
        "%8d %6d | %10.2f %10.2f %7.2f %9ld | %10.2f %10.2f %7.2f %9ld\n",
        sectors, 2999, Median(run_ms), Median(copy_ms), Median(run_ratio),
        run_peak, Median(dump_ms), Median(read_ms), Median(dump_ratio),
        dump_peak);
  }

  // The dump tool on port files of 20,000 records, against cat.
  std::printf("\n%-32s | %10s %10s %7s %9s\n", "kelvexro, 20,000 records", "dump ms",
              "cat ms", "ratio", "peak KiB");
  for (const bool variable : {false, true}) {
    const fs::path dir = scratch / (variable ? "variable" : "fixed");
    fs::create_directories(dir);
    // Made by a child of its own: a child inherits the peak memory of the
    // process it was forked from.
    Run(dir, {self, "--port-file", (dir / "HVSTWPOR.DAT").string(),
              variable ? "variable" : "fixed"});
    std::vector<double> dump_ms, cat_ms, ratio;
    long peak = 0;
    for (int i = 0; i < runs; ++i) {
      const ChildRun dump = Run(dir, {(bin / "kelvexro").string()});
      const ChildRun cat = Run(dir, {"cat", (dir / "HVSTWPOR.DAT").string()});
      if (dump.status != 0) ++failures;
      dump_ms.push_back(dump.seconds * 1000);
      cat_ms.push_back(cat.seconds * 1000);
      ratio.push_back(dump.seconds / cat.seconds);
      peak = std::max(peak, dump.peak_kib);
    }
    std::printf("%-32s | %10.2f %10.2f %7.2f %9ld\n",
                variable ? "variable-length, one fragment each" : "fixed-length",
                Median(dump_ms), Median(cat_ms), Median(ratio), peak);
  }

  // The counts and the CPU come last, so that the tools' runs and what
  // this process keeps of them change nothing above (a child forked from
  // it starts with its size, which the child's peak shows).
  std::string counter_says;
  const Counter counter = FindCounter(scratch, &counter_says);
  const bool strace = HasCommand("strace");
  std::vector<std::pair<int, std::vector<Row>>> nights;
  std::vector<std::string> calls;
  for (const int sectors : {5000, 20000, 32767}) {
    const fs::path game = scratch / std::to_string(sectors);
    nights.emplace_back(sectors, Nights(bin, scratch, game, sectors, runs,
                                        counter, strace, &failures));
    const Row& repeated = nights.back().second[1];
    calls.push_back(std::to_string(sectors) +
                    " sectors:" + FlushesRenamesLinks(repeated.calls));
  }
  if (strace) {
    std::printf(
        "\ncalls of one night (strace -f, the dump tool's included):\n");
    for (const std::string& line : calls) std::printf("  %s\n", line.c_str());
  }

  // CPU against the wall: what the night waits for (the disk, mostly) is
  // the wall time less the CPU time.
  std::printf(
      "\nthe night, first and repeated: medians of %d (instructions: of %d), "
      "the dump tool's included\n",
      runs, kCountedNights);
  std::printf("%8s %-9s | %8s %8s %8s %8s %8s | %12s %9s\n", "sectors", "night",
              "wall ms", "user ms", "sys ms", "cpu ms", "wait ms",
              "instructions", "sys calls");
  for (const auto& [sectors, rows] : nights) {
    for (const Row& row : rows) PrintRow(sectors, row);
  }
  std::printf("%s\n", counter_says.c_str());
  if (strace) {
    std::printf(
        "system calls of one run by kind (strace -f -c), the top 8 and the "
        "total:\n");
    for (const auto& [sectors, rows] : nights) {
      for (const Row& row : rows) {
        std::printf("  %d %s:%s\n", sectors, row.what.c_str(),
                    TopKinds(row.calls, 8).c_str());
      }
    }
  } else {
    std::printf("system calls: strace not available\n");
  }

  std::error_code ec;
  fs::remove_all(scratch, ec);
  if (failures > 0) {
    std::fprintf(stderr, "%d runs of vexored did not end with status 0\n", failures);
    return 1;
  }
  return 0;
}
