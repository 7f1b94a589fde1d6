// The portable part of the file layer: names, errors, streams and the
// whole-file replacement. Durable flushes and replacing renames are per
// operating system.
#include "platform/files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/files_os.h"
#include "platform/held_file.h"

namespace fs = std::filesystem;

namespace {

// The one observer, or null for none. The pointer is borrowed and nothing here deletes it, so
// whoever sets it must set null again before the observer goes away. No lock guards it.
FileChangeObserver* change_observer = nullptr;

}  // namespace

void SetFileChangeObserver(FileChangeObserver* observer) {
  change_observer = observer;
}

bool ObservingChanges() { return change_observer != nullptr; }

// A failure from the observer stands as the outcome of the change. With no observer the answer is
// OK and the change goes ahead.
IoStatus BeforeChange(const FileChange& change) {
  return change_observer != nullptr ? change_observer->Before(change)
                                    : OkStatus();
}

void AfterChange(const FileChange& change) {
  if (change_observer != nullptr) change_observer->After(change);
}

// Fills what the kinds have in common. The caller adds the rest before reporting: File::Write the
// offset and data, ResizeFile the new length as offset, RenameFile the write-through mark.
FileChange MakeChange(FileChange::Kind kind, const std::string& path,
                      const std::string& to) {
  FileChange change;
  change.kind = kind;
  change.path = path;
  change.to = to;
  return change;
}

// The operation is a bare verb such as "open", because FailureText puts it right after "cannot".
IoStatus ErrorStatus(int number, const char* operation, std::string file) {
  IoStatus status;
  status.number = number;
  status.operation = operation;
  status.file = std::move(file);
  return status;
}

IoStatus InUseStatus(const char* operation, std::string file) {
  IoStatus held =
      ErrorStatus(dos_error::kSharingViolation, operation, std::move(file));
  held.detail = "in use by another program";
  return held;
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
    case dos_error::kNotEnoughMemory:
      return "not enough memory";
    case dos_error::kBadFormat:
      return "invalid format";
    case dos_error::kInvalidAccess:
      return "invalid access";
    case dos_error::kGeneralFailure:
      return "general failure";
    case dos_error::kNotSameDevice:
      return "not the same device";
    case dos_error::kNoMoreFiles:
      return "no more files";
    case dos_error::kDataError:
      return "data error";
    case dos_error::kSharingViolation:
      return "sharing violation";
    case dos_error::kLockViolation:
      return "lock violation";
    case dos_error::kWritesInUndoSet:
      return "the night was kept, a program's writes were not";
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

std::string FailureText(const IoStatus& status) {
  std::string text = std::string("cannot ") + status.operation + " " +
                     status.file;
  if (!status.detail.empty()) text += " (" + status.detail + ")";
  return text + ": DOS error " + std::to_string(status.number) + ", " +
         DosErrorText(status.number);
}

// ENOENT becomes "file not found" here, although a missing folder gives the same errno. Callers
// that know the file name go through FromErrno, which tells the two apart. A code not in the table
// counts as access denied.
int DosErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return 0;
    case ENOENT:
      return dos_error::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos_error::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos_error::kTooManyOpenFiles;
    case ENOMEM:
      return dos_error::kNotEnoughMemory;
    case EXDEV:
      return dos_error::kNotSameDevice;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case EBUSY:
    case ETXTBSY:
    case ENOTEMPTY:
      return dos_error::kAccessDenied;
    case ENOSPC:
    case EFBIG:
    // EIO counts as a failed write. File::ReadSome catches it before it gets here, so that a
    // failed read is not reported as a full disk.
    case EIO:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return dos_error::kWriteFailed;
    case EBADF:
      return dos_error::kFileNotOpen;
    case EINVAL:
    case ERANGE:
    case EOVERFLOW:
      return dos_error::kInvalidNumber;
    default:
      return dos_error::kAccessDenied;
  }
}

