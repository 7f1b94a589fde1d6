// Files as the game's DOS programs know them: names matched without regard
// to case, byte-exact binary access, DOS error numbers for every failure, and
// the whole-file replacement that every rewrite of a game file goes through.
// This header and files_posix.cpp / files_windows.cpp are the only places
// that know the operating system's file interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/bytes.h"
#include "platform/checksum.h"

// The DOS error numbers that a sysop's batch file knows. Every failed file
// operation is reported with one of them, and the run's exit status is that
// number.
namespace dos_error {
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kNotEnoughMemory = 8;
constexpr int kBadFormat = 11;  // a program that cannot be started
constexpr int kInvalidAccess = 12;  // run by root in a folder others may write
constexpr int kNotSameDevice = 17;
constexpr int kNoMoreFiles = 18;       // also: nothing to undo
constexpr int kDataError = 23;  // a file is not what its commit record says
constexpr int kGeneralFailure = 31;    // a program that did not end by itself
constexpr int kSharingViolation = 32;  // in use by another program
constexpr int kLockViolation = 33;     // another run holds the game
// The night was kept, but what another program wrote to a game file during
// its commit went to the old file, kept in the undo set.
constexpr int kWritesInUndoSet = 34;
constexpr int kReadPastEnd = 100;
constexpr int kWriteFailed = 101;  // also: disk full
constexpr int kFileNotOpen = 103;
constexpr int kInvalidNumber = 106;
}  // namespace dos_error

// The outcome of one file operation. `number` is the DOS error number, 0 for
// success; `operation` ("open", "read", "write", "close", "delete",
// "rename", ...) and `file` say what failed; `detail`, when not empty, says
// why in words ("read-only or in use by another program").
struct [[nodiscard]] IoStatus {
  int number = 0;
  const char* operation = "";
  std::string file;
  std::string detail;
  bool ok() const { return number == 0; }
};

inline IoStatus OkStatus() { return IoStatus{}; }

// For the few failures that are deliberately discarded.
inline void IgnoreError(const IoStatus&) {}
IoStatus ErrorStatus(int number, const char* operation, std::string file);
// Error 32 for `file`, which another program holds open: "cannot
// `operation` FILE (in use by another program)".
IoStatus InUseStatus(const char* operation, std::string file);

// The short English text of a DOS error number, for the console line.
const char* DosErrorText(int number);

// A failure in words, e.g. "cannot open HVSTWSEC.D8A: DOS error 2, file not
// found"; with its detail, "cannot replace HVSTW.CFG (in use by another
// program): DOS error 32, sharing violation".
std::string FailureText(const IoStatus& status);

// Maps an errno value to the nearest DOS error number.
int DosErrorFromErrno(int err);

// Maps an error of the standard library (<filesystem>) to a DOS error
// number, whichever category it comes in.
int DosErrorFromErrorCode(const std::error_code& ec);

// True when two names are the same but for the case of their letters, as
// DOS compares file names.
bool SameIgnoringCase(const std::string& a, const std::string& b);

// Returns the name under which `name` exists when its last component is
// matched without regard to case ("hvstwsec.d8a" for "HVSTWSEC.D8A"), or
// `name` as spelled when no such file exists, so that a new file takes the
// name as spelled. Directory parts are used as they stand. Among several
// case variants an exact match wins, else the first in byte order.
std::string ResolveFileName(const std::string& name);

// Every entry of the folder of `name` whose last component matches that of
// `name` without regard to case, with the folder part in front as spelled,
// in byte order: more than one only where names differ by case alone.
std::vector<std::string> CaseVariantsOf(const std::string& name);

// True where paths may begin with a drive (C:\GAME\LOGS\).
bool SystemHasDrives();

// The separator this system puts between the folders of a path.
char PathSeparator();

// True when `path` ends with a separator of this system's paths.
bool EndsWithPathSeparator(const std::string& path);

// A folder path written the DOS way, as this system names it. Where paths
// use '/', each '\' is a separator too and becomes '/', and each folder of
// the path is matched without regard to case, as file names are: the
// spelling on disk where one matches, the rest as spelled. Elsewhere the
// path as it stands.
std::string ResolveFolderPath(const std::string& path);

