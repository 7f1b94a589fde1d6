// Child programs on Windows.
#include <cstdio>
#include <string>

#include "platform/files_os.h"
#include "platform/interrupt.h"
#include "platform/process.h"
#include "platform/windows_api.h"

bool ProgramsCarryExeSuffix() { return true; }

int RunChildProgram(const std::string& path) {
  // The program is named by its path alone, so the search path is never
  // looked at; the command line holds only the program's name, which is
  // what a Windows program expects as its first word: no arguments.
  std::string command_line = "\"" + path + "\"";
  // Standard input from the null device; output and errors where ours go.
  SECURITY_ATTRIBUTES inherit;
  ::ZeroMemory(&inherit, sizeof inherit);
  inherit.nLength = sizeof inherit;
  inherit.bInheritHandle = TRUE;
  const HANDLE null_input =
      ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOA startup;
  ::ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  if (null_input != INVALID_HANDLE_VALUE) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_input;
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  }
  PROCESS_INFORMATION child;
  ::ZeroMemory(&child, sizeof child);
  // The child writes to the same standard output; what this program wrote
  // before must come out first.
  std::fflush(nullptr);
  const bool started =
      ::CreateProcessA(path.c_str(), &command_line[0], nullptr, nullptr, TRUE,
                       0, nullptr, nullptr, &startup, &child) != 0;
  if (null_input != INVALID_HANDLE_VALUE) ::CloseHandle(null_input);
  if (!started) return kChildNotStarted;
  ::CloseHandle(child.hThread);
  // The wait looks at the stop signals every 50 ms.
  bool stopped = false;
  DWORD waited = WAIT_TIMEOUT;
  while ((waited = ::WaitForSingleObject(child.hProcess, 50)) == WAIT_TIMEOUT) {
    if (!stopped && NotedStopSignal() != StopSignal::kNone) {
      // The night stops: the child's list is no use any more.
      ::TerminateProcess(child.hProcess, 1);
      stopped = true;
    }
  }
  DWORD code = 0;
  const bool ended =
      waited == WAIT_OBJECT_0 && ::GetExitCodeProcess(child.hProcess, &code);
  ::CloseHandle(child.hProcess);
  ForgetFolderListings();
  AfterChange(MakeChange(FileChange::Kind::kChild, path));
  if (stopped) return kChildStopped;
  // Exception codes (0xC0000005 and the like) mean the child crashed.
  if (!ended || code >= 0xC0000000u) return kChildEndedAbnormally;
  return static_cast<int>(code);
}

void SleepMilliseconds(int milliseconds) {
  ::Sleep(static_cast<DWORD>(milliseconds));
}

bool IsRunnableProgram(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char magic[2] = {0, 0};
  const bool read = std::fread(magic, 1, 2, file) == 2;
  std::fclose(file);
  return read && magic[0] == 'M' && magic[1] == 'Z';
}
