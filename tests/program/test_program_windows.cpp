// The stand-in test program on Windows.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "test_program_os.h"

void PauseMilliseconds(int milliseconds) {
  Sleep(static_cast<DWORD>(milliseconds));
}

bool HoldFileOpen(const char* name, int milliseconds) {
  const HANDLE handle =
      CreateFileA(name, GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  Sleep(static_cast<DWORD>(milliseconds));
  CloseHandle(handle);
  return true;
}
