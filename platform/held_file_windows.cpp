// Held files on Windows: the file kept open with only its deletion shared.
// Another program that opens it meanwhile gets a sharing violation, and a
// program that holds it already, with any kind of sharing, makes the hold's
// own open fail. A held file cannot be replaced by a rename, so the hold is
// let go right before the rename that replaces it, and the old file is
// looked at afterwards through its kept copy, a second name of it.
#include "platform/files_os.h"
#include "platform/held_file.h"

// After our own headers: <windows.h> defines DeleteFile as a macro.
#include "platform/windows_api.h"

namespace {

HANDLE Handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

int LastError() {
  return DosErrorFromSystemCode(static_cast<int>(::GetLastError()));
}

std::uint64_t Join(DWORD high, DWORD low) {
  return std::uint64_t{high} << 32 | low;
}

// Which file of which volume.
std::uint64_t IdOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return Join(info.nFileIndexHigh, info.nFileIndexLow) ^
         (std::uint64_t{info.dwVolumeSerialNumber} << 32);
}

bool SetPosition(HANDLE handle, std::uint64_t offset) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  return ::SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) != 0;
}

}  // namespace

HeldFile::~HeldFile() { Close(); }

bool HeldFile::is_open() const { return handle_ != -1; }

IoStatus HeldFile::OpenFile(const std::string& name, bool hold, Access access,
                            std::string*) {
  Close();
  let_go_ = false;
  other_name_.clear();
  name_ = ResolveFileName(name);
  const DWORD attributes = ::GetFileAttributesA(name_.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    IoStatus not_file = ErrorStatus(dos_error::kAccessDenied, "open", name_);
    not_file.detail = (attributes & FILE_ATTRIBUTE_DIRECTORY)
                          ? "not a file"
                          : "a symbolic link";
    return not_file;
  }
  const DWORD sharing =
      hold ? FILE_SHARE_DELETE
           : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const DWORD rights =
      access == kReadOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  const HANDLE handle =
      ::CreateFileA(name_.c_str(), rights, sharing, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) {
      return InUseStatus("replace", name_);
    }
    return ErrorStatus(DosErrorFromSystemCode(static_cast<int>(code)), "open",
                       name_);
  }
  handle_ = reinterpret_cast<std::intptr_t>(handle);
  held_ = hold;
  return OkStatus();
}

bool HeldFile::Intact() {
  // While it is held no other program can open it; after it was let go,
  // the old file tells.
  if (!let_go_ || other_name_.empty()) return true;
  // Read access with only deletion shared meets every other open of the
  // file that reads or writes it, whatever it shares.
  const HANDLE handle =
      ::CreateFileA(other_name_.c_str(), GENERIC_READ, FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return ::GetLastError() != ERROR_SHARING_VIOLATION;
  }
  BY_HANDLE_FILE_INFORMATION info;
  bool written = false;
  if (::GetFileInformationByHandle(handle, &info)) {
    // A copy rather than a second name (no links on this drive) tells
    // nothing of the old file.
    written = IdOf(info) == id_at_let_go_ &&
              (Join(info.nFileSizeHigh, info.nFileSizeLow) != size_at_let_go_ ||
               Join(info.ftLastWriteTime.dwHighDateTime,
                    info.ftLastWriteTime.dwLowDateTime) != written_at_let_go_);
  }
  ::CloseHandle(handle);
  return !written;
}

IoStatus HeldFile::Size(std::uint64_t* size) {
  *size = 0;
  LARGE_INTEGER bytes;
  if (!::GetFileSizeEx(Handle(handle_), &bytes)) {
    return ErrorStatus(LastError(), "seek", name_);
  }
  *size = static_cast<std::uint64_t>(bytes.QuadPart);
  return OkStatus();
}

IoStatus HeldFile::ReadAt(std::uint64_t offset, std::size_t size,
                          std::string* out) {
  out->assign(size, '\0');
  if (!SetPosition(Handle(handle_), offset)) {
    return ErrorStatus(LastError(), "seek", name_);
  }
  std::size_t done = 0;
  while (done < size) {
    DWORD got = 0;
    if (!::ReadFile(Handle(handle_), &(*out)[done],
                    static_cast<DWORD>(size - done), &got, nullptr)) {
      return ErrorStatus(LastError(), "read", name_);
    }
    if (got == 0) return ErrorStatus(dos_error::kReadPastEnd, "read", name_);
    done += got;
  }
  return OkStatus();
}

void HeldFile::LetGoForRename(const std::string& other_name) {
  if (!held_) return;
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileInformationByHandle(Handle(handle_), &info)) {
    id_at_let_go_ = IdOf(info);
    size_at_let_go_ = Join(info.nFileSizeHigh, info.nFileSizeLow);
    written_at_let_go_ = Join(info.ftLastWriteTime.dwHighDateTime,
                              info.ftLastWriteTime.dwLowDateTime);
    let_go_ = true;
    other_name_ = other_name;
  }
  Close();
}

IoStatus HeldFile::LookWithoutLease(const char*, bool, std::string*) {
  // Every hold here is a hold: nothing is looked for instead.
  return OkStatus();
}

bool HoldOutlastsRename() { return false; }

// No leases here: a held file is kept open, and no signal comes of it.
LeaseSignalQuiet::LeaseSignalQuiet() = default;
LeaseSignalQuiet::~LeaseSignalQuiet() = default;

void HeldFile::Close() {
  if (handle_ == -1) return;
  ::CloseHandle(Handle(handle_));
  handle_ = -1;
  held_ = leased_ = false;
}
