// Which sectors can be reached from which, following warps the one way each
// leads. Warps that name no sector of the map (0, or outside 1 to N) lead
// nowhere.
#pragma once

#include <vector>

#include "gamedata/sector_file.h"

// Indexed by sector, 1 to N (index 0 is never set): true for each sector
// that can be reached from `from`, `from` itself included.
std::vector<bool> SectorsReachableFrom(const SectorMapTable& map, int from);

// Adds to `reached` every sector that can be reached from `from` and was
// not marked yet, `from` included.
void ExtendReach(const SectorMapTable& map, int from,
                 std::vector<bool>* reached);

// Indexed by sector, 1 to N: true for each sector from which `to` can be
// reached, `to` itself included.
std::vector<bool> SectorsThatReach(const SectorMapTable& map, int to);