// The category decides how the number is read. Generic codes are errno values, while system codes
// are the operating system's own, which on Windows are not errno values; read through the wrong
// table, a number would turn into an unrelated error.
int DosErrorFromErrorCode(const std::error_code& ec) {
  if (!ec) return 0;
  if (ec.category() == std::generic_category()) {
    return DosErrorFromErrno(ec.value());
  }
  if (ec.category() == std::system_category()) {
    return DosErrorFromSystemCode(ec.value());
  }
  return dos_error::kAccessDenied;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values, which a plain char may hold for bytes from 0x80
    // up, hence the casts. The comparison goes byte by byte, so it does not fold letters that take
    // several bytes.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

namespace {

bool EntryExists(const std::string& name) {
  std::error_code ec;
  // The link itself is looked at, not its target, so a link that points nowhere still counts as an
  // entry of that name.
  return fs::exists(fs::symlink_status(name, ec));
}

// The names in each folder that a lookup listed, keyed by the folder part
// of the names looked up ("" for the current folder, "LOGS/"). A night
// looks up many names that are not there, and lists each folder once: this
// program's own changes of names are written into the listings
// (NoteOwnNameChange), and the listings are forgotten after a child
// program has run, after a change that failed, and when a commit begins
// (ForgetFolderListings). A name spelled as on disk is always looked at
// itself first (LookUp): a listing only finds a spelling in another case.
std::map<std::string, std::vector<std::string>>& FolderListings() {
  static std::map<std::string, std::vector<std::string>> listings;
  return listings;
}

// The key is the folder as spelled, with an empty string for the current directory. The returned
// reference stays good while other folders are added to the map, but not past
// ForgetFolderListings.
const std::vector<std::string>& NamesIn(const std::string& dir) {
  auto& listings = FolderListings();
  const auto found = listings.find(dir);
  if (found != listings.end()) return found->second;
  // The list is entered before the folder is read, so a folder that cannot be read is remembered
  // as empty until the listings are dropped.
  std::vector<std::string>& names = listings[dir];
  std::error_code ec;
  fs::directory_iterator it(dir.empty() ? fs::path(".") : fs::path(dir), ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  return names;
}

// The entry of `dir` whose name matches `component` without regard to case;
// the first in byte order when there are several, so that a run always
// picks the same one. Empty when none matches.
std::string FindCaseVariant(const std::string& dir,
                            const std::string& component) {
  // With LOG.TXT and log.txt both there, LOG.TXT is taken, since L (76) sorts before l (108). The
  // listing itself comes in no fixed order.
  std::string best;
  for (const std::string& candidate : NamesIn(dir)) {
    if (SameIgnoringCase(candidate, component) &&
        (best.empty() || candidate < best)) {
      best = candidate;
    }
  }
  return best;
}

// DOS tells a missing directory (3) from a missing file (2); POSIX and the
// C run time say ENOENT for both.
int MissingNumber(const std::string& name) {
  const fs::path parent = fs::path(name).parent_path();
  if (parent.empty()) return dos_error::kFileNotFound;
  std::error_code ec;
  return fs::is_directory(parent, ec) ? dos_error::kFileNotFound
                                      : dos_error::kPathNotFound;
}

// The replacements being built, so that a stop through std::exit, which
// runs no destructors of local objects, still deletes their temporary files.
std::vector<ReplacementFile*>& LiveReplacements() {
  static std::vector<ReplacementFile*> live;
  return live;
}

void AbandonLiveReplacements() {
  // A copy is walked because Abandon calls Unregister, which erases from the live list and would
  // invalidate the iterators of this loop.
  const std::vector<ReplacementFile*> live = LiveReplacements();
  for (ReplacementFile* replacement : live) replacement->Abandon();
}

void Unregister(ReplacementFile* replacement) {
  std::vector<ReplacementFile*>& live = LiveReplacements();
  for (auto it = live.begin(); it != live.end(); ++it) {
    if (*it == replacement) {
      live.erase(it);
      return;
    }
  }
}

void Register(ReplacementFile* replacement) {
  // The list is built before the handler is registered, so it outlives the
  // handler's run at exit.
  LiveReplacements().push_back(replacement);
  // The initializer of a local static runs once, so the exit handler is registered a single time
  // however many replacements are made.
  static const bool registered = std::atexit(AbandonLiveReplacements) == 0;
  (void)registered;
}

bool SameSpelling(const std::string& a, const std::string& b) {
  return fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
}

bool SameFile(const std::string& a, const std::string& b) {
  if (SameSpelling(a, b)) return true;
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

}  // namespace

bool FoundName::exists() const { return fs::exists(entry); }

bool FoundName::link() const {
  if (SymlinkStatusShowsLinks()) return fs::is_symlink(entry);
  return exists() && IsSymbolicLink(name);
}

bool FoundName::folder() const {
  if (!fs::is_symlink(entry)) return fs::is_directory(entry);
  std::error_code ec;
  return fs::is_directory(name, ec);
}

// Only the last component is matched; the directory part, separators and
// all, stays as spelled.
FoundName LookUp(const std::string& name) {
  FoundName found;
  found.name = name;
  if (name.empty()) return found;
  std::error_code ec;
  found.entry = fs::symlink_status(name, ec);
  if (found.exists() || FileSystemIgnoresCase()) return found;
  const std::size_t slash = name.rfind('/');
  const std::string dir =
      slash == std::string::npos ? "" : name.substr(0, slash + 1);
  const std::string base = name.substr(dir.size());
  if (base.empty() || base == "." || base == "..") return found;
  const std::string variant = FindCaseVariant(dir, base);
  if (variant.empty()) return found;
  found.name = dir + variant;
  found.entry = fs::symlink_status(found.name, ec);
  return found;
}

// Has to follow a change of names in a folder. A stale listing would hide a new file from the
// lookup or offer one that is gone.
void ForgetFolderListings() { FolderListings().clear(); }

namespace {

// The folder part of `name` as the listings key it, and the rest.
std::string FolderKeyOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? "" : name.substr(0, slash + 1);
}

// A listing key as a relative folder path in one spelling ("." for "",
// "LOGS" for "./LOGS/" and "LOGS//"); empty where the path may name a
// folder that another key names too (an absolute path, one through "..").
// Plain string work: it runs for each listing at each change of a name.
std::string PlainFolder(const std::string& key) {
  if (!key.empty() && key[0] == '/') return "";
  std::string plain;
  std::size_t pos = 0;
  while (pos <= key.size()) {
    const std::size_t end = std::min(key.find('/', pos), key.size());
    const std::string part = key.substr(pos, end - pos);
    if (part == "..") return "";
    if (!part.empty() && part != ".") {
      if (!plain.empty()) plain += '/';
      plain += part;
    }
    pos = end + 1;
  }
  return plain.empty() ? "." : plain;
}

enum class Folders { kSame, kOther, kCannotTell };

Folders Compare(const std::string& key_a, const std::string& key_b) {
  if (key_a == key_b) return Folders::kSame;
  const std::string a = PlainFolder(key_a);
  const std::string b = PlainFolder(key_b);
  if (a.empty() || b.empty()) return Folders::kCannotTell;
  return a == b ? Folders::kSame : Folders::kOther;
}

// `name` made (`there`) or gone from every listing of its folder; a
// listing that may be of the same folder under another path is forgotten.
void NoteName(const std::string& name, bool there) {
  const std::string key = FolderKeyOf(name);
  const std::string base = name.substr(key.size());
  auto& listings = FolderListings();
  for (auto it = listings.begin(); it != listings.end();) {
    const Folders folders = Compare(it->first, key);
    if (folders == Folders::kCannotTell) {
      it = listings.erase(it);
      continue;
    }
    if (folders == Folders::kSame) {
      std::vector<std::string>& names = it->second;
      const auto found = std::find(names.begin(), names.end(), base);
      if (there && found == names.end()) names.push_back(base);
      if (!there && found != names.end()) names.erase(found);
    }
    ++it;
  }
}

// The listings of the folder `name` and of every folder in it: gone with
// it, or moved elsewhere.
void ForgetListingsUnder(const std::string& name) {
  const std::string folder = PlainFolder(name);
  auto& listings = FolderListings();
  for (auto it = listings.begin(); it != listings.end();) {
    const std::string listed = PlainFolder(it->first);
    const bool under =
        folder.empty() || listed.empty() || listed == folder ||
        (folder == "." ? true : listed.rfind(folder + "/", 0) == 0);
    it = under ? listings.erase(it) : std::next(it);
  }
}

}  // namespace

void NoteOwnNameChange(const FileChange& change) {
  using Kind = FileChange::Kind;
  switch (change.kind) {
    case Kind::kCreate:
    case Kind::kMakeDir:
      NoteName(change.path, true);
      break;
    case Kind::kLink:
      NoteName(change.to, true);
      break;
    case Kind::kDelete:
      NoteName(change.path, false);
      break;
    case Kind::kRemoveDir:
      ForgetListingsUnder(change.path);
      NoteName(change.path, false);
      break;
    case Kind::kRename:
      // A folder may have moved, or one may have been replaced.
      ForgetListingsUnder(change.path);
      ForgetListingsUnder(change.to);
      NoteName(change.path, false);
      NoteName(change.to, true);
      break;
    case Kind::kChild:
      ForgetFolderListings();
      break;
    default:  // writes and flushes change no names
      break;
  }
}

IoStatus StatusFromErrno(int err, const char* operation,
                         const std::string& file) {
  if (err == ENOENT) return ErrorStatus(MissingNumber(file), operation, file);
  return ErrorStatus(DosErrorFromErrno(err), operation, file);
}

// Unlike ResolveFileName, this returns all the matching names, the exact spelling included. They
// are sorted, so the first is the one FindCaseVariant would choose.
std::vector<std::string> CaseVariantsOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::string dir =
      slash == std::string::npos ? "" : name.substr(0, slash + 1);
  std::vector<std::string> variants;
  for (const std::string& candidate : NamesIn(dir)) {
    if (SameIgnoringCase(candidate, name.substr(dir.size()))) {
      variants.push_back(dir + candidate);
    }
  }
  std::sort(variants.begin(), variants.end());
  return variants;
}

std::string ResolveFileName(const std::string& name) {
  if (name.empty() || FileSystemIgnoresCase()) return name;
  return LookUp(name).name;
}

bool EndsWithPathSeparator(const std::string& path) {
  if (path.empty()) return false;
  const char last = path.back();
  return last == '/' || last == PathSeparator();
}

std::string ResolveFolderPath(const std::string& path) {
  if (FileSystemIgnoresCase()) return path;
  // With Data/logs on the disk, data\LOGS\new becomes Data/logs/new: the first two parts take the
  // spelling found, and the last, which is not there, stays as written.
  std::string dos = path;
  for (char& c : dos) {
    if (c == '\\') c = '/';
  }
  // Folder by folder from the start; once one is not there, the rest of
  // the path cannot be matched and stays as spelled.
  std::string resolved;
  std::size_t pos = 0;
  while (pos < dos.size()) {
    if (dos[pos] == '/') {
      // Slashes are copied one by one, so a leading or a doubled one survives.
      resolved += '/';
      ++pos;
      continue;
    }
    // For the last component find returns npos, and the minimum turns that into the end of the
    // string.
    const std::size_t end = std::min(dos.find('/', pos), dos.size());
    const std::string component = dos.substr(pos, end - pos);
    std::string on_disk = component;
    if (component != "." && component != ".." &&
        !EntryExists(resolved + component)) {
      on_disk = FindCaseVariant(resolved, component);
      if (on_disk.empty()) return resolved + dos.substr(pos);
    }
    resolved += on_disk;
    pos = end;
  }
  return resolved;
}

bool FileNameExists(const std::string& name) { return LookUp(name).exists(); }

namespace {

constexpr std::size_t kGatherSize = 64 * 1024;

}  // namespace

File::~File() {
  // A file given up without Close() still hands on what it gathered: the
  // lines of a run that stops keep their place.
  if (handle_ != kNoSystemFile) IgnoreError(Close());
}

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoSystemFile)),
      at_end_(other.at_end_),
      name_(std::move(other.name_)),
      position_(other.position_),
      buffer_(std::move(other.buffer_)),
      gathered_(std::exchange(other.gathered_, 0)),
      gathered_at_(other.gathered_at_) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNoSystemFile) IgnoreError(Close());
    handle_ = std::exchange(other.handle_, kNoSystemFile);
    at_end_ = other.at_end_;
    name_ = std::move(other.name_);
    position_ = other.position_;
    buffer_ = std::move(other.buffer_);
    gathered_ = std::exchange(other.gathered_, 0);
    gathered_at_ = other.gathered_at_;
  }
  return *this;
}