// True when `name` (matched without regard to case) is an existing regular
// file or directory entry.
bool FileNameExists(const std::string& name);

enum class OpenMode {
  kRead,       // existing file, reading only
  kReadWrite,  // existing file, reading and writing
  kCreate,     // new or truncated file, writing (and reading)
  kAppend,     // existing or new file, writing at its end
};

// One open file of bytes. Every operation returns a status naming the file;
// a read that finds fewer bytes than asked for is error 100.
class File {
 public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  // Opens `name`, matched without regard to case. A created file takes the
  // name of an existing case variant, else the name as spelled.
  IoStatus Open(const std::string& name, OpenMode mode);
  bool is_open() const { return handle_ != -1; }
  const std::string& name() const { return name_; }

  // Reads exactly `size` bytes; fewer is error 100.
  IoStatus Read(void* buffer, std::size_t size);
  // Reads up to `size` bytes; `*got` tells how many. The end of the file is
  // no error.
  IoStatus ReadSome(void* buffer, std::size_t size, std::size_t* got);
  IoStatus Write(const void* data, std::size_t size);
  // Places the file position at `offset` bytes from the start; any 64-bit
  // offset that the system can hold is allowed.
  IoStatus Seek(std::uint64_t offset);
  IoStatus Size(std::uint64_t* size);
  // Hands the file's gathered writes to the system: they survive a stop or
  // a kill of the process. Seek, Size, a read, StartSync, Sync and Close
  // do so first.
  IoStatus Flush();
  // Flushes the file's buffers and puts its content on the disk.
  IoStatus Sync();
  // Gives the open file the rights of the file `name` where it can: its
  // mode (who may read and write it) and, where this program may give files
  // away (root), its owner and group. Nothing where `name` is not there.
  void TakeRightsOf(const std::string& name);
  // Sets aside `bytes` of room on the disk for the file's later writes,
  // without changing its length, where the system can: lines written
  // there later fit when the disk is full. Nothing where it cannot.
  void ReserveRoom(std::uint64_t bytes);
  // Hands the file's buffers to the system and asks it to start writing
  // them to the disk, without waiting: a later Sync() then waits for less,
  // and the writes of several files go on together. Where the system has no
  // such call, the writing starts when it will.
  IoStatus StartSync();
  IoStatus Close();

 private:
  // Hands the gathered writes to the system, in one call where it takes
  // them whole.
  IoStatus WriteGathered();

  std::intptr_t handle_ = -1;  // the descriptor or HANDLE; -1 when closed
  bool at_end_ = false;        // opened to append: each write goes at the end
  std::string name_;
  std::uint64_t position_ = 0;  // where the next read or write goes
  // Writes gathered in large blocks until the system is given them: the
  // night writes its backups record by record where they differ. They go
  // to the file from byte `gathered_at_` on.
  std::unique_ptr<char[]> buffer_;
  std::size_t gathered_ = 0;
  std::uint64_t gathered_at_ = 0;
};

// Deletes `name` (matched without regard to case).
IoStatus DeleteFile(const std::string& name);

// Renames `from` to `to` (each matched without regard to case), replacing
// the file `to` in one step when it exists; a folder is renamed too when
// `to` is not there. Where renames can be written through to the disk
// (Windows), this one is: it is on the disk, with every change of names
// before it, when the call returns. Where folders are flushed instead
// (POSIX), SyncDirectory puts it there.
IoStatus RenameFile(const std::string& from, const std::string& to);

// Reads the whole of `name` (matched without regard to case) into `bytes`.
IoStatus ReadWholeFile(const std::string& name, FileBytes* bytes);

// The state of `name` (matched without regard to case): missing, or its
// length and checksum of `kind`, read whole.
IoStatus StateOfFile(const std::string& name, FileState* state,
                     ChecksumKind kind = ChecksumKind::kKeyed);

// When a file was last written and how long it is: a file whose stamp is
// the same as before has not been written since (as far as the file
// system's clock can tell).
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t written = 0;  // in the file system's own units
  bool operator==(const FileStamp& o) const {
    return size == o.size && written == o.written;
  }
  bool operator!=(const FileStamp& o) const { return !(*this == o); }
};
IoStatus StampOfFile(const std::string& name, FileStamp* stamp);

