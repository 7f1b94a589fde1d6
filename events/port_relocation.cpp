// The port relocation.
#include "events/port_relocation.h"

bool PickCandidateSector(std::int16_t* sector) {
  *sector = 0;
  return false;
}
IoStatus RelocateSpecialPorts() { return OkStatus(); }
