// The space lanes change: PemaWarps attempts to cut a random sector out of
// its lanes and link it to new neighbours, then the removal of repeated
// warps. Works on the loaded SectorMap only.
#pragma once

#include <cstdint>

struct Night;

// All PemaWarps attempts on the loaded map, after the sysop-log line that
// counts them. Each new neighbour is drawn at most 100 x N times; when none
// is found the attempt goes on without it. Without a loaded map of the
// run's sector count it does nothing.
void ChangeSpaceLanes(Night& night);

// The closing pass: repeated warps of every sector are removed.
void RemoveDuplicateWarps();

// In the three steps below, a sector value that names no sector of the
// loaded map (0, or outside 1 to N) makes the step do nothing.

// The first slot of `x` that equals `s` is set to `r`; nothing when no slot
// of `x` equals `s`.
void PreserveOneWayWarp(std::int16_t x, std::int16_t s, std::int16_t r);

// Makes sure that `x` has a warp to `v`: WarpLinked becomes true when `x`
// already had it or took it in its first empty slot, false when all six
// slots hold other sectors.
void AddWarp(std::int16_t x, std::int16_t v);

// Adds 1 to OpenNeighbours when slot 5 of `x` is empty.
void CountOpenNeighbour(std::int16_t x);

// The flags of the last AddWarp and CountOpenNeighbour calls.
extern bool WarpLinked;
extern std::int16_t OpenNeighbours;
