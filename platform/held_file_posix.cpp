// Held files on POSIX systems: a write lease on Linux, which the system
// grants only while no other open of the file exists, and which another
// program's open breaks; that program waits in its open until the lease is
// given up (or the system's lease-break time has passed).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/files_os.h"
#include "platform/held_file.h"

namespace {

int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

#if defined(__linux__)

// True on the file systems that other machines share: a program there holds
// a file open out of this system's sight, and some of them refuse a lease
// as though one did.
bool OnNetworkDrive(int fd) {
  struct statfs system {};
  if (::fstatfs(fd, &system) != 0) return false;
  switch (static_cast<std::uint32_t>(system.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x00C36400:  // Ceph
    case 0x01021997:  // 9P
    case 0x5346414F:  // AFS
    case 0x73757245:  // Coda
    case 0x564C:      // NCP
      return true;
    default:
      return false;
  }
}

// True when a descriptor of this process other than `probe` is open on the
// file that `probe` is open on: the system counts such a one as a holder
// too.
bool OpenHereToo(int probe) {
  struct stat file {};
  if (::fstat(probe, &file) != 0) return false;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end;
       !ec && it != end; it.increment(ec)) {
    const int fd = std::atoi(it->path().filename().c_str());
    struct stat other {};
    if (fd != probe && ::fstat(fd, &other) == 0 &&
        other.st_dev == file.st_dev && other.st_ino == file.st_ino) {
      return true;
    }
  }
  return false;
}

// A program that opens a leased file breaks the lease with SIGIO, whose
// default would end this process; the break is seen by Intact(). The
// signal is ignored while any lease is in force, and is as the program set
// it otherwise.
int leases_in_force = 0;
struct sigaction before_leases {};

void LeaseTaken() {
  if (leases_in_force++ > 0) return;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGIO, &ignore, &before_leases);
}

void LeaseGone() {
  if (--leases_in_force == 0) ::sigaction(SIGIO, &before_leases, nullptr);
}

#endif  // __linux__

}  // namespace

LeaseSignalQuiet::LeaseSignalQuiet() {
#if defined(__linux__)
  LeaseTaken();
#endif
}

LeaseSignalQuiet::~LeaseSignalQuiet() {
#if defined(__linux__)
  LeaseGone();
#endif
}

HeldFile::~HeldFile() { Close(); }

bool HeldFile::is_open() const { return handle_ >= 0; }

IoStatus HeldFile::OpenFile(const std::string& name, bool hold, Access access,
                            std::string* cannot_hold) {
  Close();
  // Without waiting for another program's lease; a symbolic link would
  // lead out of the game's folders. The name as spelled first: only a name
  // that is not there so is searched for in another case, and the open is
  // then the one look at it.
  const int flags = (access == kReadOnly ? O_RDONLY : O_RDWR) | O_NONBLOCK |
                    O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;
  name_ = name;
  int fd = ::open(name_.c_str(), flags);
  if (fd < 0 && errno == ENOENT) {
    name_ = ResolveFileName(name);
    if (name_ != name) {
      fd = ::open(name_.c_str(), flags);
    } else {
      errno = ENOENT;
    }
  }
  if (fd < 0) {
    const int err = errno;
    if (err == EWOULDBLOCK) return InUseStatus("replace", name_);
    if (hold && (err == EACCES || err == EPERM)) {
      return LookWithoutLease("not readable by this user", false, cannot_hold);
    }
    IoStatus failed = ErrorStatus(DosErrorFromErrno(err), "open", name_);
    if (err == ELOOP) {
      failed.number = dos_error::kAccessDenied;
      failed.detail = "a symbolic link";
    }
    return failed;
  }
  struct stat file {};
  if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
    ::close(fd);
    IoStatus not_file = ErrorStatus(dos_error::kAccessDenied, "open", name_);
    not_file.detail = "not a file";
    return not_file;
  }
  handle_ = fd;
  if (!hold) return OkStatus();
#if defined(__linux__)
  if (OnNetworkDrive(fd)) {
    // The programs of this machine show all the same.
    return LookWithoutLease(
        "on a network drive, where programs on other machines do not show",
        true, cannot_hold);
  }
  LeaseTaken();
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
    held_ = leased_ = true;
    return OkStatus();
  }
  LeaseGone();
  switch (errno) {
    case EAGAIN:
      if (!OpenHereToo(fd)) {
        Close();
        return InUseStatus("replace", name_);
      }
      return LookWithoutLease("held open by VEXORED itself", false,
                              cannot_hold);
    case EACCES:
    case EPERM:
      // Only the file's owner, or a user with CAP_LEASE, may take one.
      return LookWithoutLease("owned by another user", false, cannot_hold);
    default:  // EINVAL, ENOSYS: no leases on this file system
      return LookWithoutLease("on a file system without leases", false,
                              cannot_hold);
  }
#else
  *cannot_hold = "this system keeps no leases";
  return OkStatus();
#endif
}

IoStatus HeldFile::LookWithoutLease(const char* why, bool unseen_anyway,
                                    std::string* cannot_hold) {
  std::string unseen;
  IoStatus status = LookForHolders(name_, &unseen);
  if (!status.ok()) {
    Close();
    return status;
  }
  if (!unseen.empty()) {
    *cannot_hold = std::string(why) + ", and " + unseen;
  } else if (unseen_anyway) {
    *cannot_hold = why;
  }
  looked_ = true;
  return OkStatus();
}

bool HeldFile::Intact() {
#if defined(__linux__)
  // While another program's open waits, the lease reports what it is to
  // become; a lease the system took away after its break time reports none.
  if (leased_) return ::fcntl(Fd(handle_), F_GETLEASE) == F_WRLCK;
#endif
  // Without a lease, the programs this user may look at are looked at again.
  std::string unseen;
  return !looked_ || LookForHolders(name_, &unseen).ok();
}

IoStatus HeldFile::Size(std::uint64_t* size) {
  *size = 0;
  struct stat file {};
  if (::fstat(Fd(handle_), &file) != 0) {
    return ErrorStatus(DosErrorFromErrno(errno), "seek", name_);
  }
  *size = static_cast<std::uint64_t>(file.st_size);
  return OkStatus();
}

IoStatus HeldFile::ReadAt(std::uint64_t offset, std::size_t size,
                          std::string* out) {
  out->assign(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(Fd(handle_), &(*out)[done], size - done,
                                static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ErrorStatus(DosErrorFromErrno(errno), "read", name_);
    if (got == 0) return ErrorStatus(dos_error::kReadPastEnd, "read", name_);
    done += static_cast<std::size_t>(got);
  }
  return OkStatus();
}

void HeldFile::LetGoForRename(const std::string&) {
  // A lease stands in no rename's way: it is kept until Close().
}

bool HoldOutlastsRename() {
#if defined(__linux__)
  return true;
#else
  return false;
#endif
}

void HeldFile::Close() {
  if (handle_ < 0) return;
#if defined(__linux__)
  if (leased_) {
    ::fcntl(Fd(handle_), F_SETLEASE, F_UNLCK);
    LeaseGone();
  }
#endif
  ::close(Fd(handle_));
  handle_ = -1;
  held_ = leased_ = looked_ = false;
}
