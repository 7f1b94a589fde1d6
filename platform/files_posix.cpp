// Durable flushes, replacing renames, large seeks, the question whether
// another program holds a file open, and error codes on POSIX systems.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/files_os.h"
#include "platform/held_file.h"

namespace {

int Fd(SystemFile file) { return static_cast<int>(file); }

bool DirectoryOfExists(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(name).parent_path();
  std::error_code ec;
  return dir.empty() || std::filesystem::is_directory(dir, ec);
}

}  // namespace

IoStatus OpenSystemFile(const std::string& name, OpenMode mode, bool creates,
                        SystemFile* file) {
  *file = kNoSystemFile;
  // A file opened for writing is never reached through a symbolic link
  // (ELOOP): a link put in place of a log after the start's check would
  // have the night's lines written wherever it points.
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::kRead:
      flags |= O_RDONLY;
      break;
    case OpenMode::kReadWrite:
      flags |= O_RDWR | O_NOFOLLOW;
      break;
    case OpenMode::kCreate:
      flags |= O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW;
      break;
    case OpenMode::kAppend:
      flags |= O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW;
      break;
  }
  const FileChange change = MakeChange(FileChange::Kind::kCreate, name);
  if (creates) {
    IoStatus asked = ObservingChanges() ? BeforeChange(change) : OkStatus();
    if (!asked.ok()) return asked;
  }
  int fd = -1;
  do {
    fd = ::open(name.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (creates && fd < 0) ForgetFolderListings();
  if (creates && fd >= 0) NoteOwnNameChange(change);
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP && IsSymbolicLink(name)) {
      IoStatus link = ErrorStatus(dos_error::kAccessDenied, "open", name);
      link.detail = kSymbolicLinkText;
      return link;
    }
    return StatusFromErrno(err, "open", name);
  }
  *file = fd;
  if (creates) AfterChange(change);
  return OkStatus();
}

IoStatus ReadSystemFile(SystemFile file, const std::string& name,
                        std::uint64_t offset, void* buffer, std::size_t size,
                        std::size_t* got) {
  *got = 0;
  char* into = static_cast<char*>(buffer);
  while (*got < size) {
    const ssize_t part = ::pread(Fd(file), into + *got, size - *got,
                                 static_cast<off_t>(offset + *got));
    if (part < 0 && errno == EINTR) continue;
    if (part < 0) {
      // A device error while reading is DOS's read error, not a write
      // error.
      if (errno == EIO) {
        return ErrorStatus(dos_error::kReadPastEnd, "read", name);
      }
      return StatusFromErrno(errno, "read", name);
    }
    if (part == 0) break;
    *got += static_cast<std::size_t>(part);
  }
  return OkStatus();
}

IoStatus WriteSystemFile(SystemFile file, const std::string& name, bool at_end,
                         std::uint64_t offset, const void* data,
                         std::size_t size, std::uint64_t* end) {
  const char* bytes = static_cast<const char*>(data);
  if (ObservingChanges()) {
    FileChange asked = MakeChange(FileChange::Kind::kWrite, name);
    asked.offset = offset;
    asked.data.assign(bytes, size);
    IoStatus status = BeforeChange(asked);
    if (!status.ok()) return status;
  }
  std::size_t done = 0;
  while (done < size) {
    // A file opened to append takes each write at its end, wherever the
    // offset says.
    const ssize_t put = at_end ? ::write(Fd(file), bytes + done, size - done)
                               : ::pwrite(Fd(file), bytes + done, size - done,
                                          static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      return StatusFromErrno(put < 0 ? errno : ENOSPC, "write", name);
    }
    std::uint64_t at = offset + done;
    if (at_end) {
      // Where the bytes went: the end as it was, which another program
      // may have moved since the file was opened.
      const off_t after = ::lseek(Fd(file), 0, SEEK_CUR);
      if (after >= put) at = static_cast<std::uint64_t>(after - put);
      offset = at - done;
    }
    if (ObservingChanges()) {
      FileChange made = MakeChange(FileChange::Kind::kWrite, name);
      made.offset = at;
      made.data.assign(bytes + done, static_cast<std::size_t>(put));
      AfterChange(made);
    }
    done += static_cast<std::size_t>(put);
  }
  if (end != nullptr) *end = offset + done;
  return OkStatus();
}