IoStatus File::Open(const std::string& name, OpenMode mode) {
  if (handle_ != kNoSystemFile) IgnoreError(Close());
  const FoundName found = LookUp(name);
  name_ = found.name;
  // A directory is no file of bytes; some systems open one for reading.
  if (found.folder()) {
    return ErrorStatus(dos_error::kAccessDenied, "open", name_);
  }
  position_ = 0;
  gathered_ = 0;
  at_end_ = mode == OpenMode::kAppend;
  // Whether an append makes the file is only the seam's report: the open
  // itself creates it if it is missing then.
  const bool creates = mode == OpenMode::kCreate ||
                       (mode == OpenMode::kAppend && !found.exists());
  SystemFile handle = kNoSystemFile;
  IoStatus status = OpenSystemFile(name_, mode, creates, &handle);
  if (!status.ok()) return status;
  handle_ = handle;
  if (mode == OpenMode::kAppend) {
    std::uint64_t size = 0;
    position_ = SizeOfSystemFile(handle_, name_, &size).ok() ? size : 0;
  }
  return OkStatus();
}

// All or nothing: a file that ends early is an error here, though the position has already moved
// over the bytes that did come. ReadSome is for callers that accept fewer.
IoStatus File::Read(void* buffer, std::size_t size) {
  std::size_t got = 0;
  IoStatus status = ReadSome(buffer, size, &got);
  if (!status.ok()) return status;
  if (got != size) return ErrorStatus(dos_error::kReadPastEnd, "read", name_);
  return OkStatus();
}

