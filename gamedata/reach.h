// Which sectors can be reached from which, following warps the one way each
// leads. Warps that name no sector of the map (0, or outside 1 to N) lead
// nowhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gamedata/sector_file.h"

// A mark for each sector, indexed by sector (index 0 is never set): bytes,
// not bits, for the speed of the searches that fill it.
using SectorSet = std::vector<std::uint8_t>;

// Indexed by sector, 1 to N: set for each sector
// that can be reached from `from`, `from` itself included.
SectorSet SectorsReachableFrom(const SectorMapTable& map, int from);

// Adds to `reached` every sector that can be reached from `from` and was
// not marked yet, `from` included.
void ExtendReach(const SectorMapTable& map, int from, SectorSet* reached);

// Indexed by sector, 1 to N: set for each sector from which `to` can be
// reached, `to` itself included.
SectorSet SectorsThatReach(const SectorMapTable& map, int to);

// The warps of a map turned round: for each sector 1 to N, the sectors that
// warp to it, one entry per warp, in increasing order and then those added
// since in the order they were added.
class WarpsInto {
 public:
  explicit WarpsInto(const SectorMapTable& map);
  int sector_count() const { return static_cast<int>(start_.size()) - 2; }
  // The map has gained a warp from `from` to `to`.
  void Add(int from, int to) { added_.push_back({from, to}); }
  // Calls `visit` with each sector that warps to `to`. REQUIRES: 1 <= to
  // <= N.
  template <typename Visit>
  void ForEach(int to, const Visit& visit) const {
    for (int i = start_[std::size_t(to)]; i < start_[std::size_t(to) + 1];
         ++i) {
      visit(from_[std::size_t(i)]);
    }
    if (added_.empty()) return;
    for (const Warp& warp : added_) {
      if (warp.to == to) visit(warp.from);
    }
  }

 private:
  struct Warp {
    int from;
    int to;
  };
  std::vector<int> start_;  // [s]: the first entry of s in from_
  std::vector<int> from_;
  std::vector<Warp> added_;
};

// Adds to `reaches` every sector from which `to` can be reached over the
// warps that `into` holds and was not marked yet, `to` included.
void ExtendReachBack(const WarpsInto& into, int to, SectorSet* reaches);
