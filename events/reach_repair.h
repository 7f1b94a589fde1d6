// The repair of reach, when line 38 of KELVEXOR.CFG asks to keep the
// universe whole. The night notes the warps of the sector file before its
// first event that rewires warps (the worm hole, the space lanes change);
// after the last one, every sector that sector 1 reached over those warps
// and no longer reaches gets a way in, and every sector that reached
// sector 1 over them and no longer does gets a way out. What the night
// found split stays split: the repair joins nothing that was apart before.
#pragma once

#include <vector>

#include "gamedata/sector_file.h"
#include "platform/files.h"
#include "run/config.h"

// True when line 38 is on and the night rewires warps: the worm hole or the
// space lanes change is switched on.
bool RepairsReach(const UtilityConfigRecord& config);

// Notes the warps of the sector file as the night has staged it so far
// (records 1 to N), as RepairedWarp reads them: the universe whose reach
// the repair keeps. A short file fails with error 100.
IoStatus NoteUniverse(Night& night);

// The repair after the night's last rewiring event, on the staged sector
// file (RepairReach), with one sysop-log line for each warp it adds: "Lane
// Restored : " and the two sectors for a way in, with news of it in the
// first blank news slot while one is left, "Lane Out Restored : " for a way
// out. Each sector that could not be repaired is a sysop-log line of its
// own; the night's history gets one entry of it all. The changed records
// are staged as the sector map save stages them. Makes no draw. A short
// file fails with error 100.
IoStatus RestoreReach(Night& night);

// One warp that the repair adds, from `from` to `to`: a way in for `to`, or
// a way out for `from` and every sector that leads to it.
struct AddedWarp {
  int from = 0;
  int to = 0;
  bool way_out = false;
};

struct ReachRepair {
  std::vector<AddedWarp> warps;  // in the order they were added
  std::vector<int> unreached;    // reached before, no sector to warp from
  std::vector<int> stranded;     // reaching sector 1 before, no slot to use
};

// Gives each sector that the warps of `map` have cut off since the warps
// `before` its way back, with a warp in the first empty slot of the sector
// it leads from, until no repair is left:
//   - a sector that sector 1 no longer reaches gets a warp from a sector
//     that sector 1 reaches and that has an empty slot: one that it warps
//     to (the lane becomes two-way), else one that warped to it before (the
//     lane that was cut comes back); a far repair takes the nearest such
//     sector on its way, else the nearest to sector 1;
//   - a sector that no longer reaches sector 1 gets, in its own empty slot
//     or in that of the nearest sector it leads to, a warp to a sector that
//     reaches sector 1: one that warps to the slot's sector, else one that
//     the slot's sector warped to before; a far repair takes the nearest
//     such sector that leads to it, else sector 1.
// Far repairs are made one at a time, and only while no near one is left.
// A sector with no usable empty slot stays as it is and is listed. When
// every sector is reached from sector 1 and reaches it, nothing was lost
// and `before` is not looked at. REQUIRES: `map` and `before` of the same
// sector count.
ReachRepair RepairReach(SectorMapTable& map, const SectorMapTable& before);
