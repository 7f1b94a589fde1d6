// A seam of the file layer for tests: every change that vexored makes to the
// file system, reported to one observer as it is made. The power-cut tests
// record a run's changes through it and rebuild the states that a power cut
// after each change may leave; other tests refuse one change to see how a
// run copes. Without an observer the file layer reports nothing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"

// One change to the file system. Paths are as the program names them,
// relative to the current directory unless it names them absolutely.
struct FileChange {
  enum class Kind {
    kCreate,     // `path` made anew and empty (an existing file cut to 0)
    kWrite,      // `data` written at byte `offset` of `path`
    kResize,     // `path` cut or extended to `offset` bytes
    kSync,       // the data of `path` put on the disk
    kRename,     // `path` renamed to `to`, replacing a file of that name
    kLink,       // `to` made a further name of the file `path`
    kDelete,     // the file `path` deleted
    kMakeDir,    // the folder `path` made
    kRemoveDir,  // the empty folder `path` removed
    kSyncDir,    // the entries of the folder `path` put on the disk
    kChild,      // the program `path` ran to its end as a child process
  };
  Kind kind = Kind::kCreate;
  std::string path;
  std::string to;
  std::uint64_t offset = 0;
  std::string data;
  // kRename: the rename is on the disk when it returns (Windows renames
  // written through).
  bool write_through = false;
};

class FileChangeObserver {
 public:
  virtual ~FileChangeObserver() = default;
  // Before the change is made. A failure returned here is the change's
  // outcome, and the change is not made.
  virtual IoStatus Before(const FileChange&) { return OkStatus(); }
  // After the change has been made.
  virtual void After(const FileChange& change) = 0;
};

// Sets the observer of every later change; nullptr for none.
void SetFileChangeObserver(FileChangeObserver* observer);
