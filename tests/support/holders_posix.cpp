// Other programs beside a test (POSIX).
#include "support/holders_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Forks processes that open, map, lease or write a file beside the test, as separate programs
// would. OtherHolder talks to its child over two pipes: on `ready` the child reports in one byte
// whether Take got the file, and on `done` it waits for the test to close its end. LaterWriter's
// child writes without such a handshake, and Finish collects its result. WaitForLeaseBreak polls
// /proc/locks until a lease of this process is being broken.
bool Take(const std::string& name, HolderKind how) {
  switch (how) {
    case HolderKind::kRead:
      // The descriptor stays open after the return; it is what holds the file until the child
      // exits.
      return ::open(name.c_str(), O_RDONLY) >= 0;
    case HolderKind::kWrite:
      return ::open(name.c_str(), O_WRONLY) >= 0;
    case HolderKind::kReadWrite:
      return ::open(name.c_str(), O_RDWR) >= 0;
    case HolderKind::kMapped: {
      const int fd = ::open(name.c_str(), O_RDWR);
      if (fd < 0) return false;
      // A shared mapping outlasts the close of its descriptor, so from then on the mapping alone
      // holds the file.
      void* map = ::mmap(nullptr, 1, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      ::close(fd);
      return map != MAP_FAILED;
    }
    case HolderKind::kWriteLease: {
#if defined(__linux__)
      // A program whose lease another's open breaks holds on meanwhile.
      ::signal(SIGIO, SIG_IGN);
      const int fd = ::open(name.c_str(), O_RDONLY);
      // The kernel grants a write lease only while the file is open nowhere else, so this fails if
      // the test still has it open.
      return fd >= 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
#else
      return false;
#endif
    }
  }
  return false;
}

}  // namespace

OtherHolder::OtherHolder(const std::string& name, HolderKind how) {
  int ready[2];
  int done[2];
  if (::pipe(ready) != 0) return;
  if (::pipe(done) != 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(ready[0]);
    ::close(done[1]);
    const char held = Take(name, how) ? '1' : '0';
    if (::write(ready[1], &held, 1) != 1) ::_exit(1);
    // Holds on until the test closes its end.
    char end = 0;
    // Gives 0 only when no process has the write end open, which is why the child closed its own
    // copy first.
    while (::read(done[0], &end, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  done_ = done[1];
  char held = '0';
  // Waits for the child's answer, so holding_ is settled when the constructor returns. A child
  // that dies unheard ends the read with 0, as the test's copy of the write end is closed.
  holding_ = pid_ > 0 && ::read(ready[0], &held, 1) == 1 && held == '1';
  ::close(ready[0]);
}

OtherHolder::~OtherHolder() {
  // Children forked after this holder inherit this end; while one keeps it open, the waitpid below
  // goes on waiting.
  if (done_ >= 0) ::close(done_);
  if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
}

LaterWriter::LaterWriter(const std::string& name, std::uint64_t offset,
                         const std::string& data) {
  pid_ = ::fork();
  if (pid_ != 0) return;
  // Waits here while another process's lease on the file is being broken.
  const int fd = ::open(name.c_str(), O_RDWR);
  if (fd < 0) ::_exit(1);
  const bool wrote =
      ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset)) ==
      static_cast<ssize_t>(data.size());
  ::close(fd);
  ::_exit(wrote ? 0 : 2);
}

LaterWriter::~LaterWriter() { Finish(); }

bool LaterWriter::Finish() {
  if (pid_ <= 0) return false;
  int status = 0;
  const pid_t ended = ::waitpid(pid_, &status, 0);
  // Makes the destructor's call do nothing after an explicit Finish; a second Finish returns
  // false.
  pid_ = -1;
  return ended > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::uint64_t InodeOf(const std::string& name) {
  struct stat file {};
  return ::stat(name.c_str(), &file) == 0 ? file.st_ino : 0;
}

bool WaitForLeaseBreak(std::uint64_t inode, double seconds) {
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The spaces and the colon keep numbers whole: " 123 " is not found in " 4123 ", nor ":77 " in
  // ":770 ".
  const std::string pid = " " + std::to_string(::getpid()) + " ";
  const std::string file = ":" + std::to_string(inode) + " ";
  while (std::chrono::steady_clock::now() < give_up) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
      if (line.find("LEASE") != std::string::npos &&
          line.find("BREAKING") != std::string::npos &&
          line.find(pid) != std::string::npos &&
          line.find(file) != std::string::npos) {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}
