// The run lock on POSIX systems: a record lock on the whole lock file, which
// the system drops when the process ends.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/files_os.h"
#include "platform/lock.h"

RunLock::~RunLock() { Release(); }

IoStatus RunLock::Acquire(const std::string& name) {
  // A run that made the lock file may remove it as it ends (a preview
  // leaves nothing behind). A run that opened the file just before and
  // locked it just after would hold the lock of a file no longer there,
  // beside a third run that makes a new one: the lock counts only when the
  // locked file is still the one of that name, else it is taken anew.
  for (int tries = 0;; ++tries) {
    IoStatus status = AcquireOnce(name);
    if (!status.ok() || tries == 100) return status;
    struct stat held {};
    struct stat named {};
    if (::fstat(static_cast<int>(handle_), &held) == 0 &&
        ::lstat(lock_name_.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      return status;
    }
    Release();
  }
}

IoStatus RunLock::AcquireOnce(const std::string& name) {
  Release();
  const std::string resolved = ResolveFileName(name);
  // Not inherited by the dump tool: a record lock is the process's own, and
  // the descriptor has no use there. Never through a link: it would make
  // the file wherever the link points.
  constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
  int fd = ::open(resolved.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT) {
    // Made here, as a change of the folder like any other file this run
    // makes; another run that made it meanwhile leaves it to be opened.
    IoStatus made =
        ObservedChange(MakeChange(FileChange::Kind::kCreate, resolved), [&] {
          fd = ::open(resolved.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
          return fd >= 0 || errno == EEXIST
                     ? OkStatus()
                     : ErrorStatus(DosErrorFromErrno(errno), "lock", resolved);
        });
    if (!made.ok()) return made;
    if (fd < 0) fd = ::open(resolved.c_str(), kFlags);
  }
  if (fd < 0) return ErrorStatus(DosErrorFromErrno(errno), "lock", resolved);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  whole.l_start = 0;
  whole.l_len = 0;
  if (::fcntl(fd, F_SETLK, &whole) != 0) {
    const int err = errno;
    ::close(fd);
    IoStatus status = ErrorStatus(err == EACCES || err == EAGAIN
                                      ? dos_error::kLockViolation
                                      : DosErrorFromErrno(err),
                                  "lock", resolved);
    if (status.number == dos_error::kLockViolation) {
      status.detail = "another VEXORED is running in this game directory";
    }
    return status;
  }
  handle_ = fd;
  lock_name_ = resolved;
  held_ = true;
  return OkStatus();
}

void RunLock::Release() {
  if (!held_) return;
  // Closing any descriptor of the file drops the process's record locks.
  ::close(static_cast<int>(handle_));
  handle_ = -1;
  held_ = false;
}

void RunLock::KeepRoom(std::uint64_t bytes) {
  if (!held_) return;
  const int fd = static_cast<int>(handle_);
  struct stat info {};
  if (::fstat(fd, &info) != 0 ||
      static_cast<std::uint64_t>(info.st_size) >= bytes) {
    return;
  }
  // Written bytes, not a reservation: every file system keeps them.
  const std::vector<char> zeros(static_cast<std::size_t>(bytes), 0);
  FileChange change = MakeChange(FileChange::Kind::kWrite, lock_name_);
  change.data.assign(zeros.begin(), zeros.end());
  if (!BeforeChange(change).ok()) return;
  std::size_t done = 0;
  while (done < zeros.size()) {
    const ssize_t n = ::pwrite(fd, zeros.data() + done, zeros.size() - done,
                               static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // no room: what was written is kept
    done += static_cast<std::size_t>(n);
  }
  change.data.resize(done);
  if (done > 0 && ObservingChanges()) AfterChange(change);
}

bool RunLock::GiveRoomBack() {
  if (!held_) return false;
  const int fd = static_cast<int>(handle_);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size == 0) return false;
  FileChange change = MakeChange(FileChange::Kind::kResize, lock_name_);
  return ObservedChange(change,
                        [&] {
                          return ::ftruncate(fd, 0) == 0
                                     ? OkStatus()
                                     : ErrorStatus(DosErrorFromErrno(errno),
                                                   "resize", lock_name_);
                        })
      .ok();
}
