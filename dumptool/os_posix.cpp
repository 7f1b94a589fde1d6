// POSIX: a key without echo through termios, and the list's replacement
// by a name exchange or a rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console.h"

namespace kelvexro {

namespace {

// Puts from in the place of the regular file to, in one step, without the
// write-out that a rename over a file starts: ext4 writes the renamed file
// out at once when it takes an existing file's name, which cost a run more
// than reading the port file. Where the system exchanges two names in one
// step, from and to swap and the old file is deleted under from's name.
// False, with nothing changed, where it does not or to is not a regular
// file.
bool ExchangeAndDelete(const std::string& from, const std::string& to) {
#ifdef RENAME_EXCHANGE
  struct stat target;
  if (lstat(to.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) {
    return false;
  }
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                RENAME_EXCHANGE) != 0) {
    return false;
  }
  // The new file is in place; an old one that stays behind under from's
  // name is overwritten by the next run.
  unlink(from.c_str());
  return true;
#else
  static_cast<void>(from);
  static_cast<void>(to);
  return false;
#endif
}

}  // namespace

int ReadKeyNoEcho() {
  const int fd = STDIN_FILENO;
  termios saved;
  const bool terminal = isatty(fd) && tcgetattr(fd, &saved) == 0;
  if (terminal) {
    termios raw = saved;
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
    // Enter must arrive as a carriage return, as on the DOS console.
    raw.c_iflag &= tcflag_t(~ICRNL);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &raw);
  }
  unsigned char c = 0;
  ssize_t n;
  do {
    n = read(fd, &c, 1);
  } while (n < 0 && errno == EINTR);
  if (terminal) tcsetattr(fd, TCSANOW, &saved);
  return n == 1 ? int(c) : -1;
}

bool ReplaceByRename(const std::string& from, const std::string& to,
                     std::string* reason) {
  if (ExchangeAndDelete(from, to)) return true;
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  *reason = std::strerror(errno);
  return false;
}

}  // namespace kelvexro
