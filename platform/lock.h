// The lock that keeps two runs of vexored out of one game directory. The
// system releases it when the process ends, however it ends, so that no
// stale lock is ever left behind.
#pragma once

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

 private:
  bool held_ = false;
  // The open lock file: a descriptor on POSIX, a handle on Windows.
  long long handle_ = -1;
};
