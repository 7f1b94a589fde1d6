// The console on POSIX systems: ANSI sequences on a terminal.
#include <unistd.h>

#include "platform/console_impl.h"

std::unique_ptr<Console> MakeSystemConsole() {
  if (::isatty(STDOUT_FILENO)) return std::make_unique<AnsiConsole>();
  return std::make_unique<PlainConsole>();
}
