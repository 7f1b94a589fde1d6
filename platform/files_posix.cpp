// Durable flushes and replacing renames on POSIX systems.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/files.h"

namespace {

// Makes a rename durable by flushing the directory that holds the entry.
void SyncDirectoryOf(const std::string& name) {
  std::filesystem::path dir = std::filesystem::path(name).parent_path();
  if (dir.empty()) dir = ".";
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

IoStatus SyncStream(std::FILE* stream, const std::string& name) {
  if (::fsync(::fileno(stream)) != 0 && errno != EINVAL && errno != EROFS) {
    return ErrorStatus(DosErrorFromErrno(errno), "write", name);
  }
  return OkStatus();
}

IoStatus ReplaceByRename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return ErrorStatus(DosErrorFromErrno(errno), "rename", from);
  }
  SyncDirectoryOf(to);
  return OkStatus();
}

void PrepareFileSystem() {
  // With a file-size limit in force, a write past it must fail with EFBIG
  // and be reported like a full disk, not end the process.
  ::signal(SIGXFSZ, SIG_IGN);
}
