// The per-system hooks of the file layer (files_posix.cpp /
// files_windows.cpp), for the platform layer's own files only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/file_changes.h"
#include "platform/files.h"

// The seam of file_changes.h for the file layer's own operations: whether
// an observer listens, the question before a change (a failure refuses it)
// and the report after it. A change is reported where the system call that
// made it returned, in the one function that makes that call, and as the
// system made it: a call left out is then a change never reported, which
// the power-cut tests see.
bool ObservingChanges();
IoStatus BeforeChange(const FileChange& change);
void AfterChange(const FileChange& change);
// Forgets the folder listings that the search for case variants keeps:
// after a change of names that failed (it may have changed names in part),
// after a child program has run, and when a commit begins, so that the
// commit sees a name another program made in another case meanwhile.
void ForgetFolderListings();
// Writes a change of names that this program made into the listings kept,
// so that they show the folders as the change left them.
void NoteOwnNameChange(const FileChange& change);
// A name as the disk has it: the spelling of the entry that matches it
// without regard to case (the name as spelled where none does), and what
// that entry is, a symbolic link seen as one. An operation looks its name
// up once and decides on what it found, instead of asking the disk again
// for each question about the same name.
struct FoundName {
  std::string name;
  std::filesystem::file_status entry{std::filesystem::file_type::not_found};
  bool exists() const;
  // A symbolic link (or a junction, on Windows).
  bool link() const;
  // A folder, or a symbolic link to one (which is asked once more).
  bool folder() const;
};

// One look at the disk for a name spelled as on disk; a name in another
// case, or one not there, also searches its folder's listing (see
// ForgetFolderListings). What it found is as old as the look: a check
// that must see another program's change looks again.
FoundName LookUp(const std::string& name);

// The two in one, for a change made by `make`, a single system call:
// asks, makes it when allowed, and reports it when made.
template <typename Make>
IoStatus ObservedChange(const FileChange& change, Make make) {
  IoStatus status = ObservingChanges() ? BeforeChange(change) : OkStatus();
  if (status.ok()) status = make();
  if (change.kind != FileChange::Kind::kWrite &&
      change.kind != FileChange::Kind::kSync &&
      change.kind != FileChange::Kind::kSyncDir &&
      change.kind != FileChange::Kind::kResize) {
    // A failure may have changed names in part.
    if (status.ok()) {
      NoteOwnNameChange(change);
    } else {
      ForgetFolderListings();
    }
  }
  if (status.ok() && ObservingChanges()) AfterChange(change);
  return status;
}
FileChange MakeChange(FileChange::Kind kind, const std::string& path,
                      const std::string& to = "");

// A failure of the system as errno says it, for `file`: ENOENT is a missing
// file (2) or a missing folder on its way (3), as DOS tells them apart.
IoStatus StatusFromErrno(int err, const char* operation,
                         const std::string& file);

// ---- the system's own calls on an open file (per operating system) ----
//
// A file open to the system: a descriptor (POSIX) or a HANDLE (Windows),
// kNoSystemFile when none. `name` in each call is the file's name for the
// status and the report. Each call that changes the file asks the seam
// first and reports to it right after the system call returned.

using SystemFile = std::intptr_t;
constexpr SystemFile kNoSystemFile = -1;

// Opens `name` (a name as it stands) as File::Open does, failing as it
// does. With `creates` (a new file, or one cut to nothing) the open is
// the change kCreate.
IoStatus OpenSystemFile(const std::string& name, OpenMode mode, bool creates,
                        SystemFile* file);
// Reads up to `size` bytes from byte `offset`, as many calls as it takes,
// stopping early only at the end of the file; `*got` tells how many.
IoStatus ReadSystemFile(SystemFile file, const std::string& name,
                        std::uint64_t offset, void* buffer, std::size_t size,
                        std::size_t* got);