IoStatus File::ReadSome(void* buffer, std::size_t size, std::size_t* got) {
  *got = 0;
  if (handle_ == kNoSystemFile) {
    return ErrorStatus(dos_error::kFileNotOpen, "read", name_);
  }
  if (size == 0) return OkStatus();
  IoStatus status = WriteGathered();
  if (!status.ok()) return status;
  status = ReadSystemFile(handle_, name_, position_, buffer, size, got);
  position_ += *got;
  return status;
}

IoStatus File::WriteGathered() {
  if (gathered_ == 0) return OkStatus();
  const std::size_t size = std::exchange(gathered_, 0);
  std::uint64_t end = 0;
  // What the system did not take is dropped with the failure: the file is
  // abandoned, and a retry at Close() would report the failure twice.
  IoStatus status = WriteSystemFile(handle_, name_, at_end_, gathered_at_,
                                    buffer_.get(), size, &end);
  if (status.ok() && at_end_) position_ = end;
  return status;
}

IoStatus File::Write(const void* data, std::size_t size) {
  if (handle_ == kNoSystemFile) {
    return ErrorStatus(dos_error::kFileNotOpen, "write", name_);
  }
  if (size == 0) return OkStatus();
  // The gathered bytes and these must be one run of the file.
  if (gathered_ > 0 && gathered_at_ + gathered_ != position_) {
    IoStatus status = WriteGathered();
    if (!status.ok()) return status;
  }
  if (gathered_ + size > kGatherSize) {
    IoStatus status = WriteGathered();
    if (!status.ok()) return status;
  }
  if (size >= kGatherSize) {
    std::uint64_t end = 0;
    IoStatus status =
        WriteSystemFile(handle_, name_, at_end_, position_, data, size, &end);
    if (status.ok()) position_ = at_end_ ? end : position_ + size;
    return status;
  }
  if (!buffer_) buffer_.reset(new char[kGatherSize]);
  if (gathered_ == 0) gathered_at_ = position_;
  std::copy_n(static_cast<const char*>(data), size, buffer_.get() + gathered_);
  gathered_ += size;
  position_ += size;
  return OkStatus();
}

