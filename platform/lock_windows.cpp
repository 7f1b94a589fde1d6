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

void RunLock::KeepRoom(std::uint64_t bytes) {
  if (!held_) return;
  const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(handle, &size) ||
      static_cast<std::uint64_t>(size.QuadPart) >= bytes) {
    return;
  }
  // The file's new length is allocated on the disk at once.
  LONG high = static_cast<LONG>(bytes >> 32);
  if (::SetFilePointer(handle, static_cast<LONG>(bytes & 0xFFFFFFFFu), &high,
                       FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
      ::GetLastError() != NO_ERROR) {
    return;
  }
  ::SetEndOfFile(handle);
}

bool RunLock::GiveRoomBack() {
  if (!held_) return false;
  const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(handle, &size) || size.QuadPart == 0) return false;
  LONG high = 0;
  if (::SetFilePointer(handle, 0, &high, FILE_BEGIN) ==
          INVALID_SET_FILE_POINTER &&
      ::GetLastError() != NO_ERROR) {
    return false;
  }
  return ::SetEndOfFile(handle) != 0;
}
