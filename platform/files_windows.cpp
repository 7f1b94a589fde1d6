// Durable flushes, replacing renames, large seeks and error codes on
// Windows. The DOS error numbers of the file functions are Windows's own
// error codes, so most pass through as they are.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "platform/files_os.h"

// After our own header: <windows.h> defines DeleteFile as a macro.
#include "platform/windows_api.h"
// After <windows.h>: RtlGenRandom.
#include <ntsecapi.h>

int DosErrorFromSystemCode(int code) {
  switch (code) {
    case 0:
      return 0;
    case ERROR_FILE_NOT_FOUND:
      return dos_error::kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
      return dos_error::kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return dos_error::kTooManyOpenFiles;
    case ERROR_SHARING_VIOLATION:
      return dos_error::kSharingViolation;
    case ERROR_LOCK_VIOLATION:
      return dos_error::kLockViolation;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_DIR_NOT_EMPTY:
    case ERROR_CURRENT_DIRECTORY:
      return dos_error::kAccessDenied;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return dos_error::kNotEnoughMemory;
    case ERROR_NOT_SAME_DEVICE:
      return dos_error::kNotSameDevice;
    case ERROR_READ_FAULT:
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
      return dos_error::kReadPastEnd;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_NOT_READY:
      return dos_error::kWriteFailed;
    case ERROR_INVALID_HANDLE:
      return dos_error::kFileNotOpen;
    case ERROR_NEGATIVE_SEEK:
    case ERROR_INVALID_PARAMETER:
      return dos_error::kInvalidNumber;
    default:
      return dos_error::kAccessDenied;
  }
}

bool SystemHasDrives() { return true; }

char PathSeparator() { return '\\'; }

bool FileSystemIgnoresCase() { return true; }

bool SymlinkStatusShowsLinks() { return false; }

IoStatus WriteTimeOf(const std::string& name, std::int64_t* written) {
  // In the 100-nanosecond units of the file system.
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &data)) {
    return ErrorStatus(
        DosErrorFromSystemCode(static_cast<int>(::GetLastError())), "open",
        name);
  }
  *written = static_cast<std::int64_t>(
      (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
      data.ftLastWriteTime.dwLowDateTime);
  return OkStatus();
}

void CopyRights(const std::string&, SystemFile) {
  // A new file takes the rights of its folder here.
}

namespace {

HANDLE Handle(SystemFile file) { return reinterpret_cast<HANDLE>(file); }

IoStatus LastErrorStatus(const char* operation, const std::string& name) {
  return ErrorStatus(DosErrorFromSystemCode(static_cast<int>(::GetLastError())),
                     operation, name);
}

// Places the file pointer at `offset`, or at the end with `at_end`, and
// sets `*at` to where it stands.
bool PlacePointer(HANDLE handle, bool at_end, std::uint64_t offset,
                  std::uint64_t* at) {
  LARGE_INTEGER to;
  to.QuadPart = at_end ? 0 : static_cast<LONGLONG>(offset);
  LARGE_INTEGER now;
  if (!::SetFilePointerEx(handle, to, &now, at_end ? FILE_END : FILE_BEGIN)) {
    return false;
  }
  *at = static_cast<std::uint64_t>(now.QuadPart);
  return true;
}

}  // namespace

IoStatus OpenSystemFile(const std::string& name, OpenMode mode, bool creates,
                        SystemFile* file) {
  *file = kNoSystemFile;
  DWORD rights = GENERIC_READ;
  DWORD how = OPEN_EXISTING;
  switch (mode) {
    case OpenMode::kRead:
      break;
    case OpenMode::kReadWrite:
      rights = GENERIC_READ | GENERIC_WRITE;
      break;
    case OpenMode::kCreate:
      rights = GENERIC_READ | GENERIC_WRITE;
      how = CREATE_ALWAYS;
      break;
    case OpenMode::kAppend:
      rights = GENERIC_WRITE;
      how = OPEN_ALWAYS;
      break;
  }
  const FileChange change = MakeChange(FileChange::Kind::kCreate, name);
  if (creates) {
    IoStatus asked = ObservingChanges() ? BeforeChange(change) : OkStatus();
    if (!asked.ok()) return asked;
  }
  // Others may read and write the file meanwhile, as the game's own
  // programs open theirs; its deletion they may not.
  const HANDLE handle =
      ::CreateFileA(name.c_str(), rights, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, how, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (creates) ForgetFolderListings();
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) {
      return InUseStatus("open", name);
    }
    return ErrorStatus(DosErrorFromSystemCode(static_cast<int>(code)), "open",
                       name);
  }
  *file = reinterpret_cast<SystemFile>(handle);
  if (creates) AfterChange(change);
  return OkStatus();
}