IoStatus File::Seek(std::uint64_t offset) {
  if (handle_ == kNoSystemFile) {
    return ErrorStatus(dos_error::kFileNotOpen, "seek", name_);
  }
  if (offset >
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return ErrorStatus(dos_error::kInvalidNumber, "seek", name_);
  }
  IoStatus status = WriteGathered();
  if (status.ok()) position_ = offset;
  return status;
}

IoStatus File::Size(std::uint64_t* size) {
  *size = 0;
  if (handle_ == kNoSystemFile) {
    return ErrorStatus(dos_error::kFileNotOpen, "seek", name_);
  }
  IoStatus status = Flush();
  if (!status.ok()) return status;
  return SizeOfSystemFile(handle_, name_, size);
}

IoStatus File::Flush() {
  if (handle_ == kNoSystemFile) {
    return ErrorStatus(dos_error::kFileNotOpen, "write", name_);
  }
  return WriteGathered();
}

void File::TakeRightsOf(const std::string& name) {
  // CopyRights does nothing where `name` is not there.
  if (handle_ != kNoSystemFile) CopyRights(name, handle_);
}

void File::ReserveRoom(std::uint64_t bytes) {
  if (handle_ != kNoSystemFile) ReserveSystemRoom(handle_, bytes);
}

IoStatus File::StartSync() {
  IoStatus status = Flush();
  if (status.ok()) status = StartSyncSystemFile(handle_, name_);
  return status;
}

IoStatus File::Sync() {
  IoStatus status = Flush();
  if (!status.ok()) return status;
  return SyncSystemFile(handle_, name_);
}

IoStatus File::Close() {
  if (handle_ == kNoSystemFile) {
    return ErrorStatus(dos_error::kFileNotOpen, "close", name_);
  }
  IoStatus status = WriteGathered();
  const SystemFile handle = std::exchange(handle_, kNoSystemFile);
  IoStatus closed = CloseSystemFile(handle, name_);
  buffer_.reset();
  return status.ok() ? closed : status;
}

IoStatus DeleteFile(const std::string& name) {
  const FoundName found = LookUp(name);
  const std::string& resolved = found.name;
  // remove() would take an empty directory too; DOS refuses.
  if (found.folder()) {
    return ErrorStatus(dos_error::kAccessDenied, "delete", resolved);
  }
  return ObservedChange(MakeChange(FileChange::Kind::kDelete, resolved), [&] {
    errno = 0;
    if (std::remove(resolved.c_str()) != 0) {
      return StatusFromErrno(errno == 0 ? ENOENT : errno, "delete", resolved);
    }
    return OkStatus();
  });
}

