// Other programs beside a test (POSIX): one that holds a file open the way
// a node of the game may hold a game file, one that opens a file later and
// writes to it (the game started while the night commits), and a look at
// whether this process's lease on a file is being broken.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

// How another process holds a file.
enum class HolderKind { kRead, kWrite, kReadWrite, kMapped, kWriteLease };

// Another process (a copy of this one) that holds `name` open as `how`
// says, from its making until the object goes.
class OtherHolder {
 public:
  OtherHolder(const std::string& name, HolderKind how);
  ~OtherHolder();
  OtherHolder(const OtherHolder&) = delete;
  OtherHolder& operator=(const OtherHolder&) = delete;
  bool holding() const { return holding_; }

 private:
  pid_t pid_ = -1;
  int done_ = -1;
  bool holding_ = false;
};

// Another process (a copy of this one), started at once, that opens `name`
// for reading and writing (waiting while this process holds a lease on
// it), writes `data` at `offset` and ends.
class LaterWriter {
 public:
  LaterWriter(const std::string& name, std::uint64_t offset,
              const std::string& data);
  ~LaterWriter();
  LaterWriter(const LaterWriter&) = delete;
  LaterWriter& operator=(const LaterWriter&) = delete;
  // Waits for its end: true when it opened the file and wrote.
  bool Finish();

 private:
  pid_t pid_ = -1;
};

// The inode number of `name`, 0 when there is none.
std::uint64_t InodeOf(const std::string& name);

// Waits up to `seconds` until a lease of this process on the file with
// inode `inode` is being broken (another program's open waits for it), as
// /proc/locks shows. False when none is seen by then.
bool WaitForLeaseBreak(std::uint64_t inode, double seconds);
