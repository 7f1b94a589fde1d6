// Child programs on POSIX systems.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/files_os.h"
#include "platform/interrupt.h"
#include "platform/process.h"

extern char** environ;

bool ProgramsCarryExeSuffix() { return false; }

int RunChildProgram(const std::string& path) {
  // A name without a directory part must not be searched on PATH: the
  // child is the program in the current directory.
  const std::string program =
      path.find('/') == std::string::npos ? "./" + path : path;
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  // The child writes to the same standard output; what this program wrote
  // before must come out first.
  std::fflush(nullptr);
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) return -1;
  pid_t pid = 0;
  const bool started =
      ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY,
                                         0) == 0 &&
      ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) ==
          0;
  ::posix_spawn_file_actions_destroy(&actions);
  if (!started) return kChildNotStarted;
  // The wait looks at the stop signals between short sleeps: a signal that
  // came just before a blocking wait would not end it.
  int status = 0;
  int pause_ms = 1;
  bool stopped = false;
  for (;;) {
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR) return kChildEndedAbnormally;
    if (!stopped && NotedStopSignal() != StopSignal::kNone) {
      // The night stops: the child's list is no use any more.
      ::kill(pid, SIGKILL);
      stopped = true;
    }
    SleepMilliseconds(pause_ms);
    if (pause_ms < 20) pause_ms *= 2;
  }
  ForgetFolderListings();
  AfterChange(MakeChange(FileChange::Kind::kChild, path));
  // A program that the system could not start in the spawned process ends
  // with 127, as a shell reports it.
  if (stopped) return kChildStopped;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return kChildNotStarted;
  return WIFEXITED(status) ? WEXITSTATUS(status) : kChildEndedAbnormally;
}

void SleepMilliseconds(int milliseconds) {
  timespec wait{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

bool IsRunnableProgram(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}
