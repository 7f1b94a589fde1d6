// The space lanes change.
#include "events/space_lanes.h"

bool WarpLinked = false;
std::int16_t OpenNeighbours = 0;

IoStatus ChangeSpaceLanes() { return OkStatus(); }
void RemoveDuplicateWarps() {}
void PreserveOneWayWarp(std::int16_t, std::int16_t, std::int16_t) {}
void AddWarp(std::int16_t, std::int16_t) {}
void CountOpenNeighbour(std::int16_t) {}