// The length of the file `name` (matched without regard to case).
IoStatus FileSizeOf(const std::string& name, std::uint64_t* size);

// Cuts or extends `name` to `size` bytes.
IoStatus ResizeFile(const std::string& name, std::uint64_t size);

// True when `name` (matched without regard to case) is a directory.
bool IsDirectory(const std::string& name);

// Why VEXORED refuses a symbolic link where a file of the game goes: the
// detail of that failure.
constexpr const char* kSymbolicLinkText =
    "a symbolic link; VEXORED works only on the files themselves, in the "
    "game's folders";

// Fails with error 5, `operation` and kSymbolicLinkText, when the entry
// `name` (matched without regard to case) is a symbolic link: what VEXORED
// would write through it lies wherever the link points.
IoStatus RefuseSymbolicLink(const std::string& name, const char* operation);

// Creates the directory `name`; an existing directory is no failure.
IoStatus MakeDirectory(const std::string& name);

// Removes `name`, a directory, with everything in it; a missing one is no
// failure.
IoStatus RemoveDirectoryTree(const std::string& name);

// Whether RemoveDirectoryTree(`name`) can remove the folder and everything
// in it, and a rename can move it: fails naming the first entry that this
// user cannot delete. A missing folder is no failure.
IoStatus CheckRemovable(const std::string& name);

// The free bytes of the file system that holds the folder `dir` ("" for
// the current one), for this user.
IoStatus FreeSpaceOf(const std::string& dir, std::uint64_t* bytes);

// True when the file system of the folder `dir` ("" for the current one) is
// known to give a file further names (hard links), so that the undo set
// keeps the game's files without copying them; false where it is not known
// to (a FAT drive, a network share), where the room for copies is needed.
bool KeepsHardLinks(const std::string& dir);

// The room that File::ReserveRoom(`bytes`) takes from the disk's free room
// for the file `name` made anew, beyond what the file holds now: nothing
// where the system sets no room aside.
std::uint64_t RoomToReserve(const std::string& name, std::uint64_t bytes);

class HeldFile;

// Gives the file `from` the further name `to` (a hard link) where the file
// system allows it, else copies it to `to` and puts the copy on the disk:
// read through `source`, when given, the file `from` held open (which must
// not be opened anew). `to` must not exist.
IoStatus LinkOrCopyFile(const std::string& from, const std::string& to,
                        HeldFile* source = nullptr);

// Copies the file `from` (matched without regard to case) to the new file
// `to`, with the rights of `from` where it can, and puts the copy on the
// disk.
IoStatus CopyFile(const std::string& from, const std::string& to);

// How far a replacement is protected.
enum class Durability {
  // The new file and then its rename are on the disk before Commit()
  // returns: a kill, a stop or a power loss at any moment leaves the old
  // file or the new one.
  kDisk,
  // The new file is handed whole to the system before the rename, and the
  // system writes both out in its own time: a kill or a stop at any moment
  // leaves the old file or the new one, whole, but a power loss shortly
  // after may leave either damaged. For the work files only, which the
  // game never reads and each night makes anew.
  kSystem,
};

