// The dump tool run in a folder of its own.
#include "driver/dump_apart.h"

#include <filesystem>
#include <system_error>

#include "platform/process.h"
#include "run/night_files.h"

int DumpFolder::RunTool(const std::string& tool, std::string* said,
                        IoStatus* trial) {
  namespace fs = std::filesystem;
  Remove();
  said->clear();
  *trial = OkStatus();
  std::error_code ec;
  const fs::path program = fs::absolute(ResolveFileName(tool), ec);
  const fs::path game = fs::current_path(ec);
  *trial = MakePrivateTempFolder(prefix_, &folder_);
  if (!trial->ok()) {
    folder_.clear();
    return kChildNotStarted;
  }
  const fs::path folder = folder_;
  // Copied and removed through the file layer, which reports every change
  // it makes (the power-cut tests account for each).
  const bool copied =
      CopyFile(kPortFileName, (folder / kPortFileName).string()).ok();
  if (copied) fs::current_path(folder, ec);
  // Never in the game's folder: the tool would replace its list there.
  if (!copied || ec || fs::equivalent(fs::current_path(ec), game, ec)) {
    fs::current_path(game, ec);
    return kChildNotStarted;
  }
  const int code = RunChildProgram(program.string(), said);
  fs::current_path(game, ec);
  return code;
}

std::string DumpFolder::ListName() const {
  if (folder_.empty()) return "";
  return (std::filesystem::path(folder_) / kRecordListName).string();
}

void DumpFolder::Remove() {
  if (folder_.empty()) return;
  IgnoreError(RemoveDirectoryTree(folder_));
  folder_.clear();
}