IoStatus RenameFile(const std::string& from, const std::string& to) {
  return ReplaceByRename(ResolveFileName(from), ResolveFileName(to));
}

ReplacementFile::~ReplacementFile() { Abandon(); }

IoStatus ReplacementFile::Create(const std::string& target,
                                 const std::string& temp_name) {
  Abandon();
  target_ = ResolveFileName(target);
  const FoundName temp =
      LookUp(temp_name.empty() ? target_ + ".$$$" : temp_name);
  temp_name_ = temp.name;
  // Building the new file under the target's own name would truncate the
  // old file, and abandoning it would delete it. A temporary name that is
  // not there yet is no other name of the target.
  if (temp.exists() ? SameFile(temp_name_, target_)
                    : SameSpelling(temp_name_, target_)) {
    return ErrorStatus(dos_error::kAccessDenied, "create", temp_name_);
  }
  IoStatus status = file_.Open(temp_name_, OpenMode::kCreate);
  if (!status.ok()) return status;
  temp_name_ = file_.name();
  written_ = KeyedChecksum{};
  owned_ = true;
  Register(this);
  // The game, run as its own user, must go on writing the file.
  file_.TakeRightsOf(target_);
  return OkStatus();
}

IoStatus ReplacementFile::Write(const void* data, std::size_t size) {
  if (!file_.is_open()) {
    return ErrorStatus(dos_error::kFileNotOpen, "write", temp_name_);
  }
  // The checksum takes the bytes before they are written, so it describes the file only as long as
  // the writes succeed.
  if (summed_) written_.Update(data, size);
  return file_.Write(data, size);
}

// Leaves a finished, closed temporary file and does not touch the target. Commit calls this itself
// and fails when the file is already closed, so after a successful Prepare the caller has to do
// the rename and then call Keep.
IoStatus ReplacementFile::Prepare(Durability durability) {
  if (!file_.is_open()) {
    return ErrorStatus(dos_error::kFileNotOpen, "write", temp_name_);
  }
  IoStatus status =
      durability == Durability::kDisk ? file_.Sync() : file_.Flush();
  if (status.ok()) status = file_.Close();
  if (!status.ok()) Abandon();
  return status;
}

// The file stays open, because FinishPrepare still has to sync and close it. No Write should come
// between the two steps if the early start is to cover all the data.
IoStatus ReplacementFile::StartPrepare() {
  if (!file_.is_open()) {
    return ErrorStatus(dos_error::kFileNotOpen, "write", temp_name_);
  }
  IoStatus status = file_.StartSync();
  if (!status.ok()) Abandon();
  return status;
}

IoStatus ReplacementFile::FinishPrepare() { return Prepare(Durability::kDisk); }

IoStatus ReplacementFile::Commit(Durability durability) {
  // The order matters for a power cut: the data goes to the disk before the rename, or the target
  // name could lead to incomplete content. The folder is synced last, to make the rename itself
  // durable.
  IoStatus status = Prepare(durability);
  if (status.ok()) status = RenameFile(temp_name_, target_);
  if (status.ok() && durability == Durability::kDisk) {
    status = SyncDirectory(fs::path(target_).parent_path().string());
  }
  if (!status.ok()) {
    // If just the folder sync failed, the rename has been done: the target already holds the new
    // content, and no temporary file is left to delete.
    Abandon();
    return status;
  }
  owned_ = false;
  Unregister(this);
  return OkStatus();
}

// Leaves the temporary file where it is and takes it off the list, so that neither the destructor
// nor the exit handler deletes it.
void ReplacementFile::Keep() {
  if (!owned_) return;
  owned_ = false;
  Unregister(this);
}

void ReplacementFile::Abandon() {
  if (!owned_) return;
  // Cleared first, so a second call, such as the destructor's after a failed Commit, does nothing.
  // The file is closed before it is deleted because Windows may refuse to delete an open one.
  owned_ = false;
  Unregister(this);
  if (file_.is_open()) IgnoreError(file_.Close());
  IgnoreError(DeleteFile(temp_name_));
}

IoStatus ReadWholeFile(const std::string& name, FileBytes* bytes) {
  bytes->clear();
  File file;
  IoStatus status = file.Open(name, OpenMode::kRead);
  if (!status.ok()) return status;
  // Sized for the whole file once; reading goes on to the end whatever the
  // size said.
  std::uint64_t size = 0;
  status = file.Size(&size);
  if (!status.ok()) return status;
  std::size_t used = 0;
  bytes->resize(static_cast<std::size_t>(size) + 1);
  for (;;) {
    std::size_t got = 0;
    status = file.ReadSome(bytes->data() + used, bytes->size() - used, &got);
    if (!status.ok()) return status;
    used += got;
    if (used < bytes->size()) break;
    bytes->resize(bytes->size() * 2);
  }
  bytes->resize(used);
  return file.Close();
}

