// Nights run in this process's children, for the tests that watch a run's
// file changes or stop it at a chosen one: the same draws each time, a
// quiet console, and a stop that ends the child the way a kill does.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>

#include "platform/commit_files.h"
#include "platform/console.h"
#include "platform/file_changes.h"
#include "platform/random.h"
#include "support/child_process.h"
#include "support/test_util.h"

// Runs `work` in a child of this process in `dir`, with a quiet console
// and the same draws each time; its exit status.
inline int InChild(const std::filesystem::path& dir,
                   const std::function<int()>& work) {
  return RunInChild(dir, [&] {
    QuietConsole console;
    SetRunConsole(&console);
    FixedSeedRandom random(20261225);
    SetRunRandom(&random);
    return work();
  });
}

// Ends the process at once, as a kill does, right after the change that
// `stop_after` picks: nothing after it is made, nothing is cleaned up.
class KillAfter : public FileChangeObserver {
 public:
  explicit KillAfter(std::function<bool(const FileChange&)> stop_after)
      : stop_after_(std::move(stop_after)) {
    SetFileChangeObserver(this);
  }
  ~KillAfter() override { SetFileChangeObserver(nullptr); }
  void After(const FileChange& change) override {
    if (stop_after_(change)) _exit(9);
  }

 private:
  std::function<bool(const FileChange&)> stop_after_;
};

// True for the rename that makes a commit: the prepared folder to the
// commit's name.
inline bool MakesTheCommit(const FileChange& change) {
  return change.kind == FileChange::Kind::kRename &&
         change.path == kNewCommitFolderName;
}