IoStatus ReadSystemFile(SystemFile file, const std::string& name,
                        std::uint64_t offset, void* buffer, std::size_t size,
                        std::size_t* got) {
  *got = 0;
  std::uint64_t at = 0;
  if (!PlacePointer(Handle(file), false, offset, &at)) {
    return LastErrorStatus("seek", name);
  }
  char* into = static_cast<char*>(buffer);
  while (*got < size) {
    const std::size_t left = size - *got;
    DWORD part = 0;
    if (!::ReadFile(Handle(file), into + *got,
                    static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30)),
                    &part, nullptr)) {
      return LastErrorStatus("read", name);
    }
    if (part == 0) break;
    *got += part;
  }
  return OkStatus();
}

IoStatus WriteSystemFile(SystemFile file, const std::string& name, bool at_end,
                         std::uint64_t offset, const void* data,
                         std::size_t size, std::uint64_t* end) {
  const char* bytes = static_cast<const char*>(data);
  if (ObservingChanges()) {
    FileChange asked = MakeChange(FileChange::Kind::kWrite, name);
    asked.offset = offset;
    asked.data.assign(bytes, size);
    IoStatus status = BeforeChange(asked);
    if (!status.ok()) return status;
  }
  // A file opened to append takes each write at its end as it is then,
  // wherever another program has moved it.
  std::uint64_t at = 0;
  if (!PlacePointer(Handle(file), at_end, offset, &at)) {
    return LastErrorStatus("seek", name);
  }
  std::size_t done = 0;
  while (done < size) {
    const std::size_t left = size - done;
    DWORD put = 0;
    if (!::WriteFile(Handle(file), bytes + done,
                     static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30)),
                     &put, nullptr)) {
      return LastErrorStatus("write", name);
    }
    if (put == 0) return ErrorStatus(dos_error::kWriteFailed, "write", name);
    if (ObservingChanges()) {
      FileChange made = MakeChange(FileChange::Kind::kWrite, name);
      made.offset = at;
      made.data.assign(bytes + done, put);
      AfterChange(made);
    }
    done += put;
    at += put;
  }
  if (end != nullptr) *end = at;
  return OkStatus();
}

IoStatus ResizeSystemFile(SystemFile file, const std::string& name,
                          std::uint64_t size) {
  FileChange change = MakeChange(FileChange::Kind::kResize, name);
  change.offset = size;
  return ObservedChange(change, [&] {
    std::uint64_t at = 0;
    if (!PlacePointer(Handle(file), false, size, &at) ||
        !::SetEndOfFile(Handle(file))) {
      return LastErrorStatus("write", name);
    }
    return OkStatus();
  });
}

IoStatus SyncSystemFile(SystemFile file, const std::string& name) {
  const FileChange change = MakeChange(FileChange::Kind::kSync, name);
  IoStatus asked = ObservingChanges() ? BeforeChange(change) : OkStatus();
  if (!asked.ok()) return asked;
  if (!::FlushFileBuffers(Handle(file))) {
    const DWORD code = ::GetLastError();
    // Consoles and pipes have nothing to put on a disk, and nothing was.
    if (code == ERROR_INVALID_HANDLE || code == ERROR_INVALID_FUNCTION) {
      return OkStatus();
    }
    return ErrorStatus(DosErrorFromSystemCode(static_cast<int>(code)), "write",
                       name);
  }
  if (ObservingChanges()) AfterChange(change);
  return OkStatus();
}

IoStatus StartSyncSystemFile(SystemFile, const std::string&) {
  // FlushFileBuffers waits; the system writes on its own meanwhile.
  return OkStatus();
}

IoStatus SizeOfSystemFile(SystemFile file, const std::string& name,
                          std::uint64_t* size) {
  *size = 0;
  LARGE_INTEGER bytes;
  if (!::GetFileSizeEx(Handle(file), &bytes)) {
    return LastErrorStatus("seek", name);
  }
  *size = static_cast<std::uint64_t>(bytes.QuadPart);
  return OkStatus();
}

void ReserveSystemRoom(SystemFile, std::uint64_t) {
  // Windows XP has no call that sets room aside without a length.
}

IoStatus CloseSystemFile(SystemFile file, const std::string& name) {
  if (!::CloseHandle(Handle(file))) return LastErrorStatus("close", name);
  return OkStatus();
}

