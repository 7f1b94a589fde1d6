// The stand-in test program on Windows.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "test_program_os.h"

// Pauses with Sleep, and holds a file open while a callback runs; the share mode omits
// FILE_SHARE_DELETE, so others cannot delete or replace the file until the handle closes.
void PauseMilliseconds(int milliseconds) {
  Sleep(static_cast<DWORD>(milliseconds));
}

bool HoldFileOpen(const char* name, bool deny_write, void (*held)()) {
  const DWORD share =
      deny_write ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
  // OPEN_EXISTING makes a missing file an error instead of creating it.
  const HANDLE handle =
      CreateFileA(name, GENERIC_READ | GENERIC_WRITE, share, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  held();
  CloseHandle(handle);
  return true;
}
