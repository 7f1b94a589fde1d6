// The stand-in test program on Windows.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstring>

#include "test_program_os.h"

// Opens files with an explicit Windows share mode, so that the caller decides what other programs
// may do to a file while it is held. HoldFileOpen keeps one handle open for the length of a
// callback. WriteTwiceHolding tries until it gets a handle, then writes twice through WriteAt with
// a pause between, the handle staying open throughout.
void PauseMilliseconds(int milliseconds) {
  Sleep(static_cast<DWORD>(milliseconds));
}

bool HoldFileOpen(const char* name, bool deny_write, void (*held)()) {
  const DWORD share =
      deny_write ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
  const HANDLE handle =
      CreateFileA(name, GENERIC_READ | GENERIC_WRITE, share, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  held();
  CloseHandle(handle);
  return true;
}

namespace {

bool WriteAt(HANDLE handle, long long offset, const char* text) {
  LARGE_INTEGER at;
  at.QuadPart = offset < 0 ? 0 : offset;
  if (!SetFilePointerEx(handle, at, nullptr,
                        offset < 0 ? FILE_END : FILE_BEGIN)) {
    return false;
  }
  const DWORD size = static_cast<DWORD>(std::strlen(text));
  DWORD put = 0;
  return WriteFile(handle, text, size, &put, nullptr) && put == size;
}

}  // namespace

bool WriteTwiceHolding(const char* name, long long offset, const char* share,
                       const char* first, const char* second, int hold_ms) {
  const DWORD sharing =
      std::strcmp(share, "rwd") == 0
          ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
      : std::strcmp(share, "rw") == 0 ? FILE_SHARE_READ | FILE_SHARE_WRITE
                                      : 0;
  // A game that finds its file in use tries again, as a door does.
  HANDLE handle = INVALID_HANDLE_VALUE;
  // 2000 tries 10 ms apart make up the 20 seconds. Only a sharing violation is tried again; a
  // missing file ends the loop at once.
  for (int tries = 0; tries < 2000; ++tries) {
    handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, sharing, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE ||
        GetLastError() != ERROR_SHARING_VIOLATION) {
      break;
    }
    Sleep(10);
  }
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool wrote = WriteAt(handle, offset, first);
  PauseMilliseconds(hold_ms);
  // Offset 10 and a first text of 4 bytes put the second at 14; -1 seeks the end anew, after the
  // pause.
  const long long next =
      offset < 0 ? -1 : offset + static_cast<long long>(std::strlen(first));
  // The call stands left of && so that the second write is made even when the first failed.
  wrote = WriteAt(handle, next, second) && wrote;
  return CloseHandle(handle) && wrote;
}
