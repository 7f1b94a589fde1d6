// The portable part of the file layer: names, errors, streams and the
// whole-file replacement. Durable flushes and replacing renames are per
// operating system.
#include "platform/files.h"

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

IoStatus ErrorStatus(int number, const char* operation, std::string file) {
  IoStatus status;
  status.number = number;
  status.operation = operation;
  status.file = std::move(file);
  return status;
}

const char* DosErrorText(int number) {
  switch (number) {
    case dos_error::kFileNotFound:
      return "file not found";
    case dos_error::kPathNotFound:
      return "path not found";
    case dos_error::kTooManyOpenFiles:
      return "too many open files";
    case dos_error::kAccessDenied:
      return "access denied";
    case dos_error::kReadPastEnd:
      return "read past the end of the file";
    case dos_error::kWriteFailed:
      return "write failed or disk full";
    case dos_error::kFileNotOpen:
      return "file not open";
    case dos_error::kInvalidNumber:
      return "invalid number";
    default:
      return "failed";
  }
}

int DosErrorFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return dos_error::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos_error::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos_error::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case EBUSY:
    case ETXTBSY:
    case EXDEV:
    case ENOTEMPTY:
      return dos_error::kAccessDenied;
    case ENOSPC:
    case EFBIG:
    case EIO:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return dos_error::kWriteFailed;
    case EBADF:
      return dos_error::kFileNotOpen;
    case EINVAL:
    case ERANGE:
      return dos_error::kInvalidNumber;
    default:
      return dos_error::kAccessDenied;
  }
}

namespace {

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

IoStatus FromErrno(int err, const char* operation, const std::string& file) {
  return ErrorStatus(DosErrorFromErrno(err), operation, file);
}

}  // namespace

std::string ResolveFileName(const std::string& name) {
  std::error_code ec;
  const fs::path path(name);
  if (fs::exists(fs::symlink_status(path, ec))) return name;
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::string base = path.filename().string();
  if (base.empty()) return name;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string candidate = it->path().filename().string();
    if (SameIgnoringCase(candidate, base)) {
      return path.has_parent_path() ? (path.parent_path() / candidate).string()
                                    : candidate;
    }
  }
  return name;
}

bool FileNameExists(const std::string& name) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(ResolveFileName(name), ec));
}

File::~File() {
  if (file_ != nullptr) std::fclose(file_);
}

File::File(File&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), name_(std::move(other.name_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (file_ != nullptr) std::fclose(file_);
    file_ = std::exchange(other.file_, nullptr);
    name_ = std::move(other.name_);
  }
  return *this;
}

IoStatus File::Open(const std::string& name, OpenMode mode) {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  name_ = ResolveFileName(name);
  const char* fmode = "rb";
  switch (mode) {
    case OpenMode::kRead:
      fmode = "rb";
      break;
    case OpenMode::kReadWrite:
      fmode = "r+b";
      break;
    case OpenMode::kCreate:
      fmode = "w+b";
      break;
    case OpenMode::kAppend:
      fmode = "ab";
      break;
  }
  errno = 0;
  file_ = std::fopen(name_.c_str(), fmode);
  if (file_ == nullptr) {
    return FromErrno(errno == 0 ? ENOENT : errno, "open", name_);
  }
  // A directory opens for reading on some systems; it is no file of bytes.
  std::error_code ec;
  if (fs::is_directory(name_, ec)) {
    std::fclose(file_);
    file_ = nullptr;
    return ErrorStatus(dos_error::kAccessDenied, "open", name_);
  }
  return OkStatus();
}

IoStatus File::Read(void* buffer, std::size_t size) {
  std::size_t got = 0;
  IoStatus status = ReadSome(buffer, size, &got);
  if (!status.ok()) return status;
  if (got != size) return ErrorStatus(dos_error::kReadPastEnd, "read", name_);
  return OkStatus();
}

IoStatus File::ReadSome(void* buffer, std::size_t size, std::size_t* got) {
  *got = 0;
  if (file_ == nullptr) return ErrorStatus(dos_error::kFileNotOpen, "read", name_);
  if (size == 0) return OkStatus();
  errno = 0;
  *got = std::fread(buffer, 1, size, file_);
  if (*got < size && std::ferror(file_)) {
    std::clearerr(file_);
    return FromErrno(errno == 0 ? EIO : errno, "read", name_);
  }
  return OkStatus();
}

