// A game file held open by the commit from its last check to its last
// rename, so that no other program opens it unseen in between: the game,
// started while the night commits, would write its moves to the old file
// that the commit moves aside. On Linux the hold is a write lease, which the
// system grants only while no other open of the file exists and which
// another program's open breaks (that program then waits until the lease
// is given up, and this one sees the break before its next step); on
// Windows it is the file kept open with only its deletion shared, so that
// another program's open fails with a sharing violation. Where the system
// cannot hold a file (on Linux a file of another user, a network drive, a
// file system without leases) the processes of this machine that hold it
// are looked for instead.
//
// A HeldFile is also the one way the commit reads and writes a log it
// appends to, held or not: every write, cut and flush goes to the system
// through it, and is reported through the seam of file_changes.h when the
// system call returns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/checksum.h"
#include "platform/files.h"

class HeldFile {
 public:
  HeldFile() = default;
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // Opens the existing file `name` (matched without regard to case) for
  // reading and writing, without holding it. A symbolic link is not
  // followed: error 5.
  IoStatus Open(const std::string& name);
  enum Access { kReadWrite, kReadOnly };
  // Opens the existing file `name` as Open() does (or only for reading) and
  // holds it. Fails with error 32, "in use by another program", naming the
  // file, when another program holds it open. Where the system cannot hold
  // it, the file is open but not held (or, one this user may not read, not
  // open), the programs of this machine that hold it are looked for
  // (LookForHolders: error 32 when one does), and `*cannot_hold` says in
  // words what stays unseen and why; else it is left empty.
  IoStatus Hold(const std::string& name, std::string* cannot_hold,
                Access access = kReadWrite);

  bool is_open() const;
  // True while the hold is in force: a lease, or the file open with only
  // its deletion shared.
  bool held() const { return held_; }
  // The name under which the file is now: the commit renames a held file,
  // and tells it so (FollowRename), so that the commit finds the file it
  // holds under each name. Empty once it has none the commit knows.
  const std::string& name() const { return name_; }
  void FollowRename(const std::string& to) { name_ = to; }

  // False once another program has opened the file since Hold(): on Linux
  // its open broke the lease (it waits until Close()), or, where no lease
  // was had, a program of this machine is seen to hold it now; on Windows,
  // after LetGoForRename(), it holds or wrote the old file. True for a file
  // opened without a hold.
  bool Intact();

  IoStatus Size(std::uint64_t* size);
  // Reads `size` bytes from `offset` into `out`; fewer is error 100.
  IoStatus ReadAt(std::uint64_t offset, std::size_t size, std::string* out);
  IoStatus WriteAt(std::uint64_t offset, const std::string& data);
  // Cuts or extends the file to `size` bytes.
  IoStatus Resize(std::uint64_t size);
  // Puts what was written on the disk.
  IoStatus Sync();
  // The file's length and checksum of `kind`, read whole through the open
  // file.
  IoStatus State(FileState* state, ChecksumKind kind = ChecksumKind::kKeyed);

  // Lets go of the hold right before a rename puts a new file in this one's
  // place, where a held file cannot be replaced (Windows), noting what the
  // file is: Intact() then asks the old file, through `other_name`, one of
  // its other names (the commit's kept copy), whether another program took
  // hold of it or wrote it in the instant before the rename. Nothing where
  // the hold stands in no rename's way (Linux: the lease stays until
  // Close()).
  void LetGoForRename(const std::string& other_name);

  // Gives up the hold and closes the file. A program that waits for the
  // file then opens it.
  void Close();

 private:
  IoStatus OpenFile(const std::string& name, bool hold, Access access,
                    std::string* cannot_hold);
  // Where no lease can be had (`why`): the programs that this user may look
  // at are looked through (see LookForHolders); `*cannot_hold` is `why` with
  // what stays unseen, or empty when nothing does (unless `unseen_anyway`).
  IoStatus LookWithoutLease(const char* why, bool unseen_anyway,
                            std::string* cannot_hold);
  // The system's own write, cut and flush, made through the file layer's
  // calls on an open file (files_os.h), which report each to the seam of
  // file_changes.h as the system call returned.
  IoStatus SystemWrite(std::uint64_t offset, const std::string& data);
  IoStatus SystemResize(std::uint64_t size);
  IoStatus SystemSync();

  std::intptr_t handle_ = -1;  // the descriptor or HANDLE; -1 when closed
  std::string name_;
  bool held_ = false;
  bool leased_ = false;  // Linux: a write lease is in force
  bool looked_ = false;  // no lease: its holders were looked for instead
  bool let_go_ = false;  // Windows: closed for a rename
  std::string other_name_;
  // Windows: which file it was, and its length and write time, when it was
  // let go.
  std::uint64_t id_at_let_go_ = 0;
  std::uint64_t size_at_let_go_ = 0;
  std::uint64_t written_at_let_go_ = 0;
};

// While one lives, the signal by which another program's open breaks a
// lease (Linux: SIGIO, whose default would end the run) stays ignored, as
// it is while any lease is in force; so a series of holds taken and given
// up one after another (the start's check of each game file) sets the
// signal once, not once for each. Nothing where there are no leases.
class LeaseSignalQuiet {
 public:
  LeaseSignalQuiet();
  ~LeaseSignalQuiet();
  LeaseSignalQuiet(const LeaseSignalQuiet&) = delete;
  LeaseSignalQuiet& operator=(const LeaseSignalQuiet&) = delete;
};

// The files a commit holds (owned elsewhere).
using HeldFiles = std::vector<HeldFile*>;

// The open file of `holds` that is now named `name` (matched without regard
// to case), or null; none when `holds` is null.
HeldFile* FindHeld(const HeldFiles* holds, const std::string& name);

// The state of `name`: read through its file in `holds` when one is named so
// (a held file must not be opened anew: on Linux that would break its own
// lease), else from the disk; its checksum of `kind`.
IoStatus StateThroughHolds(const HeldFiles* holds, const std::string& name,
                           FileState* state,
                           ChecksumKind kind = ChecksumKind::kKeyed);

// True where a hold follows its file through a rename and sees the opens of
// it under its new name (a Linux lease): a new file held before its rename
// tells whether another program opened it in place before the commit ends.
bool HoldOutlastsRename();
