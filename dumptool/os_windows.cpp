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
  // A key from the keyboard only when standard input is the console itself:
  // the null device counts as a character device too, and _getch would then
  // read the console behind the program's back.
  DWORD mode = 0;
  if (GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) return _getch();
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