IoStatus ResizeSystemFile(SystemFile file, const std::string& name,
                          std::uint64_t size) {
  FileChange change = MakeChange(FileChange::Kind::kResize, name);
  change.offset = size;
  return ObservedChange(change, [&] {
    if (::ftruncate(Fd(file), static_cast<off_t>(size)) != 0) {
      return ErrorStatus(DosErrorFromErrno(errno), "write", name);
    }
    return OkStatus();
  });
}

IoStatus SyncSystemFile(SystemFile file, const std::string& name) {
  const FileChange change = MakeChange(FileChange::Kind::kSync, name);
  IoStatus asked = ObservingChanges() ? BeforeChange(change) : OkStatus();
  if (!asked.ok()) return asked;
  if (::fsync(Fd(file)) != 0) {
    // Pipes and some special files cannot be synced; there is nothing to
    // put on a disk then, and nothing was.
    if (errno == EINVAL || errno == EROFS) return OkStatus();
    return ErrorStatus(DosErrorFromErrno(errno), "write", name);
  }
  if (ObservingChanges()) AfterChange(change);
  return OkStatus();
}

IoStatus StartSyncSystemFile(SystemFile file, const std::string& name) {
#if defined(__linux__)
  // Only a start: the file's pages go to the disk while the program goes
  // on, and a later fsync waits for the rest.
  if (::sync_file_range(Fd(file), 0, 0, SYNC_FILE_RANGE_WRITE) != 0 &&
      errno != EINVAL && errno != ESPIPE && errno != ENOSYS) {
    return ErrorStatus(DosErrorFromErrno(errno), "write", name);
  }
#else
  (void)file;
  (void)name;
#endif
  return OkStatus();
}

IoStatus SizeOfSystemFile(SystemFile file, const std::string& name,
                          std::uint64_t* size) {
  *size = 0;
  struct stat info {};
  if (::fstat(Fd(file), &info) != 0) {
    return ErrorStatus(DosErrorFromErrno(errno), "seek", name);
  }
  *size = static_cast<std::uint64_t>(info.st_size);
  return OkStatus();
}

void ReserveSystemRoom(SystemFile file, std::uint64_t bytes) {
#if defined(__linux__)
  // Best effort: where the file system keeps no such room, the lines are
  // written as any others.
  (void)::fallocate(Fd(file), FALLOC_FL_KEEP_SIZE, 0,
                    static_cast<off_t>(bytes));
#else
  (void)file;
  (void)bytes;
#endif
}

IoStatus CloseSystemFile(SystemFile file, const std::string& name) {
  // A close that fails (EINTR included) has closed the descriptor all the
  // same; what it reports is a write of data the system had taken.
  if (::close(Fd(file)) != 0 && errno != EINTR) {
    return StatusFromErrno(errno, "close", name);
  }
  return OkStatus();
}

IoStatus WriteTimeOf(const std::string& name, std::int64_t* written) {
  // The C++ library reads the file system's nanoseconds here.
  std::error_code ec;
  const auto time = std::filesystem::last_write_time(name, ec);
  if (ec) return ErrorStatus(DosErrorFromErrorCode(ec), "open", name);
  *written = static_cast<std::int64_t>(time.time_since_epoch().count());
  return OkStatus();
}

void CopyRights(const std::string& name, SystemFile file) {
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0) return;
  // Best effort: a file the night cannot give away keeps this user.
  if (::geteuid() == 0) (void)::fchown(Fd(file), info.st_uid, info.st_gid);
  (void)::fchmod(Fd(file), info.st_mode & 0777);
}

int DosErrorFromSystemCode(int code) { return DosErrorFromErrno(code); }

bool SystemHasDrives() { return false; }

char PathSeparator() { return '/'; }

bool FileSystemIgnoresCase() { return false; }

bool SymlinkStatusShowsLinks() { return true; }

