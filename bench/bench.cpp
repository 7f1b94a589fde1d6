// The benchmark: whole nights of vexored on demo games of 5,000, 20,000 and
// 32,767 sectors with 2,999 ports and every event on, against lean_copy, a
// small static program that copies the three game files with one large
// write each and flushes each copy and then the directory; kelvexro alone
// against reading the port file once; and kelvexro on port files of 20,000
// fixed-length and variable-length records against cat. Prints the median
// times and ratios, the peak memory of the runs and, where strace is
// installed, the flushes and renames of one night.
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
  std::error_code ec;
  fs::remove_all(scratch, ec);
  if (failures > 0) {
    std::fprintf(stderr, "%d runs of vexored did not end with status 0\n", failures);
    return 1;
  }
  return 0;
}
