// Durable flushes, replacing renames, large seeks and error codes on POSIX
// systems.
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/files_os.h"

namespace {

bool DirectoryOfExists(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(name).parent_path();
  std::error_code ec;
  return dir.empty() || std::filesystem::is_directory(dir, ec);
}

}  // namespace

IoStatus SyncStream(std::FILE* stream, const std::string& name) {
  // Pipes and some special files cannot be synced; there is nothing to
  // put on a disk then.
  if (::fsync(::fileno(stream)) != 0 && errno != EINVAL && errno != EROFS) {
    return ErrorStatus(DosErrorFromErrno(errno), "write", name);
  }
  return OkStatus();
}

void ReserveStreamRoom(std::FILE* stream, std::uint64_t bytes) {
#if defined(__linux__)
  // Best effort: where the file system keeps no such room, the lines are
  // written as any others.
  (void)::fallocate(::fileno(stream), FALLOC_FL_KEEP_SIZE, 0,
                    static_cast<off_t>(bytes));
#else
  (void)stream;
  (void)bytes;
#endif
}

IoStatus StartSyncStream(std::FILE* stream, const std::string& name) {
#if defined(__linux__)
  // Only a start: the file's pages go to the disk while the program goes
  // on, and a later fsync waits for the rest.
  if (::sync_file_range(::fileno(stream), 0, 0, SYNC_FILE_RANGE_WRITE) != 0 &&
      errno != EINVAL && errno != ESPIPE && errno != ENOSYS) {
    return ErrorStatus(DosErrorFromErrno(errno), "write", name);
  }
#else
  (void)stream;
  (void)name;
#endif
  return OkStatus();
}

IoStatus SeekStream(std::FILE* stream, std::uint64_t offset,
                    const std::string& name) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return ErrorStatus(dos_error::kInvalidNumber, "seek", name);
  }
  if (::fseeko(stream, static_cast<off_t>(offset), SEEK_SET) != 0) {
    return ErrorStatus(DosErrorFromErrno(errno), "seek", name);
  }
  return OkStatus();
}

int DosErrorFromSystemCode(int code) { return DosErrorFromErrno(code); }

bool SystemHasDrives() { return false; }

char PathSeparator() { return '/'; }

bool FileSystemIgnoresCase() { return false; }

IoStatus ReplaceByRename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    const int err = errno;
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
  return OkStatus();
}

IoStatus SyncDirectory(const std::string& dir) {
  const std::string name = dir.empty() ? "." : dir;
  return ObservedChange(MakeChange(FileChange::Kind::kSyncDir, name), [&] {
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return ErrorStatus(DosErrorFromErrno(errno), "open", name);
    // Some file systems cannot sync a directory; their renames are then as
    // durable as they make them.
    const bool failed = ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS;
    const int err = errno;
    ::close(fd);
    if (failed) return ErrorStatus(DosErrorFromErrno(err), "write", name);
    return OkStatus();
  });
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
  const std::string resolved = ResolveFileName(name);
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(resolved, ec);
  if (!std::filesystem::exists(status)) {
    if (!DirectoryOfExists(resolved)) {
      IoStatus missing =
          ErrorStatus(dos_error::kPathNotFound, "replace", resolved);
      missing.detail = "its folder does not exist";
      return missing;
    }
    return OkStatus();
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

IoStatus HardLinkFile(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) != 0) {
    return ErrorStatus(DosErrorFromErrno(errno), "link", from + " to " + to);
  }
  return OkStatus();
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
