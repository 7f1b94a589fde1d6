// The run lock on Windows: the lock file opened with no sharing at all, so
// that a second open fails until the holder's handle closes, which the
// system does when the process ends. The file goes with the last handle.
#include "platform/lock.h"

#include "platform/files_os.h"

#include "platform/windows_api.h"

RunLock::~RunLock() { Release(); }

IoStatus RunLock::Acquire(const std::string& name) {
  Release();
  const std::string resolved = ResolveFileName(name);
  const HANDLE handle = ::CreateFileA(
      resolved.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    IoStatus status = ErrorStatus(
        code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION
            ? dos_error::kLockViolation
            : DosErrorFromSystemCode(static_cast<int>(code)),
        "lock", resolved);
    if (status.number == dos_error::kLockViolation) {
      status.detail = "another VEXORED is running in this game directory";
    }
    return status;
  }
  handle_ = reinterpret_cast<long long>(handle);
  held_ = true;
  return OkStatus();
}

void RunLock::Release() {
  if (!held_) return;
  ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
  held_ = false;
}