IoStatus ReplaceByRename(const std::string& from, const std::string& to) {
  // rename(2) reaches the disk when its folders are flushed (SyncDirectory):
  // it is not written through.
  const FileChange change = MakeChange(FileChange::Kind::kRename, from, to);
  IoStatus asked = ObservingChanges() ? BeforeChange(change) : OkStatus();
  if (!asked.ok()) return asked;
  const int renamed = ::rename(from.c_str(), to.c_str());
  const int err = errno;
  // A failure may have changed names in part.
  if (renamed == 0) {
    NoteOwnNameChange(change);
  } else {
    ForgetFolderListings();
  }
  if (renamed != 0) {
    // ENOENT is a missing source file (2) or a missing directory for the
    // new name (3); the line names the file that is at fault.
    if (err == ENOENT) {
      std::error_code ec;
      if (!std::filesystem::exists(std::filesystem::symlink_status(from, ec))) {
        return ErrorStatus(DirectoryOfExists(from) ? dos_error::kFileNotFound
                                                   : dos_error::kPathNotFound,
                           "rename", from);
      }
      return ErrorStatus(dos_error::kPathNotFound, "rename", to);
    }
    // Both names: the failure may lie with either (a directory standing
    // where the new name must go, a read-only folder).
    return ErrorStatus(DosErrorFromErrno(err), "rename", from + " to " + to);
  }
  if (ObservingChanges()) AfterChange(change);
  return OkStatus();
}

IoStatus SyncDirectory(const std::string& dir) {
  const std::string name = dir.empty() ? "." : dir;
  const FileChange change = MakeChange(FileChange::Kind::kSyncDir, name);
  IoStatus asked = ObservingChanges() ? BeforeChange(change) : OkStatus();
  if (!asked.ok()) return asked;
  const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ErrorStatus(DosErrorFromErrno(errno), "open", name);
  const int synced = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (synced != 0) {
    // Some file systems cannot sync a directory; their renames are then as
    // durable as they make them, and no flush happened.
    if (err == EINVAL || err == EROFS) return OkStatus();
    return ErrorStatus(DosErrorFromErrno(err), "write", name);
  }
  if (ObservingChanges()) AfterChange(change);
  return OkStatus();
}

IoStatus CheckDeletable(const std::string& name, bool is_folder) {
  // Deleting an entry needs the right to write in its folder; emptying a
  // folder, the right to write in it.
  std::string parent = std::filesystem::path(name).parent_path().string();
  if (parent.empty()) parent = ".";
  for (const std::string& dir : is_folder
                                    ? std::vector<std::string>{parent, name}
                                    : std::vector<std::string>{parent}) {
    if (::access(dir.c_str(), W_OK | X_OK) != 0) {
      IoStatus denied = ErrorStatus(DosErrorFromErrno(errno), "delete", name);
      denied.detail = "this user may not delete it";
      return denied;
    }
  }
  return OkStatus();
}

IoStatus CheckReplaceable(const std::string& name) {
  const FoundName found = LookUp(name);
  const std::string& resolved = found.name;
  const std::filesystem::file_status status = found.entry;
  if (!std::filesystem::exists(status)) {
    if (!DirectoryOfExists(resolved)) {
      IoStatus missing =
          ErrorStatus(dos_error::kPathNotFound, "replace", resolved);
      missing.detail = "its folder does not exist";
      return missing;
    }
    return OkStatus();
  }
  if (std::filesystem::is_symlink(status)) {
    IoStatus link = ErrorStatus(dos_error::kAccessDenied, "replace", resolved);
    link.detail = kSymbolicLinkText;
    return link;
  }
  if (std::filesystem::is_directory(status)) {
    IoStatus folder = ErrorStatus(dos_error::kAccessDenied, "replace", resolved);
    folder.detail = "a folder stands where the file goes";
    return folder;
  }
  const int fd = ::open(resolved.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    IoStatus denied = ErrorStatus(DosErrorFromErrno(errno), "replace", resolved);
    denied.detail = "read-only or in use by another program";
    return denied;
  }
  ::close(fd);
  return OkStatus();
}

IoStatus CheckNotHeld(const std::string& name, std::string* cannot_tell) {
  cannot_tell->clear();
  // Taken hold of as the commit holds it, and let go at once; read-only,
  // for a file the night may replace but not read.
  HeldFile probe;
  IoStatus status = probe.Hold(name, cannot_tell, HeldFile::kReadOnly);
  // A missing file, a folder or a device: CheckReplaceable says what stands
  // there.
  if (status.number == dos_error::kFileNotFound ||
      status.number == dos_error::kPathNotFound ||
      (status.number == dos_error::kAccessDenied && !probe.is_open() &&
       status.detail == "not a file")) {
    return OkStatus();
  }
  return status;
}