IoStatus StateOfFile(const std::string& name, FileState* state,
                     ChecksumKind kind) {
  *state = FileState::Missing();
  const FoundName found = LookUp(name);
  const std::string& resolved = found.name;
  if (!found.exists()) return OkStatus();
  File file;
  IoStatus status = file.Open(resolved, OpenMode::kRead);
  if (!status.ok()) return status;
  StateChecksum sum(kind);
  constexpr std::size_t kBlock = 64 * 1024;
  const std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[kBlock]);
  for (;;) {
    std::size_t got = 0;
    status = file.ReadSome(block.get(), kBlock, &got);
    if (!status.ok()) return status;
    if (got == 0) break;
    sum.Update(block.get(), got);
  }
  *state = FileState::Of(sum);
  return file.Close();
}

// Here a missing file is a failure, unlike in StateOfFile. The stamp means something only when the
// status is OK.
IoStatus StampOfFile(const std::string& name, FileStamp* stamp) {
  *stamp = FileStamp{};
  const std::string resolved = ResolveFileName(name);
  IoStatus status = WriteTimeOf(resolved, &stamp->written);
  if (!status.ok()) return status;
  std::error_code ec;
  stamp->size = fs::file_size(resolved, ec);
  if (ec) return ErrorStatus(DosErrorFromErrorCode(ec), "open", resolved);
  return OkStatus();
}

IoStatus FileSizeOf(const std::string& name, std::uint64_t* size) {
  *size = 0;
  // A name spelled as on disk needs no look of its own: only one that is
  // not there as spelled is searched for in another case.
  std::string resolved = name;
  std::error_code ec;
  auto bytes = fs::file_size(name, ec);
  if (ec == std::errc::no_such_file_or_directory) {
    resolved = ResolveFileName(name);
    if (resolved != name) bytes = fs::file_size(resolved, ec);
  }
  if (ec) {
    return ErrorStatus(ec == std::errc::no_such_file_or_directory
                           ? MissingNumber(resolved)
                           : DosErrorFromErrorCode(ec),
                       "open", resolved);
  }
  *size = bytes;
  return OkStatus();
}

IoStatus ResizeFile(const std::string& name, std::uint64_t size) {
  const std::string resolved = ResolveFileName(name);
  SystemFile file = kNoSystemFile;
  IoStatus status =
      OpenSystemFile(resolved, OpenMode::kReadWrite, false, &file);
  if (!status.ok()) {
    status.operation = "write";
    return status;
  }
  status = ResizeSystemFile(file, resolved, size);
  IoStatus closed = CloseSystemFile(file, resolved);
  return status.ok() ? closed : status;
}

bool IsDirectory(const std::string& name) { return LookUp(name).folder(); }

IoStatus MakeDirectory(const std::string& name) {
  const FoundName found = LookUp(name);
  const std::string& resolved = found.name;
  std::error_code ec;
  if (found.folder()) return OkStatus();
  return ObservedChange(MakeChange(FileChange::Kind::kMakeDir, resolved), [&] {
    fs::create_directory(resolved, ec);
    if (ec) {
      return ErrorStatus(ec == std::errc::no_such_file_or_directory
                             ? dos_error::kPathNotFound
                             : DosErrorFromErrorCode(ec),
                         "create", resolved);
    }
    return OkStatus();
  });
}

namespace {

// Removes the folder `dir` bottom up, entry by entry, so that each change
// is one that the seam can report.
IoStatus RemoveTree(const fs::path& dir) {
  std::error_code ec;
  // The names are gathered before anything is deleted, because deleting while the iterator walks
  // may or may not change what it returns.
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    entries.push_back(it->path());
  }
  if (ec) return ErrorStatus(DosErrorFromErrorCode(ec), "delete", dir.string());
  for (const fs::path& entry : entries) {
    // The type is that of the entry itself, so a link to a folder is not walked into and the
    // contents of its target stay.
    const auto status = fs::symlink_status(entry, ec);
    IoStatus removed = fs::is_directory(status) ? RemoveTree(entry)
                                                : DeleteFile(entry.string());
    // The first failure ends the removal, and what was deleted before it stays deleted.
    if (!removed.ok()) return removed;
  }
  return ObservedChange(
      MakeChange(FileChange::Kind::kRemoveDir, dir.string()), [&] {
        fs::remove(dir, ec);
        if (ec) {
          return ErrorStatus(DosErrorFromErrorCode(ec), "delete", dir.string());
        }
        return OkStatus();
      });
}

}  // namespace

