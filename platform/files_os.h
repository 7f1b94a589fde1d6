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
// and the report after it.
bool ObservingChanges();
IoStatus BeforeChange(const FileChange& change);
void AfterChange(const FileChange& change);
// The two in one, for a change made by `make`: asks, makes it when allowed,
// and reports it when made.
// Forgets the folder listings that the search for case variants keeps:
// after each change of names, and after a child program has run.
void ForgetFolderListings();
template <typename Make>
IoStatus ObservedChange(const FileChange& change, Make make) {
  IoStatus status = ObservingChanges() ? BeforeChange(change) : OkStatus();
  if (status.ok()) status = make();
  if (change.kind != FileChange::Kind::kWrite &&
      change.kind != FileChange::Kind::kSync &&
      change.kind != FileChange::Kind::kSyncDir &&
      change.kind != FileChange::Kind::kResize) {
    // Also after a failure: it may have changed names in part.
    ForgetFolderListings();
  }
  if (status.ok() && ObservingChanges()) AfterChange(change);
  return status;
}
FileChange MakeChange(FileChange::Kind kind, const std::string& path,
                      const std::string& to = "");

// std::fopen(name, mode). On failure returns null with errno set, and
// `*in_use` tells whether the system refused the file because another
// program holds it open (where open files are shared by mode, Windows): the
// C library reports that as it reports a read-only file.
std::FILE* OpenStream(const std::string& name, const char* mode, bool* in_use);
// When the file `name` (a name as it stands) was last written, in the
// finest units the system keeps: the C++ library's own reading of it gives
// whole seconds on Windows, in which the game may well write a file twice.
IoStatus WriteTimeOf(const std::string& name, std::int64_t* written);
// Gives an open stream the mode, and where this program may (root), the
// owner and group of the file `name`; nothing where the system has none of
// them (Windows).
void CopyRights(const std::string& name, std::FILE* stream);
// The system's temporary folder; fails naming it when there is none.
IoStatus SystemTemporaryFolder(std::filesystem::path* temp);
// Puts the written content of an open stream on the disk.
IoStatus SyncStream(std::FILE* stream, const std::string& name);
// Sets aside room for later writes to an open stream, its length kept;
// nothing where the system has no such call.
void ReserveStreamRoom(std::FILE* stream, std::uint64_t bytes);
// Starts putting it there, without waiting; nothing where the system has no
// such call.
IoStatus StartSyncStream(std::FILE* stream, const std::string& name);
// Sets the position of an open stream with a 64-bit offset ('long' is 32
// bits on Windows).
IoStatus SeekStream(std::FILE* stream, std::uint64_t offset,
                    const std::string& name);
// Maps the system's own error code (errno here, GetLastError() on Windows),
// as std::system_category() carries it, to a DOS error number.
int DosErrorFromSystemCode(int code);
// True where the file system itself ignores the case of names, so that no
// directory needs to be searched for a case variant.
bool FileSystemIgnoresCase();
// Renames `from` over `to` in one step, written through to the disk where
// the system can (see RenameFile). Names as they stand.
IoStatus ReplaceByRename(const std::string& from, const std::string& to);
// Whether this user can delete the entry `name` of a folder (its folder
// allows it; on Windows, no read-only mark and no holder that forbids it).
IoStatus CheckDeletable(const std::string& name, bool is_folder);
// Makes `to` a hard link of `from`; fails where the file system has none.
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
