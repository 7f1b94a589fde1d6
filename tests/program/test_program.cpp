// A stand-in program for the end-to-end tests. Started with no arguments,
// as vexored starts its dump tool, it waits three seconds (or, while a file
// KELTEMP.WAIT is there, until the test removes it), makes KELTEMP.DAT a
// copy of KELTEMP.SAV (a list the real tool made) when there is one, and
// ends: a dump tool slow enough for a test to act while the night waits
// for it. Started as "test_program hold FILE [deny-write]" it holds FILE
// open the way a node of the game, a hung node or a virus scanner may hold
// a game file, says "holding FILE" once it does, and lets go when its
// standard input ends (on Windows sharing the file for reading, and for
// writing unless told to deny it, but not for its deletion, so that a
// rename over it fails).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "test_program_os.h"

namespace {

std::string held_name;

void AnnounceAndWait() {
  std::printf("holding %s\n", held_name.c_str());
  std::fflush(stdout);
  while (std::fgetc(stdin) != EOF) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 3 || argc == 4) && std::string(argv[1]) == "hold") {
    held_name = argv[2];
    const bool deny_write = argc == 4 && std::string(argv[3]) == "deny-write";
    return HoldFileOpen(argv[2], deny_write, AnnounceAndWait) ? 0 : 1;
  }
  if (std::ifstream("KELTEMP.WAIT")) {
    std::printf("waiting while KELTEMP.WAIT is there\n");
    std::fflush(stdout);
    while (std::ifstream("KELTEMP.WAIT")) PauseMilliseconds(20);
  } else {
    PauseMilliseconds(3000);
  }
  std::ifstream saved("KELTEMP.SAV", std::ios::binary);
  if (saved) {
    std::ofstream list("KELTEMP.DAT", std::ios::binary);
    list << saved.rdbuf();
  }
  return 0;
}