namespace {

// True when another program holds the file `name` open to read or write
// it, whatever it shares: an open for reading that shares only deletion
// meets every such open.
bool HeldByAnother(const std::string& name) {
  const HANDLE handle =
      ::CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return ::GetLastError() == ERROR_SHARING_VIOLATION;
  }
  ::CloseHandle(handle);
  return false;
}

}  // namespace

IoStatus ReplaceByRename(const std::string& from, const std::string& to) {
  // One step, on the disk before the call returns: no folder can be flushed
  // here, so a commit relies on each rename being written through.
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  FileChange change = MakeChange(FileChange::Kind::kRename, from, to);
  change.write_through = (flags & MOVEFILE_WRITE_THROUGH) != 0;
  IoStatus asked = ObservingChanges() ? BeforeChange(change) : OkStatus();
  if (!asked.ok()) return asked;
  const BOOL moved = ::MoveFileExA(from.c_str(), to.c_str(), flags);
  const DWORD code = ::GetLastError();
  // Also after a failure: it may have changed names in part.
  ForgetFolderListings();
  if (!moved) {
    const int number = DosErrorFromSystemCode(static_cast<int>(code));
    // A missing directory for the new name is the new name's fault.
    std::error_code ec;
    const bool from_exists = std::filesystem::exists(from, ec);
    if (number == dos_error::kPathNotFound && from_exists) {
      return ErrorStatus(number, "rename", to);
    }
    // An open file cannot be replaced, whatever its holder shares; the
    // system says so as it says "read-only".
    if (number == dos_error::kAccessDenied && from_exists &&
        (HeldByAnother(to) || HeldByAnother(from))) {
      return InUseStatus("rename", from + " to " + to);
    }
    return ErrorStatus(number, "rename", from_exists ? from + " to " + to : from);
  }
  if (ObservingChanges()) AfterChange(change);
  return OkStatus();
}

IoStatus SyncDirectory(const std::string&) {
  // A folder cannot be flushed here without privileges, and nothing is
  // done (nor reported): renames are written through to the disk one by
  // one (MOVEFILE_WRITE_THROUGH), and a journaled volume keeps the changes
  // of names before each in order.
  return OkStatus();
}

IoStatus CheckDeletable(const std::string& name, bool is_folder) {
  const DWORD attributes = ::GetFileAttributesA(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY)) {
    IoStatus denied = ErrorStatus(dos_error::kAccessDenied, "delete", name);
    denied.detail = "marked read-only";
    return denied;
  }
  if (is_folder) return OkStatus();
  // Asking for the right to delete, while allowing every kind of sharing,
  // fails exactly when the deletion would.
  const HANDLE handle =
      ::CreateFileA(name.c_str(), DELETE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    IoStatus denied =
        ErrorStatus(DosErrorFromSystemCode(static_cast<int>(::GetLastError())),
                    "delete", name);
    denied.detail = denied.number == dos_error::kSharingViolation
                        ? "in use by another program"
                        : "this user may not delete it";
    return denied;
  }
  ::CloseHandle(handle);
  return OkStatus();
}

IoStatus CheckReplaceable(const std::string& name) {
  const std::string resolved = ResolveFileName(name);
  const DWORD attributes = ::GetFileAttributesA(resolved.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return OkStatus();
    IoStatus missing = ErrorStatus(
        DosErrorFromSystemCode(static_cast<int>(code)), "replace", resolved);
    if (missing.number == dos_error::kPathNotFound) {
      missing.detail = "its folder does not exist";
    }
    return missing;
  }
  if (IsSymbolicLink(resolved)) {
    IoStatus link = ErrorStatus(dos_error::kAccessDenied, "replace", resolved);
    link.detail = kSymbolicLinkText;
    return link;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    IoStatus folder = ErrorStatus(dos_error::kAccessDenied, "replace", resolved);
    folder.detail = "a folder stands where the file goes";
    return folder;
  }
  // Asking for the right to delete, while allowing every kind of sharing,
  // fails exactly when another program holds the file open without
  // allowing its deletion, which would make the rename over it fail.
  const HANDLE handle = ::CreateFileA(
      resolved.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    IoStatus denied = ErrorStatus(
        DosErrorFromSystemCode(static_cast<int>(::GetLastError())), "replace",
        resolved);
    denied.detail = denied.number == dos_error::kSharingViolation
                        ? "in use by another program"
                        : "read-only or in use by another program";
    return denied;
  }
  ::CloseHandle(handle);
  return OkStatus();
}

