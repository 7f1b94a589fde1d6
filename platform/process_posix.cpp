// Child programs on POSIX systems.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/files_os.h"
#include "platform/interrupt.h"
#include "platform/process.h"

extern char** environ;

bool ProgramsCarryExeSuffix() { return false; }

namespace {

// What the child wrote to its standard error: passed on to this program's
// own, and the last of it kept.
class ErrorRelay {
 public:
  explicit ErrorRelay(int fd) : fd_(fd) {}
  ~ErrorRelay() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool open() const { return fd_ >= 0; }
  // Waits up to `ms` for the child's words (or the end of them: the child
  // ended), and passes on what came; false when nothing came.
  bool Pass(int ms) {
    pollfd wait{fd_, POLLIN, 0};
    if (::poll(&wait, 1, ms) <= 0) return false;
    char block[4096];
    const ssize_t got = ::read(fd_, block, sizeof block);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return false;
    if (got <= 0) {
      ::close(fd_);
      fd_ = -1;
      return true;
    }
    // A console that cannot be written stops nothing.
    (void)!::write(2, block, static_cast<std::size_t>(got));
    kept_.append(block, static_cast<std::size_t>(got));
    constexpr std::size_t kKeep = 4096;
    if (kept_.size() > 2 * kKeep) kept_.erase(0, kept_.size() - kKeep);
    return true;
  }
  const std::string& kept() const { return kept_; }

 private:
  int fd_;
  std::string kept_;
};

}  // namespace

int RunChildProgram(const std::string& path, std::string* last_error,
                    const std::function<void()>& meanwhile) {
  last_error->clear();
  // A name without a directory part must not be searched on PATH: the
  // child is the program in the current directory.
  const std::string program =
      path.find('/') == std::string::npos ? "./" + path : path;
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  // The child writes to the same standard output; what this program wrote
  // before must come out first.
  std::fflush(nullptr);
  int errors[2];
  if (::pipe2(errors, O_CLOEXEC) != 0) return kChildNotStarted;
  // A plain fork, not posix_spawn: the spawned process of the C library
  // shares this one's memory until its exec, and so resets every signal's
  // handler first, two system calls for each of the system's signals. A
  // forked child has memory of its own; its exec drops the handlers this
  // run set, and the signals this run ignores (a closed console's SIGPIPE,
  // the file-size limit's SIGXFSZ) stay ignored in the child, as they
  // should. Between fork and exec only async-signal-safe calls.
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null_input = ::open("/dev/null", O_RDONLY);
    if (null_input < 0 || ::dup2(null_input, 0) < 0 ||
        ::dup2(errors[1], 2) < 0) {
      ::_exit(127);
    }
    if (null_input != 0) ::close(null_input);
    ::execve(program.c_str(), argv, environ);
    ::_exit(127);
  }
  ::close(errors[1]);
  ErrorRelay relay(errors[0]);
  if (pid < 0) return kChildNotStarted;
  if (meanwhile) meanwhile();
  // The wait passes on the child's words as they come and sees its end when
  // they end; between, it looks at the stop signals at least every 20 ms
  // (a signal that came just before a wait would not end it).
  int status = 0;
  bool stopped = false;
  for (;;) {
    const pid_t ended = ::waitpid(pid, &status, relay.open() ? WNOHANG : 0);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR) return kChildEndedAbnormally;
    if (!stopped && NotedStopSignal() != StopSignal::kNone) {
      // The night stops: the child's list is no use any more.
      ::kill(pid, SIGKILL);
      stopped = true;
    }
    if (relay.open()) relay.Pass(20);
  }
  // What is left of its words (a program it started may hold them open).
  while (relay.open() && relay.Pass(0)) {
  }
  *last_error = LastLineOf(relay.kept());
  ForgetFolderListings();
  AfterChange(MakeChange(FileChange::Kind::kChild, path));
  // A program that the system could not start in the forked process ends
  // with 127, as a shell reports it.
  if (stopped) return kChildStopped;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return kChildNotStarted;
  return WIFEXITED(status) ? WEXITSTATUS(status) : kChildEndedAbnormally;
}

void SleepMilliseconds(int milliseconds) {
  timespec wait{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

bool IsRunnableProgram(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}
