// The events' reset.
#include "events/reset.h"

#include "events/space_lanes.h"
#include "events/worm_hole.h"

// These values are globals and would otherwise outlast a run.
void ResetEvents() {
  WormHoleState = WormHoleStateRecord{};
  WarpLinked = false;
  OpenNeighbours = 0;
}
