// Reach over the warp map, breadth first.
#include "gamedata/reach.h"

#include <cstddef>

namespace {

bool NamesSector(const SectorMapTable& map, int s) {
  return s >= 1 && s <= map.sector_count();
}

}  // namespace

void ExtendReach(const SectorMapTable& map, int from,
                 std::vector<bool>* reached) {
  std::vector<bool>& seen = *reached;
  if (!NamesSector(map, from) || seen[std::size_t(from)]) return;
  std::vector<int> queue = {from};
  seen[std::size_t(from)] = true;
  for (std::size_t next = 0; next < queue.size(); ++next) {
    const int s = queue[next];
    for (int slot = 1; slot <= 6; ++slot) {
      const int t = map.Slot(s, slot);
      if (!NamesSector(map, t) || seen[std::size_t(t)]) continue;
      seen[std::size_t(t)] = true;
      queue.push_back(t);
    }
  }
}

std::vector<bool> SectorsReachableFrom(const SectorMapTable& map, int from) {
  std::vector<bool> reached(std::size_t(map.sector_count()) + 1, false);
  ExtendReach(map, from, &reached);
  return reached;
}

std::vector<bool> SectorsThatReach(const SectorMapTable& map, int to) {
  const int n = map.sector_count();
  // The warps turned round: for each sector, the sectors that warp to it.
  std::vector<std::vector<int>> into(std::size_t(n) + 1);
  for (int s = 1; s <= n; ++s) {
    for (int slot = 1; slot <= 6; ++slot) {
      const int t = map.Slot(s, slot);
      if (NamesSector(map, t)) into[std::size_t(t)].push_back(s);
    }
  }
  std::vector<bool> reaches(std::size_t(n) + 1, false);
  if (!NamesSector(map, to)) return reaches;
  std::vector<int> queue = {to};
  reaches[std::size_t(to)] = true;
  for (std::size_t next = 0; next < queue.size(); ++next) {
    for (const int s : into[std::size_t(queue[next])]) {
      if (reaches[std::size_t(s)]) continue;
      reaches[std::size_t(s)] = true;
      queue.push_back(s);
    }
  }
  return reaches;
}
