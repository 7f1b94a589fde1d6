// The dump tool run apart from the game's folder, for the runs that leave
// that folder as it is (--check, --preview): the tool replaces KELTEMP.DAT
// wherever it runs, so it runs on a copy of HVSTWPOR.DAT in a folder of its
// own.
#pragma once

#include <string>

#include "platform/files.h"

// A new folder of this user's in the system's temporary folder, under a
// name no other program can know beforehand (see MakePrivateTempFolder),
// so that no one can put files of their own there or have it made
// elsewhere. It goes with the object, and with it the copy and the list.
class DumpFolder {
 public:
  // `prefix` begins the folder's name ("vexored-check-"): the run it
  // belongs to, for a sysop who finds it.
  explicit DumpFolder(const char* prefix) : prefix_(prefix) {}
  ~DumpFolder() { Remove(); }
  DumpFolder(const DumpFolder&) = delete;
  DumpFolder& operator=(const DumpFolder&) = delete;

  // Makes the folder, copies the game's HVSTWPOR.DAT into it and runs
  // `tool` (a name in the game's folder) there, the current folder put
  // back afterwards. Returns the tool's status as RunChildProgram does,
  // with its last words in `*said`; kChildNotStarted when the folder could
  // not be made (`*trial` says why) or the port file not copied into it.
  int RunTool(const std::string& tool, std::string* said, IoStatus* trial);
  // The full name of the list the tool made there ("" before RunTool).
  std::string ListName() const;
  // Removes the folder and what it holds; the object's end does too.
  void Remove();

 private:
  const char* prefix_;
  std::string folder_;
};
