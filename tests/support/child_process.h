// Programs started by the tests and the benchmark (POSIX): a run to its
// end with its exit status, output, time and peak memory, killed after a
// while or under a file-size limit when asked; and a program left running
// in the background.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct ChildOptions {
  std::filesystem::path directory;  // the current directory of the child
  std::vector<std::string> argv;    // the program, then its arguments
  long kill_after_us = -1;          // SIGKILL after this many microseconds
  long file_size_limit = -1;        // RLIMIT_FSIZE in bytes
  bool as_nobody = false;           // runs as the unprivileged user 65534
  int input = -1;                   // standard input; -1: the null device
  // Standard output and error go here; empty: thrown away.
  std::filesystem::path output;
};

struct ChildRun {
  int status = -1;      // exit status; -1 when killed or not started
  double seconds = 0;   // from the start to the end
  long peak_kib = 0;    // ru_maxrss of the child
  std::string output;   // what it wrote, when `output` was given
};

// Runs the child to its end.
ChildRun RunChild(const ChildOptions& options);

// Runs `work` to its end in a copy of this process (fork) whose current
// directory is `dir` and whose output is thrown away: its return value as
// the exit status, or the status it exits with, -1 when it is killed.
int RunInChild(const std::filesystem::path& dir,
               const std::function<int()>& work);

// A child left running while the test goes on; killed when the object goes.
class BackgroundChild {
 public:
  explicit BackgroundChild(const ChildOptions& options);
  ~BackgroundChild();
  BackgroundChild(const BackgroundChild&) = delete;
  BackgroundChild& operator=(const BackgroundChild&) = delete;

  // Waits up to `seconds` for the end: the exit status, or -1 when it was
  // killed or had to be killed after the wait.
  int Wait(double seconds);
  void Kill();
  // Sends `signal_number` to the child, which goes on running.
  void Signal(int signal_number);
  std::string Output() const;
  // Waits until the output holds `text`; false after `seconds`.
  bool WaitForOutput(const std::string& text, double seconds) const;

 private:
  ChildOptions options_;
  pid_t pid_ = -1;
};
