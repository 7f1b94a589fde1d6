// The benchmark: whole nights of vexored on demo games of 5,000, 20,000 and
// 32,767 sectors with 2,999 ports and every event on, against lean_copy, a
// small static program that copies the three game files with one large
// write each and flushes each copy and then the directory; and kelvexro
// alone against reading the port file once. Prints the median times and
// ratios, the peak memory of the runs and, where strace is installed, the
// flushes and renames of one night.
//
//   vexored_bench BIN_DIR [RUNS]
//
// BIN_DIR holds vexored, kelvexro, make_demo_game and lean_copy. POSIX
// only. Each side of a ratio is a child process started the same way.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

}  // namespace

// The dump tool's baseline runs as a child process of its own, so that
// both sides of its ratio pay for starting a process: "--read FILE" reads
// a file once.
int Baseline(int argc, char** argv) {
  if (std::string(argv[1]) == "--read" && argc > 2) {
    ReadOnce(argv[2]);
    return 0;
  }
  return 2;
}

// The calls of one night of vexored in `game` that strace counts: "fsync"
// and "rename" by name, each with its number. Empty without strace.
std::string CountedCalls(const fs::path& bin, const fs::path& game) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) return "";
  const fs::path counts = game.parent_path() / "strace.txt";
  const std::string command =
      "cd '" + game.string() + "' && strace -f -c -o '" + counts.string() +
      "' -e trace=fsync,fdatasync,rename,renameat,renameat2,link,linkat '" +
      (bin / "vexored").string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return "";
  std::string text;
  if (std::FILE* f = std::fopen(counts.c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      char name[64];
      double percent = 0, seconds = 0;
      long usecs = 0, calls = 0;
      if (std::sscanf(line, "%lf %lf %ld %ld %*s %63s", &percent, &seconds, &usecs,
                      &calls, name) == 5 ||
          std::sscanf(line, "%lf %lf %ld %ld %63s", &percent, &seconds, &usecs,
                      &calls, name) == 5) {
        text += " " + std::string(name) + " " + std::to_string(calls);
      }
    }
    std::fclose(f);
  }
  return text;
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

  std::printf("%8s %6s | %10s %10s %7s %9s | %10s %10s %7s %9s\n", "sectors", "ports",
              "night ms", "copy ms", "ratio", "peak KiB", "dump ms", "read ms", "ratio",
              "peak KiB");
  std::vector<std::string> calls;
  for (const int sectors : {5000, 20000, 32767}) {
    const fs::path game = scratch / std::to_string(sectors);
    fs::create_directories(game);
    const ChildRun made =
        Run(game, {(bin / "make_demo_game").string(), ".", "--sectors",
                        std::to_string(sectors), "--ports", "2999", "--kelvexro",
                        (bin / "kelvexro").string()});
    if (made.status != 0) {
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
    std::printf("%8d %6d | %10.2f %10.2f %7.2f %9ld | %10.2f %10.2f %7.2f %9ld\n", sectors,
                2999, Median(run_ms), Median(copy_ms), Median(run_ratio), run_peak,
                Median(dump_ms), Median(read_ms), Median(dump_ratio), dump_peak);
    calls.push_back(std::to_string(sectors) + " sectors:" + CountedCalls(bin, game));
  }
  std::printf("calls of one night (strace -f, the dump tool's included):\n");
  for (const std::string& line : calls) std::printf("  %s\n", line.c_str());
  std::error_code ec;
  fs::remove_all(scratch, ec);
  if (failures > 0) {
    std::fprintf(stderr, "%d runs of vexored did not end with status 0\n", failures);
    return 1;
  }
  return 0;
}