// Writes all `size` bytes at byte `offset`, or with `at_end` at the end
// of the file as it is at each call, in as many calls as the system takes:
// each reported as kWrite with the offset its bytes went to and the bytes
// it took. `*end`, unless null, is set to the offset after the last byte
// written. A call that takes nothing is a full disk (101).
IoStatus WriteSystemFile(SystemFile file, const std::string& name, bool at_end,
                         std::uint64_t offset, const void* data,
                         std::size_t size, std::uint64_t* end);
// Cuts or extends the file to `size` bytes: kResize.
IoStatus ResizeSystemFile(SystemFile file, const std::string& name,
                          std::uint64_t size);
// Puts the file's written data on the disk: kSync, once the system said it
// did. A file that has no disk to go to (a pipe, a device) is no failure,
// and no flush is reported.
IoStatus SyncSystemFile(SystemFile file, const std::string& name);
// Asks the system to start writing the file's data to the disk, without
// waiting (nothing is on the disk for sure yet: no report); nothing where
// the system has no such call.
IoStatus StartSyncSystemFile(SystemFile file, const std::string& name);
// The length of the open file.
IoStatus SizeOfSystemFile(SystemFile file, const std::string& name,
                          std::uint64_t* size);
// Sets aside room for later writes, the length kept; nothing where the
// system has no such call.
void ReserveSystemRoom(SystemFile file, std::uint64_t bytes);
// Gives the open file the mode and, where this program may (root), the
// owner and group of the file `name`; nothing where the system has none of
// them (Windows).
void CopyRights(const std::string& name, SystemFile file);
// Closes the file; a failure the system reports then is a write failure
// of data it had taken.
IoStatus CloseSystemFile(SystemFile file, const std::string& name);

// When the file `name` (a name as it stands) was last written, in the
// finest units the system keeps: the C++ library's own reading of it gives
// whole seconds on Windows, in which the game may well write a file twice.
IoStatus WriteTimeOf(const std::string& name, std::int64_t* written);
// The system's temporary folder; fails naming it when there is none.
IoStatus SystemTemporaryFolder(std::filesystem::path* temp);
// Maps the system's own error code (errno here, GetLastError() on Windows),
// as std::system_category() carries it, to a DOS error number.
int DosErrorFromSystemCode(int code);
// True where the file system itself ignores the case of names, so that no
// directory needs to be searched for a case variant.
bool FileSystemIgnoresCase();
// True where std::filesystem::symlink_status tells every link that
// IsSymbolicLink finds, so that one look at a name answers both; false
// where the standard library sees no links (Windows, whose junctions lead
// elsewhere too).
bool SymlinkStatusShowsLinks();
// Renames `from` over `to` in one step, written through to the disk where
// the system can (see RenameFile): kRename, with `write_through` as the
// call made it. Names as they stand.
IoStatus ReplaceByRename(const std::string& from, const std::string& to);
// Whether this user can delete the entry `name` of a folder (its folder
// allows it; on Windows, no read-only mark and no holder that forbids it).
IoStatus CheckDeletable(const std::string& name, bool is_folder);
// Makes `to` a hard link of `from` (kLink); fails where the file system has
// none.
IoStatus HardLinkFile(const std::string& from, const std::string& to);
// True when a rename that failed with the DOS error `number` may succeed
// later: on Windows, a file that another program holds open.
bool RenameFailureMayPass(int number);
// Whether a program other than this one holds the file `resolved_name` (a
// name as it stands) open, looked for as fuser does where no lease can tell
// (see CheckNotHeld): on Linux, through the open descriptors and the
// mappings of each program that this user may look at. Fails with error
// 32, "in use by another program", when one does. A missing file is no
// failure. Where some programs cannot be looked at (those of other users,
// unless run by root) or the system shows none (other systems, where
// nothing is looked at), `*cannot_tell` says so in words, and a holder
// among them goes unseen; else it is left empty.
IoStatus LookForHolders(const std::string& resolved_name,
                        std::string* cannot_tell);
