// Programs started by the tests and the benchmark.
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/test_util.h"

namespace {

// In the child: its directory, streams, limits and user, then the program.
[[noreturn]] void BecomeChild(const ChildOptions& options) {
  // The exit status tells which step failed: 126 the directory, 125 the change of user, 127 the
  // start of the program. _exit keeps the child from running the parent's exit handlers or
  // flushing its copied buffers.
  if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) {
    _exit(126);
  }
  const int in = options.input >= 0 ? options.input : open("/dev/null", O_RDONLY);
  // Opened after the chdir: a relative output name is taken below options.directory here, while
  // the parent reads it back from its own current directory.
  const int out = options.output.empty()
                      ? open("/dev/null", O_WRONLY)
                      : open(options.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(in, 0);
  dup2(out, 1);
  dup2(out, 2);
  if (options.file_size_limit >= 0) {
    const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                       static_cast<rlim_t>(options.file_size_limit)};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The group goes first, since setgid would be refused once setuid had given up root. The output
  // is open by now, so the new user needs no right to create it.
  if (options.as_nobody && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(125);
  std::vector<char*> args;
  for (const std::string& arg : options.argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

int StatusOf(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1; }

}  // namespace

ChildRun RunChild(const ChildOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) BecomeChild(options);
  if (options.kill_after_us >= 0) {
    // A child that ends during the sleep stays a zombie until wait4, so its pid cannot pass to
    // another process before the kill. The measured seconds then include the whole sleep.
    std::this_thread::sleep_for(std::chrono::microseconds(options.kill_after_us));
    kill(pid, SIGKILL);
  }
  int raw = 0;
  rusage usage{};
  wait4(pid, &raw, 0, &usage);
  ChildRun run;
  run.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peak_kib = usage.ru_maxrss;
  run.status = StatusOf(raw);
  if (!options.output.empty()) run.output = ReadFileText(options.output);
  return run;
}

int RunInChild(const std::filesystem::path& dir,
               const std::function<int()>& work) {
  // Text still in the buffers at the fork would be copied, and written a second time by the
  // child's own fflush.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int status = work();
    // _exit does not flush stdio, so files that `work` left open are flushed by hand.
    std::fflush(nullptr);
    _exit(status);
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  return StatusOf(raw);
}

BackgroundChild::BackgroundChild(const ChildOptions& options) : options_(options) {
  pid_ = fork();
  if (pid_ == 0) BecomeChild(options_);
}

BackgroundChild::~BackgroundChild() { Kill(); }

int BackgroundChild::Wait(double seconds) {
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (pid_ > 0) {
    int raw = 0;
    // WNOHANG gives 0 while the child runs. As this comes before the time check, Wait(0) still
    // collects a child that has already ended.
    if (waitpid(pid_, &raw, WNOHANG) == pid_) {
      // The pid is free for reuse once collected; -1 keeps Kill and Signal from reaching a
      // stranger.
      pid_ = -1;
      return StatusOf(raw);
    }
    if (std::chrono::steady_clock::now() >= give_up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Kill();
  return -1;
}

void BackgroundChild::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void BackgroundChild::Signal(int signal_number) {
  if (pid_ > 0) kill(pid_, signal_number);
}

std::string BackgroundChild::Output() const {
  return JoinWrappedMessages(ReadFileText(options_.output));
}

// Searches the whole output each time, so text written before the call counts. The child's end is
// not noticed: one that ends without the text costs the full wait.
bool BackgroundChild::WaitForOutput(const std::string& text, double seconds) const {
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (Output().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}
