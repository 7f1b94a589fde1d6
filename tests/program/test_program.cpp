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
// rename over it fails). Started as "test_program race FILE OFFSET DELAY
// SHARE FIRST SECOND" it is the game played beside the night: after DELAY
// milliseconds it opens FILE, writes FIRST at OFFSET ("end": as a line at
// its end, as SECOND too),
// holds the file 30 milliseconds, writes SECOND after FIRST, closes it and
// says "wrote" (on Windows sharing it as SHARE says: none, rw, rwd).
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
  if (argc == 8 && std::string(argv[1]) == "race") {
    const std::string offset = argv[3];
    // Lines at the end of a log end with CR LF, as the game writes them.
    const std::string end = offset == "end" ? "\r\n" : "";
    const std::string first = argv[6] + end;
    const std::string second = argv[7] + end;
    std::printf("ready\n");
    std::fflush(stdout);
    PauseMilliseconds(std::atoi(argv[4]));
    const bool wrote = WriteTwiceHolding(
        argv[2], offset == "end" ? -1 : std::atoll(offset.c_str()), argv[5],
        first.c_str(), second.c_str(), 30);
    std::printf(wrote ? "wrote\n" : "could not write\n");
    return wrote ? 0 : 1;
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
