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
  const auto open = [&](DWORD disposition) {
    return ::CreateFileA(
        resolved.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  };
  HANDLE handle = open(OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE &&
      ::GetLastError() == ERROR_FILE_NOT_FOUND) {
    // Made here, as a change of the folder like any other file this run
    // makes; another run that made it meanwhile leaves it to be opened.
    DWORD code = NO_ERROR;
    const IoStatus made =
        ObservedChange(MakeChange(FileChange::Kind::kCreate, resolved), [&] {
          handle = open(CREATE_NEW);
          code = handle == INVALID_HANDLE_VALUE ? ::GetLastError() : NO_ERROR;
          return OkStatus();
        });
    if (!made.ok()) return made;
    if (code == ERROR_FILE_EXISTS) handle = open(OPEN_EXISTING);
    if (code != NO_ERROR && code != ERROR_FILE_EXISTS) ::SetLastError(code);
  }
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
  lock_name_ = resolved;
  held_ = true;
  return OkStatus();
}

void RunLock::Release() {
  if (!held_) return;
  // The last handle takes the file with it: a change of the folder.
  ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  ForgetFolderListings();
  if (ObservingChanges()) {
    AfterChange(MakeChange(FileChange::Kind::kDelete, lock_name_));
  }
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
  FileChange change = MakeChange(FileChange::Kind::kResize, lock_name_);
  change.offset = bytes;
  IgnoreError(ObservedChange(change, [&] {
    return ::SetEndOfFile(handle)
               ? OkStatus()
               : ErrorStatus(
                     DosErrorFromSystemCode(static_cast<int>(::GetLastError())),
                     "resize", lock_name_);
  }));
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
  return ObservedChange(
             MakeChange(FileChange::Kind::kResize, lock_name_),
             [&] {
               return ::SetEndOfFile(handle)
                          ? OkStatus()
                          : ErrorStatus(DosErrorFromSystemCode(
                                            static_cast<int>(::GetLastError())),
                                        "resize", lock_name_);
             })
      .ok();
}
