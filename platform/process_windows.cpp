// Child programs on Windows.
#include <cstdio>
#include <string>

#include "platform/process.h"

#include "platform/windows_api.h"

bool ProgramsCarryExeSuffix() { return true; }

int RunChildProgram(const std::string& path) {
  // The program is named by its path alone, so the search path is never
  // looked at; the command line holds only the program's name, which is
  // what a Windows program expects as its first word: no arguments.
  std::string command_line = "\"" + path + "\"";
  STARTUPINFOA startup;
  ::ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child;
  ::ZeroMemory(&child, sizeof child);
  // The child writes to the same standard output; what this program wrote
  // before must come out first.
  std::fflush(nullptr);
  if (!::CreateProcessA(path.c_str(), &command_line[0], nullptr, nullptr, TRUE,
                        0, nullptr, nullptr, &startup, &child)) {
    return -1;
  }
  ::CloseHandle(child.hThread);
  DWORD code = 0;
  const bool ended =
      ::WaitForSingleObject(child.hProcess, INFINITE) == WAIT_OBJECT_0 &&
      ::GetExitCodeProcess(child.hProcess, &code);
  ::CloseHandle(child.hProcess);
  // Exception codes (0xC0000005 and the like) mean the child crashed.
  if (!ended || code >= 0xC0000000u) return -1;
  return static_cast<int>(code);
}
