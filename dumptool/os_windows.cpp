// Windows: a key without echo through the console, and MoveFileEx.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <conio.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "console.h"

namespace kelvexro {

int ReadKeyNoEcho() {
  if (_isatty(_fileno(stdin))) return _getch();
  const int c = std::getchar();
  return c == EOF ? -1 : c;
}

bool ReplaceByRename(const std::string& from, const std::string& to,
                     std::string* reason) {
  if (MoveFileExA(from.c_str(), to.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  *reason = "Windows error " + std::to_string(GetLastError());
  return false;
}

}  // namespace kelvexro
