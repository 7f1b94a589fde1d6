// Child programs on Windows.
#include <cstdio>
#include <string>

#include "platform/files_os.h"
#include "platform/interrupt.h"
#include "platform/process.h"
#include "platform/windows_api.h"

bool ProgramsCarryExeSuffix() { return true; }

namespace {

// Passes on what the child wrote to the pipe `read` of its standard error
// to this program's own, and keeps the last of it; nothing when no data
// wait there.
void PassErrors(HANDLE read, std::string* kept) {
  for (;;) {
    DWORD waiting = 0;
    if (!::PeekNamedPipe(read, nullptr, 0, nullptr, &waiting, nullptr) ||
        waiting == 0) {
      return;
    }
    char block[4096];
    DWORD got = 0;
    if (!::ReadFile(read, block, sizeof block, &got, nullptr) || got == 0) {
      return;
    }
    DWORD put = 0;
    // A console that cannot be written stops nothing.
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), block, got, &put, nullptr);
    kept->append(block, got);
    constexpr std::size_t kKeep = 4096;
    if (kept->size() > 2 * kKeep) kept->erase(0, kept->size() - kKeep);
  }
}

}  // namespace

int RunChildProgram(const std::string& path, std::string* last_error,
                    const std::function<void()>& meanwhile) {
  last_error->clear();
  // The program is named by its path alone, so the search path is never
  // looked at; the command line holds only the program's name, which is
  // what a Windows program expects as its first word: no arguments.
  std::string command_line = "\"" + path + "\"";
  // Standard input from the null device; output where ours goes; errors
  // through a pipe, passed on.
  SECURITY_ATTRIBUTES inherit;
  ::ZeroMemory(&inherit, sizeof inherit);
  inherit.nLength = sizeof inherit;
  inherit.bInheritHandle = TRUE;
  const HANDLE null_input =
      ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE errors_read = INVALID_HANDLE_VALUE;
  HANDLE errors_write = INVALID_HANDLE_VALUE;
  const bool piped =
      ::CreatePipe(&errors_read, &errors_write, &inherit, 0) &&
      ::SetHandleInformation(errors_read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup;
  ::ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  if (null_input != INVALID_HANDLE_VALUE) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_input;
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = piped ? errors_write : ::GetStdHandle(STD_ERROR_HANDLE);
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
  if (errors_write != INVALID_HANDLE_VALUE) ::CloseHandle(errors_write);
  if (!started) {
    if (errors_read != INVALID_HANDLE_VALUE) ::CloseHandle(errors_read);
    return kChildNotStarted;
  }
  ::CloseHandle(child.hThread);
  if (meanwhile) meanwhile();
  // The wait passes on the child's words and looks at the stop signals
  // every 20 ms.
  std::string kept;
  bool stopped = false;
  DWORD waited = WAIT_TIMEOUT;
  while ((waited = ::WaitForSingleObject(child.hProcess, 20)) == WAIT_TIMEOUT) {
    if (piped) PassErrors(errors_read, &kept);
    if (!stopped && NotedStopSignal() != StopSignal::kNone) {
      // The night stops: the child's list is no use any more.
      ::TerminateProcess(child.hProcess, 1);
      stopped = true;
    }
  }
  if (piped) {
    PassErrors(errors_read, &kept);
    ::CloseHandle(errors_read);
  }
  *last_error = LastLineOf(kept);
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