// A new version of a file, built completely under a temporary name in the
// same directory and put in place of the old file in one rename by Commit().
// Until Commit() succeeds the old file is untouched; a failure or a kill at
// any moment leaves the old or the new file, never a truncated one (with
// Durability::kDisk a power loss too). An uncommitted replacement deletes
// its temporary file when destroyed, and also when the process ends through
// std::exit (a failure stop) while the replacement is still being built.
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Creates the temporary file for `target`. `temp_name`, when given, is the
  // temporary file's own name (a work file the system names, such as
  // KELPOR.DAT); otherwise a name is made from the target's. A temporary
  // name that is the target itself is refused with error 5.
  IoStatus Create(const std::string& target, const std::string& temp_name = "");
  IoStatus Write(const void* data, std::size_t size);
  // Flushes the new file (to disk with kDisk, to the system with kSystem),
  // closes it and renames it over the target. On failure the temporary file
  // is deleted and the target stays as it was.
  IoStatus Commit(Durability durability = Durability::kDisk);
  // Flushes and closes the new file as Commit() does, but leaves it under
  // its temporary name: the rename is left to a commit record. Until
  // Keep(), the temporary file is still deleted when the object goes or the
  // process stops.
  IoStatus Prepare(Durability durability = Durability::kDisk);
  // As Prepare(Durability::kDisk) in two halves, so that the writing of
  // several new files to the disk goes on together: StartPrepare() hands the
  // file to the system and starts its writing, FinishPrepare() waits for it
  // and closes the file.
  IoStatus StartPrepare();
  IoStatus FinishPrepare();
  // After Prepare(): the temporary file stays on disk whatever happens to
  // this object or the process, for a commit record to rename.
  void Keep();
  // Closes and deletes the temporary file; the target stays as it was.
  void Abandon();

  const std::string& target() const { return target_; }
  const std::string& temp_name() const { return temp_name_; }
  // True between Create() and the end of Prepare() or FinishPrepare().
  bool is_open() const { return file_.is_open(); }
  // The length and checksum of what has been written, unless the checksum
  // is not asked for (a work file's, which nothing checks).
  FileState written() const { return FileState::Of(written_); }
  void SkipChecksum() { summed_ = false; }

 private:
  File file_;
  KeyedChecksum written_;
  bool summed_ = true;
  std::string target_;
  std::string temp_name_;
  bool owned_ = false;  // the temporary file is on disk and ours to delete
};


// ---- per operating system (files_posix.cpp / files_windows.cpp) ----

// Puts the entries of the directory `dir` ("" for the current one) on the
// disk: the files created, renamed and deleted in it. Where no folder can be
// flushed (Windows), does nothing: renames are written through there.
IoStatus SyncDirectory(const std::string& dir);
// Whether `name` can be replaced the way a commit replaces a game file: a
// regular file that opens for reading and writing and, where open files are
// shared by mode (Windows), that no other program holds open without
// allowing its deletion. A missing file in an existing directory can be
// made. Fails with error 3 for a missing directory, 5 for a directory or a
// read-only file, 32 for a file in use, each with its detail in words.
IoStatus CheckReplaceable(const std::string& name);
// Whether another program holds the file `name` (matched without regard to
// case) open: the game being played, whose later writes would go to the old
// file that a replacement moves aside. Fails with error 32, "in use by
// another program", naming the file. A missing file is no failure. Where
// the system cannot tell, that is no failure either, and `*cannot_tell`
// says why in words; else it is left empty. On Linux a file lease answers;
// where none can be had (a file of another user, a network drive, a file
// system without leases, one this program holds open itself), the
// programs this user may look at are looked through instead (see
// LookForHolders), and the system cannot tell when some may not be looked
// at (those of other users, unless root runs this) or when the file is on
// a network drive. Nothing is changed: the file's holders are asked for
// nothing and kept waiting for no longer than the question takes.
IoStatus CheckNotHeld(const std::string& name, std::string* cannot_tell);
// True where a program that holds a file open stops its rename and its
// deletion (Windows, whatever the program shares); elsewhere a rename puts
// the new file in place while the program keeps the old one.
bool HoldersStopRenames();
// One-time process set-up: a write beyond a file-size limit must fail with
// an error, not end the process.
void PrepareFileSystem();
// True when the entry `name` (a name as it stands) is a symbolic link; on
// Windows also a junction. A missing entry is none.
bool IsSymbolicLink(const std::string& name);
// Whether the folder `folder` ("" for the current one) is safe to work in
// for this process: run by root (POSIX), a folder that another user owns,
// or that its group or every user may write (a sticky bit or not), is
// refused, for whoever may write there could put a link or a file of their
// own where root writes, and so make root change any file of the system.
// Fails with error 12 naming `shown` and why. Not run by root, or on
// Windows, every folder passes; a folder that is not there passes too (the
// night's own checks name it).
IoStatus CheckFolderSafeForRoot(const std::string& folder,
                                const std::string& shown);
// Makes a new folder in the system's temporary folder, named `prefix` and
// characters that no other program can know beforehand, that only this
// user may enter, and sets `*path` to it. A name that is there already is
// never taken: another is tried. The caller removes the folder.
IoStatus MakePrivateTempFolder(const std::string& prefix, std::string* path);
