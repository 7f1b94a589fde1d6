// vexored: the nightly maintenance utility of the space-trading game. It
// reads no input; see README.md.
#include <string>
#include <vector>

#include "driver/run.h"

int main(int argc, char** argv) {
  return RunVexored(std::vector<std::string>(argv + 1, argv + argc));
}
