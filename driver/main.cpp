// vexored: the nightly maintenance utility of the space-trading game. It
// takes no arguments and reads no input; see README.md.
#include "driver/run.h"

int main() { return RunVexored(); }
