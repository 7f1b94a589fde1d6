// POSIX: a key without echo through termios, and rename.
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console.h"

namespace kelvexro {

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
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  *reason = std::strerror(errno);
  return false;
}

}  // namespace kelvexro
