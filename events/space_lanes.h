// The space lanes change: PemaWarps attempts to cut a random sector out of
// its lanes and link it to new neighbours, then the removal of repeated
// warps. Works on the loaded SectorMap only.
#pragma once

#include <cstdint>

#include "platform/files.h"

// All attempts; the one file operation is the sysop-log line.
IoStatus ChangeSpaceLanes();

// The closing pass: repeated warps of every sector are removed.
void RemoveDuplicateWarps();

// The first slot of `x` that equals `s` is set to `r`.
void PreserveOneWayWarp(std::int16_t x, std::int16_t s, std::int16_t r);

// Makes sure that `x` has a warp to `v`; sets WarpLinked.
void AddWarp(std::int16_t x, std::int16_t v);

// Adds 1 to OpenNeighbours when slot 5 of `x` is empty.
void CountOpenNeighbour(std::int16_t x);

// The flags of the last AddWarp and CountOpenNeighbour calls.
extern bool WarpLinked;
extern std::int16_t OpenNeighbours;