IoStatus CheckNotHeld(const std::string& name, std::string* cannot_tell) {
  cannot_tell->clear();
  const std::string resolved = ResolveFileName(name);
  // Asked as the commit holds a file: whoever holds it to read or write it,
  // whatever it shares, makes this open fail. The file's server answers for
  // a network drive, so the answer is always known.
  return HeldByAnother(resolved) ? InUseStatus("replace", resolved)
                                 : OkStatus();
}

IoStatus HardLinkFile(const std::string& from, const std::string& to) {
  return ObservedChange(MakeChange(FileChange::Kind::kLink, from, to), [&] {
    if (!::CreateHardLinkA(to.c_str(), from.c_str(), nullptr)) {
      return LastErrorStatus("link", from + " to " + to);
    }
    return OkStatus();
  });
}

bool HoldersStopRenames() { return true; }

std::uint64_t RoomToReserve(const std::string&, std::uint64_t) {
  // Windows XP has no call that sets room aside (see ReserveStreamRoom).
  return 0;
}

bool KeepsHardLinks(const std::string& dir) {
  // The folder's own file system, asked through a handle of the folder:
  // NTFS gives further names; FAT, exFAT and network shares may not. (The
  // volume's name and serial, which GetVolumeInformation reads too, are not
  // asked for: a volume may refuse them.)
  const HANDLE folder = ::CreateFileA(
      dir.empty() ? "." : dir.c_str(), FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  // FILE_FS_ATTRIBUTE_INFORMATION: attributes, longest name, the name's
  // length in bytes, then the name in UTF-16.
  union {
    ULONG words[3 + 32];
    WCHAR wide[2 * (3 + 32)];
  } info = {};
  IO_STATUS_BLOCK done = {};
  const NTSTATUS status = ::NtQueryVolumeInformationFile(
      folder, &done, &info, sizeof info, FileFsAttributeInformation);
  ::CloseHandle(folder);
  if (status < 0) return false;
  const std::wstring name(&info.wide[6], info.words[2] / sizeof(WCHAR));
  return name == L"NTFS";
}

bool RenameFailureMayPass(int number) {
  // A file held open without delete sharing refuses the rename over it with
  // one of these until its holder lets go.
  return number == dos_error::kAccessDenied ||
         number == dos_error::kSharingViolation ||
         number == dos_error::kLockViolation;
}

void PrepareFileSystem() {
  // Writes past a limit fail with an error code here; nothing to set up.
}

bool IsSymbolicLink(const std::string& name) {
  const DWORD attributes = ::GetFileAttributesA(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return false;
  }
  // Other reparse points (a file that deduplication or a cloud store keeps)
  // are files in their own place; only a link and a junction lead
  // elsewhere. The search names the kind.
  WIN32_FIND_DATAA found;
  const HANDLE search = ::FindFirstFileA(name.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  ::FindClose(search);
  return found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
         found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT;
}

IoStatus CheckFolderSafeForRoot(const std::string&, const std::string&) {
  // No root here: the night runs with the rights of the sysop's own user.
  return OkStatus();
}

IoStatus MakePrivateTempFolder(const std::string& prefix, std::string* path) {
  std::filesystem::path temp;
  IoStatus status = SystemTemporaryFolder(&temp);
  if (!status.ok()) return status;
  // The temporary folder is the user's own; a name drawn from the system's
  // random source, and a folder made only where none stood (the make fails
  // for one that is there), keep out whoever else could write there.
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char bytes[8];
    if (!::RtlGenRandom(bytes, sizeof bytes)) {
      return ErrorStatus(dos_error::kGeneralFailure, "draw a name in",
                         temp.string());
    }
    std::string name = prefix;
    for (const unsigned char byte : bytes) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", byte);
      name += hex;
    }
    const std::filesystem::path folder = temp / name;
    std::error_code ec;
    bool taken = false;  // a folder of that name is there already
    const IoStatus made = ObservedChange(
        MakeChange(FileChange::Kind::kMakeDir, folder.string()), [&] {
          if (std::filesystem::create_directory(folder, ec)) return OkStatus();
          if (ec) {
            return ErrorStatus(DosErrorFromErrorCode(ec), "make",
                               folder.string());
          }
          taken = true;
          return ErrorStatus(dos_error::kAccessDenied, "make", folder.string());
        });
    if (made.ok()) {
      *path = folder.string();
      return OkStatus();
    }
    if (!taken) return made;
  }
  return ErrorStatus(dos_error::kAccessDenied, "make a folder in",
                     temp.string());
}
