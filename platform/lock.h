// The lock that keeps two runs of vexored out of one game directory. The
// system releases it when the process ends, however it ends, so that no
// stale lock is ever left behind. Its file is made, written and removed
// through the file layer's seam (platform/file_changes.h) like the game's
// files, so that a test that watches a run sees every change it makes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"

class RunLock {
 public:
  RunLock() = default;
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Takes the lock on the file `name`, made when missing. Fails with error
  // 33 (lock violation) when another process holds it, with another error
  // when the file cannot be made or opened.
  IoStatus Acquire(const std::string& name);
  bool held() const { return held_; }
  // Gives the lock back (the end of the process does too).
  void Release();

  // Sets aside `bytes` of the disk in the lock file while it is held, where
  // there is room (nothing when there is none): room that a stop on a disk
  // that has filled gives back (GiveRoomBack) for its line in VEXOR.ERR.
  // On POSIX systems the file keeps it from run to run, so that it is
  // there too when the disk was full before the run began; Windows removes
  // the file with the lock.
  void KeepRoom(std::uint64_t bytes);
  // Gives the room back to the file system; false when there was none.
  bool GiveRoomBack();

 private:
  // One try of Acquire (POSIX, which checks afterwards that the file it
  // locked still bears the name).
  IoStatus AcquireOnce(const std::string& name);

  bool held_ = false;
  // The open lock file: a descriptor on POSIX, a handle on Windows.
  long long handle_ = -1;
  // Its name, for the changes the lock makes to it.
  std::string lock_name_;
};