IoStatus File::Write(const void* data, std::size_t size) {
  if (file_ == nullptr) return ErrorStatus(dos_error::kFileNotOpen, "write", name_);
  if (size == 0) return OkStatus();
  errno = 0;
  if (std::fwrite(data, 1, size, file_) != size) {
    std::clearerr(file_);
    return FromErrno(errno == 0 ? ENOSPC : errno, "write", name_);
  }
  return OkStatus();
}

IoStatus File::Seek(std::uint64_t offset) {
  if (file_ == nullptr) return ErrorStatus(dos_error::kFileNotOpen, "seek", name_);
  errno = 0;
  if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) {
    return FromErrno(errno == 0 ? EINVAL : errno, "seek", name_);
  }
  return OkStatus();
}

IoStatus File::Size(std::uint64_t* size) {
  *size = 0;
  if (file_ == nullptr) return ErrorStatus(dos_error::kFileNotOpen, "seek", name_);
  std::fflush(file_);
  std::error_code ec;
  const auto bytes = fs::file_size(name_, ec);
  if (ec) return FromErrno(ec.value(), "seek", name_);
  *size = bytes;
  return OkStatus();
}

IoStatus File::Flush() {
  if (file_ == nullptr) return ErrorStatus(dos_error::kFileNotOpen, "write", name_);
  errno = 0;
  if (std::fflush(file_) != 0) {
    return FromErrno(errno == 0 ? ENOSPC : errno, "write", name_);
  }
  return OkStatus();
}

IoStatus File::Sync() {
  IoStatus status = Flush();
  if (!status.ok()) return status;
  return SyncStream(file_, name_);
}

IoStatus File::Close() {
  if (file_ == nullptr) return ErrorStatus(dos_error::kFileNotOpen, "close", name_);
  errno = 0;
  const int rc = std::fclose(file_);
  file_ = nullptr;
  if (rc != 0) return FromErrno(errno == 0 ? ENOSPC : errno, "close", name_);
  return OkStatus();
}

IoStatus DeleteFile(const std::string& name) {
  const std::string resolved = ResolveFileName(name);
  errno = 0;
  if (std::remove(resolved.c_str()) != 0) {
    return FromErrno(errno == 0 ? ENOENT : errno, "delete", resolved);
  }
  return OkStatus();
}

IoStatus RenameFile(const std::string& from, const std::string& to) {
  return ReplaceByRename(ResolveFileName(from), ResolveFileName(to));
}

ReplacementFile::~ReplacementFile() { Abandon(); }

IoStatus ReplacementFile::Create(const std::string& target,
                                 const std::string& temp_name) {
  Abandon();
  target_ = ResolveFileName(target);
  if (temp_name.empty()) {
    temp_name_ = target_ + ".$$$";
  } else {
    temp_name_ = temp_name;
  }
  IoStatus status = file_.Open(temp_name_, OpenMode::kCreate);
  if (!status.ok()) return status;
  temp_name_ = file_.name();
  open_ = true;
  return OkStatus();
}

IoStatus ReplacementFile::Write(const void* data, std::size_t size) {
  return file_.Write(data, size);
}

IoStatus ReplacementFile::Commit() {
  if (!open_) return ErrorStatus(dos_error::kFileNotOpen, "write", temp_name_);
  IoStatus status = file_.Sync();
  if (status.ok()) status = file_.Close();
  if (status.ok()) status = ReplaceByRename(temp_name_, target_);
  if (!status.ok()) {
    Abandon();
    return status;
  }
  open_ = false;
  return OkStatus();
}

void ReplacementFile::Abandon() {
  if (!open_) return;
  open_ = false;
  if (file_.is_open()) {
    IoStatus ignored = file_.Close();
    (void)ignored;
  }
  std::remove(temp_name_.c_str());
}

IoStatus CopyFileWhole(const std::string& from, const std::string& to) {
  File source;
  IoStatus status = source.Open(from, OpenMode::kRead);
  if (!status.ok()) return status;
  ReplacementFile copy;
  status = copy.Create(to);
  if (!status.ok()) return status;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    std::size_t got = 0;
    status = source.ReadSome(buffer.data(), buffer.size(), &got);
    if (!status.ok()) return status;
    if (got == 0) break;
    status = copy.Write(buffer.data(), got);
    if (!status.ok()) return status;
  }
  status = source.Close();
  if (!status.ok()) return status;
  return copy.Commit();
}
