// vexored: the nightly maintenance utility of the space-trading game. It
// reads no input; see README.md.
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  const int status =
      RunVexored(std::vector<std::string>(argv + 1, argv + argc));
  RestoreConsoleColours();
  return status;
}
