// The benchmark: whole runs of vexored on demo games of 5,000, 20,000 and
// 32,767 sectors with 2,999 ports and every event on, against a baseline
// that copies each game file once and flushes the copies to disk; and
// kelvexro alone against reading the port file once. Prints the median
// ratios and the peak memory of the runs.
//
//   vexored_bench BIN_DIR [RUNS]
//
// BIN_DIR holds vexored, kelvexro and make_demo_game. POSIX only.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct ChildResult {
  double seconds = 0;
  long peak_kib = 0;
  int status = -1;
};

// Runs `argv` in `dir` with its output thrown away.
ChildResult RunChild(const fs::path& dir, const std::vector<std::string>& argv) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  ChildResult result;
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.peak_kib = usage.ru_maxrss;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Copies `from` to `to` and flushes the copy to disk.
void CopyAndFlush(const fs::path& from, const fs::path& to) {
  const int in = open(from.c_str(), O_RDONLY);
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t got = read(in, buffer.data(), buffer.size());
    if (got <= 0) break;
    if (write(out, buffer.data(), static_cast<size_t>(got)) != got) break;
  }
  fsync(out);
  close(out);
  close(in);
}

void ReadOnce(const fs::path& path) {
  const int in = open(path.c_str(), O_RDONLY);
  std::vector<char> buffer(4096);
  while (read(in, buffer.data(), buffer.size()) > 0) {
  }
  close(in);
}

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vexored_bench BIN_DIR [RUNS]\n");
    return 2;
  }
  const fs::path bin = fs::absolute(argv[1]);
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  const fs::path scratch = fs::temp_directory_path() / ("vexored-bench-" + std::to_string(getpid()));
  int failures = 0;

  std::printf("%8s %6s | %10s %10s %7s %9s | %10s %10s %7s %9s\n", "sectors", "ports",
              "run ms", "copy ms", "ratio", "peak KiB", "dump ms", "read ms", "ratio",
              "peak KiB");
  for (const int sectors : {5000, 20000, 32767}) {
    const fs::path game = scratch / std::to_string(sectors);
    fs::create_directories(game);
    const ChildResult made =
        RunChild(game, {(bin / "make_demo_game").string(), ".", "--sectors",
                        std::to_string(sectors), "--ports", "2999", "--kelvexro",
                        (bin / "kelvexro").string()});
    if (made.status != 0) {
      std::fprintf(stderr, "make_demo_game failed for %d sectors\n", sectors);
      return 1;
    }
    std::vector<double> run_ratio, dump_ratio, run_ms, copy_ms, dump_ms, read_ms;
    long run_peak = 0, dump_peak = 0;
    for (int i = 0; i < runs; ++i) {
      const ChildResult run = RunChild(game, {(bin / "vexored").string()});
      if (run.status != 0) ++failures;
      auto start = std::chrono::steady_clock::now();
      for (const char* name : {"HVSTW.CFG", "HVSTWSEC.D8A", "HVSTWPOR.DAT"}) {
        CopyAndFlush(game / name, game / (std::string(name) + ".bench"));
      }
      const double copy = Seconds(start);
      const ChildResult dump = RunChild(game, {(bin / "kelvexro").string()});
      start = std::chrono::steady_clock::now();
      ReadOnce(game / "HVSTWPOR.DAT");
      const double read = Seconds(start);
      run_ms.push_back(run.seconds * 1000);
      copy_ms.push_back(copy * 1000);
      dump_ms.push_back(dump.seconds * 1000);
      read_ms.push_back(read * 1000);
      run_ratio.push_back(run.seconds / copy);
      dump_ratio.push_back(dump.seconds / read);
      run_peak = std::max(run_peak, run.peak_kib);
      dump_peak = std::max(dump_peak, dump.peak_kib);
    }
    std::printf("%8d %6d | %10.2f %10.2f %7.2f %9ld | %10.2f %10.3f %7.2f %9ld\n", sectors,
                2999, Median(run_ms), Median(copy_ms), Median(run_ratio), run_peak,
                Median(dump_ms), Median(read_ms), Median(dump_ratio), dump_peak);
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
  if (failures > 0) {
    std::fprintf(stderr, "%d runs of vexored did not end with status 0\n", failures);
    return 1;
  }
  return 0;
}
