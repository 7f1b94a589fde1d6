// KELVEXRO, the port dump tool: lists where the records of the game's port
// file HVSTWPOR.DAT lie, in KELTEMP.DAT. The command line is ignored.
#include "dofile.h"

int main(int argc, char** argv) {
  static_cast<void>(argc);
  static_cast<void>(argv);
  return kelvexro::Do_File(kelvexro::kPortFileName);
}
