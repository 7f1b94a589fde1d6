// A stand-in program for the end-to-end tests. Started with no arguments,
// as vexored starts its dump tool, it waits three seconds, makes
// KELTEMP.DAT a copy of KELTEMP.SAV (a list the real tool made) when there
// is one, and ends: a dump tool slow enough for a second run to meet the
// first one's lock. Started
// as "test_program hold FILE MS" it holds FILE open for MS milliseconds the
// way a hung node or a virus scanner may hold a game file (on Windows
// without allowing its deletion, so that a rename over it fails).
#include <cstdlib>
#include <fstream>
#include <string>

#include "test_program_os.h"

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "hold") {
    return HoldFileOpen(argv[2], std::atoi(argv[3])) ? 0 : 1;
  }
  PauseMilliseconds(3000);
  std::ifstream saved("KELTEMP.SAV", std::ios::binary);
  if (saved) {
    std::ofstream list("KELTEMP.DAT", std::ios::binary);
    list << saved.rdbuf();
  }
  return 0;
}
