// Windows: a key without echo through the console, and _commit.
#include <conio.h>
#include <io.h>

#include <cstdio>

#include "console.h"

namespace kelvexro {

int ReadKeyNoEcho() {
  if (_isatty(_fileno(stdin))) return _getch();
  const int c = std::getchar();
  return c == EOF ? -1 : c;
}

bool FlushToDisk(std::FILE* f) {
  return std::fflush(f) == 0 && _commit(_fileno(f)) == 0;
}

}  // namespace kelvexro
