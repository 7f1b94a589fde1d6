// The stand-in test program on POSIX systems, where an open file never
// stands in the way of a rename.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "test_program_os.h"

void PauseMilliseconds(int milliseconds) {
  timespec wait{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0) {
  }
}

bool HoldFileOpen(const char* name, bool, void (*held)()) {
  // Open files are never shared by mode here: writes are never denied.
  const int fd = open(name, O_RDWR);
  if (fd < 0) return false;
  held();
  close(fd);
  return true;
}

namespace {

bool WriteAt(int fd, long long offset, const char* text) {
  const off_t at = offset < 0 ? lseek(fd, 0, SEEK_END) : offset;
  const size_t size = std::strlen(text);
  return at >= 0 && pwrite(fd, text, size, at) == static_cast<ssize_t>(size);
}

}  // namespace

bool WriteTwiceHolding(const char* name, long long offset, const char*,
                       const char* first, const char* second, int hold_ms) {
  // An open waits here while another program holds a lease on the file.
  const int fd = open(name, O_RDWR);
  if (fd < 0) return false;
  bool wrote = WriteAt(fd, offset, first);
  PauseMilliseconds(hold_ms);
  const long long next =
      offset < 0 ? -1 : offset + static_cast<long long>(std::strlen(first));
  wrote = WriteAt(fd, next, second) && wrote;
  return close(fd) == 0 && wrote;
}
