// A run's file changes written to a file as they are made, and read back:
// how the power-cut explorer learns what a run did, whether the run was
// made in a child of the explorer or by the Windows program under wine
// (whose log the explorer then reads on the build machine).
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_changes.h"

// Writes each change to a log as it is made, and the dump tool's list (the
// file the dump tool, a program of its own, makes beside the game) as the
// changes that make it: a new file renamed over the old one, never flushed.
// With `refuse`, a change it picks fails with error 5 instead; `meanwhile`
// is told of each change before it is made (another program acts then).
//
// Paths go into the log relative to the current directory and with forward
// slashes: the Windows program names some files by their whole path, and
// its log is read where the game folder has another name.
class ChangeRecorder : public FileChangeObserver {
 public:
  ChangeRecorder(const std::filesystem::path& log,
                 std::function<bool(const FileChange&)> refuse = nullptr,
                 std::function<void(const FileChange&)> meanwhile = nullptr);
  ~ChangeRecorder() override;
  ChangeRecorder(const ChangeRecorder&) = delete;
  ChangeRecorder& operator=(const ChangeRecorder&) = delete;

  bool ok() const { return out_ != nullptr; }
  IoStatus Before(const FileChange& change) override;
  void After(const FileChange& change) override;

 private:
  void Put(const FileChange& change);
  std::string Relative(const std::string& path) const;

  std::FILE* out_;
  std::function<bool(const FileChange&)> refuse_;
  std::function<void(const FileChange&)> meanwhile_;
  std::string folder_;  // the current directory, forward slashes, with '/'
  std::string list_;
  bool list_there_ = false;
};

// The changes of a log that ChangeRecorder wrote, up to its first record
// that is not whole (a run stopped while writing it).
std::vector<FileChange> ReadChangeLog(const std::filesystem::path& log);
