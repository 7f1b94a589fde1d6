// The wandering worm hole.
#include "events/worm_hole.h"

WormHoleStateRecord WormHoleState;

IoStatus MoveWormHole() { return OkStatus(); }
IoStatus SaveWormHole() { return OkStatus(); }
