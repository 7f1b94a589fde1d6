// The stand-in test program on POSIX systems, where an open file never
// stands in the way of a rename.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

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