IoStatus RemoveDirectoryTree(const std::string& name) {
  const FoundName found = LookUp(name);
  const std::string& resolved = found.name;
  const fs::file_status status = found.entry;
  if (!fs::exists(status)) return OkStatus();
  if (!fs::is_directory(status)) return DeleteFile(resolved);
  return RemoveTree(resolved);
}

namespace {

IoStatus SymbolicLinkStatus(const char* operation, const std::string& name) {
  IoStatus link = ErrorStatus(dos_error::kAccessDenied, operation, name);
  link.detail = kSymbolicLinkText;
  return link;
}

}  // namespace

IoStatus RefuseSymbolicLink(const std::string& name, const char* operation) {
  const FoundName found = LookUp(name);
  if (!found.link()) return OkStatus();
  return SymbolicLinkStatus(operation, found.name);
}

IoStatus CheckRemovable(const std::string& name) {
  const FoundName found = LookUp(name);
  const std::string& resolved = found.name;
  std::error_code ec;
  const fs::file_status status = found.entry;
  if (!fs::exists(status)) return OkStatus();
  // The commit's folders are made, filled and emptied by name: a link in
  // their place would lead each of those steps elsewhere.
  if (found.link()) return SymbolicLinkStatus("remove", resolved);
  const bool folder = fs::is_directory(status);
  IoStatus deletable = CheckDeletable(resolved, folder);
  if (!deletable.ok() || !folder) return deletable;
  for (fs::directory_iterator it(resolved, ec), end; !ec && it != end;
       it.increment(ec)) {
    IoStatus inner = CheckRemovable(it->path().string());
    if (!inner.ok()) return inner;
  }
  if (ec) return ErrorStatus(DosErrorFromErrorCode(ec), "delete", resolved);
  return OkStatus();
}

IoStatus SystemTemporaryFolder(std::filesystem::path* temp) {
  std::error_code ec;
  *temp = fs::temp_directory_path(ec);
  if (ec) {
    return ErrorStatus(DosErrorFromErrorCode(ec), "find",
                       "the temporary folder");
  }
  return OkStatus();
}

IoStatus FreeSpaceOf(const std::string& dir, std::uint64_t* bytes) {
  *bytes = 0;
  std::error_code ec;
  const fs::space_info info = fs::space(dir.empty() ? "." : dir, ec);
  if (ec) {
    return ErrorStatus(DosErrorFromErrorCode(ec), "measure the free space of",
                       dir.empty() ? "the game's folder" : dir);
  }
  *bytes = info.available;
  return OkStatus();
}

IoStatus LinkOrCopyFile(const std::string& from, const std::string& to,
                        HeldFile* held) {
  const std::string source = ResolveFileName(from);
  if (HardLinkFile(source, to).ok()) return OkStatus();
  // No links here (a FAT drive, some network shares): a copy on the disk.
  if (held != nullptr) {
    File out;
    IoStatus status = out.Open(to, OpenMode::kCreate);
    if (status.ok()) out.TakeRightsOf(source);
    std::uint64_t size = 0;
    if (status.ok()) status = held->Size(&size);
    constexpr std::uint64_t kBlock = 64 * 1024;
    std::string block;
    for (std::uint64_t at = 0; status.ok() && at < size; at += kBlock) {
      status = held->ReadAt(
          at, static_cast<std::size_t>(std::min(kBlock, size - at)), &block);
      if (status.ok()) status = out.Write(block.data(), block.size());
    }
    if (status.ok()) status = out.Sync();
    if (status.ok()) status = out.Close();
    return status;
  }
  return CopyFile(source, to);
}

IoStatus CopyFile(const std::string& from, const std::string& to) {
  const std::string source = ResolveFileName(from);
  File in;
  IoStatus status = in.Open(source, OpenMode::kRead);
  if (!status.ok()) return status;
  File out;
  status = out.Open(to, OpenMode::kCreate);
  if (!status.ok()) return status;
  out.TakeRightsOf(source);
  std::vector<std::uint8_t> block(64 * 1024);
  for (;;) {
    std::size_t got = 0;
    status = in.ReadSome(block.data(), block.size(), &got);
    if (!status.ok()) return status;
    if (got == 0) break;
    status = out.Write(block.data(), got);
    if (!status.ok()) return status;
  }
  status = in.Close();
  if (status.ok()) status = out.Sync();
  if (status.ok()) status = out.Close();
  return status;
}
