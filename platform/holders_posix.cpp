// The search for programs that hold a file open, made as fuser makes it:
// where no file lease can answer (a file of another user, a file system
// without leases, a network drive), the system's table of processes still
// shows each program's open files and mappings to a user who may look at
// that program. Linux only; other POSIX systems show nothing of the kind
// here.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#if defined(__linux__)
#include <fcntl.h>
#include <sys/sysmacros.h>
#endif

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/files_os.h"

#if defined(__linux__)

namespace {

// What one process showed of the file.
enum class Sight {
  kNotHeld,    // none of its descriptors or mappings is the file
  kHeld,       // one is
  kCannotLook  // this user may not look at it (another user's program)
};

bool SameFile(const struct stat& file, unsigned major_number,
              unsigned minor_number, unsigned long long inode) {
  return major(file.st_dev) == major_number &&
         minor(file.st_dev) == minor_number &&
         static_cast<unsigned long long>(file.st_ino) == inode;
}

// Whether an open descriptor of the process in `proc` ("/proc/<pid>") is
// the file. A process that ends meanwhile holds nothing.
Sight LookAtDescriptors(const std::string& proc, const struct stat& file) {
  const std::string folder = proc + "/fd";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    return errno == EACCES || errno == EPERM ? Sight::kCannotLook
                                             : Sight::kNotHeld;
  }
  Sight sight = Sight::kNotHeld;
  while (const dirent* entry = ::readdir(dir)) {
    if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
    // The link leads to the open file itself, whatever became of its name
    // (renamed, deleted, or in a folder this user may not search). Only
    // what the system has at hand is asked for: a program with a file open
    // on a network drive whose server does not answer must not stop the
    // night here.
    struct statx open {};
    if (::statx(AT_FDCWD, (folder + "/" + entry->d_name).c_str(),
                AT_STATX_DONT_SYNC, STATX_INO, &open) != 0) {
      // ENOENT: closed meanwhile.
      if (errno == EACCES || errno == EPERM) sight = Sight::kCannotLook;
      continue;
    }
    if (SameFile(file, open.stx_dev_major, open.stx_dev_minor, open.stx_ino)) {
      sight = Sight::kHeld;
      break;
    }
  }
  ::closedir(dir);
  return sight;
}

// Whether the process in `proc` has the file mapped into its memory: a
// mapping outlives the descriptor it was made from, and writes to the file
// all the same.
Sight LookAtMappings(const std::string& proc, const struct stat& file) {
  std::FILE* maps = std::fopen((proc + "/maps").c_str(), "re");
  if (maps == nullptr) {
    return errno == EACCES || errno == EPERM ? Sight::kCannotLook
                                             : Sight::kNotHeld;
  }
  Sight sight = Sight::kNotHeld;
  // Each line: address, rights, offset, device as major:minor in hex,
  // inode, and the name; only the device and the inode are read.
  char line[512];
  bool line_start = true;
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    const bool whole = std::strchr(line, '\n') != nullptr;
    if (line_start) {
      unsigned major_number = 0;
      unsigned minor_number = 0;
      unsigned long long inode = 0;
      if (std::sscanf(line, "%*s %*s %*s %x:%x %llu", &major_number,
                      &minor_number, &inode) == 3 &&
          inode != 0 && SameFile(file, major_number, minor_number, inode)) {
        sight = Sight::kHeld;
        break;
      }
    }
    // The rest of a long name is no new line.
    line_start = whole;
  }
  std::fclose(maps);
  return sight;
}

}  // namespace

IoStatus LookForHolders(const std::string& resolved_name,
                        std::string* cannot_tell) {
  cannot_tell->clear();
  struct stat file {};
  if (::stat(resolved_name.c_str(), &file) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return OkStatus();
    *cannot_tell = "the file's folder cannot be searched";
    return OkStatus();
  }
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) {
    *cannot_tell = "the system shows no programs (no /proc)";
    return OkStatus();
  }
  const pid_t self = ::getpid();
  // Where the system hides the programs of other users altogether, the
  // first program of all is not shown either.
  bool others_unseen = self != 1 && ::access("/proc/1", F_OK) != 0;
  bool own_unseen = false;
  bool held = false;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || pid == self) continue;
    const std::string folder = std::string("/proc/") + entry->d_name;
    Sight sight = LookAtDescriptors(folder, file);
    if (sight == Sight::kNotHeld) sight = LookAtMappings(folder, file);
    if (sight == Sight::kHeld) {
      held = true;
      break;
    }
    if (sight == Sight::kCannotLook) {
      // The folder belongs to the program's user (to root for a program
      // that forbids looking at it). A program of this very user may be
      // out of sight too: one with rights that this one lacks.
      struct stat owner {};
      const bool own =
          ::stat(folder.c_str(), &owner) == 0 && owner.st_uid == ::geteuid();
      (own ? own_unseen : others_unseen) = true;
    }
  }
  ::closedir(proc);
  if (held) return InUseStatus("replace", resolved_name);
  if (others_unseen) {
    *cannot_tell = "the programs of other users cannot be looked at";
  } else if (own_unseen) {
    *cannot_tell = "programs with rights beyond VEXORED's cannot be looked at";
  }
  return OkStatus();
}

#else  // other POSIX systems

IoStatus LookForHolders(const std::string&, std::string* cannot_tell) {
  *cannot_tell = "this system shows no program's open files";
  return OkStatus();
}

#endif  // __linux__