IoStatus HardLinkFile(const std::string& from, const std::string& to) {
  return ObservedChange(MakeChange(FileChange::Kind::kLink, from, to), [&] {
    if (::link(from.c_str(), to.c_str()) != 0) {
      return ErrorStatus(DosErrorFromErrno(errno), "link", from + " to " + to);
    }
    return OkStatus();
  });
}

bool HoldersStopRenames() { return false; }

std::uint64_t RoomToReserve(const std::string& name, std::uint64_t bytes) {
#if defined(__linux__)
  constexpr std::uint64_t kPage = 4096;
  const std::uint64_t wanted = (bytes + kPage - 1) / kPage * kPage;
  struct stat file {};
  const std::string resolved = ResolveFileName(name);
  const std::uint64_t held =
      ::stat(resolved.c_str(), &file) == 0
          ? static_cast<std::uint64_t>(file.st_blocks) * 512
          : 0;
  return held >= wanted ? 0 : wanted - held;
#else
  (void)name;
  (void)bytes;
  return 0;
#endif
}

bool KeepsHardLinks(const std::string& dir) {
#if defined(__linux__)
  struct statfs system {};
  if (::statfs(dir.empty() ? "." : dir.c_str(), &system) != 0) return false;
  switch (static_cast<std::uint32_t>(system.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // F2FS
    case 0x2FC12FC1:  // ZFS
    case 0x52654973:  // ReiserFS
    case 0x3153464A:  // JFS
    case 0x794C7630:  // overlay
    case 0x7366746E:  // NTFS (the kernel's own driver)
    case 0x6969:      // NFS
      return true;
    default:
      return false;
  }
#else
  (void)dir;
  // A POSIX file system gives further names, but for a FAT drive, which
  // this system cannot name here.
  return true;
#endif
}

bool RenameFailureMayPass(int) {
  // Open files never stand in a rename's way here.
  return false;
}

void PrepareFileSystem() {
  // With a file-size limit in force, a write past it must fail with EFBIG
  // and be reported like a full disk, not end the process.
  ::signal(SIGXFSZ, SIG_IGN);
}

bool IsSymbolicLink(const std::string& name) {
  struct stat entry {};
  return ::lstat(name.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode);
}

IoStatus CheckFolderSafeForRoot(const std::string& folder,
                                const std::string& shown) {
  if (::geteuid() != 0) return OkStatus();
  // The folder itself, through a link that stands for it: the one root
  // would write in.
  struct stat info {};
  if (::stat(folder.empty() ? "." : folder.c_str(), &info) != 0) {
    return OkStatus();
  }
  const char* why = nullptr;
  if (info.st_uid != 0) {
    why =
        "another user owns it and could make root write elsewhere; run "
        "VEXORED as the game's owner";
  } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    why =
        "other users may write in it and could make root write elsewhere; "
        "run VEXORED as the game's owner";
  }
  if (why == nullptr) return OkStatus();
  IoStatus unsafe =
      ErrorStatus(dos_error::kInvalidAccess, "work as root in", shown);
  unsafe.detail = why;
  return unsafe;
}

IoStatus MakePrivateTempFolder(const std::string& prefix, std::string* path) {
  std::filesystem::path temp;
  IoStatus status = SystemTemporaryFolder(&temp);
  if (!status.ok()) return status;
  // mkdtemp draws the name, makes the folder with mode 0700 and fails
  // rather than take one that is there.
  std::string name = (temp / (prefix + "XXXXXX")).string();
  // Its name is drawn by the call itself: the question before it names
  // the pattern.
  FileChange change = MakeChange(FileChange::Kind::kMakeDir, name);
  IoStatus asked = ObservingChanges() ? BeforeChange(change) : OkStatus();
  if (!asked.ok()) return asked;
  if (::mkdtemp(&name[0]) == nullptr) {
    return ErrorStatus(DosErrorFromErrno(errno), "make", name);
  }
  change.path = name;
  if (ObservingChanges()) AfterChange(change);
  *path = name;
  return OkStatus();
}
