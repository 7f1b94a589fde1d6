// Reach over the warp map, breadth first.
#include "gamedata/reach.h"

#include <cstddef>

// Both searches are breadth first, with a list of sectors as the queue and the caller's marks as
// the visited set. The forward one reads map rows directly; the backward one needs the warps
// turned round first, which WarpsInto does by a counting sort. A sector marked on entry is not
// expanded again, so one set can gather several starts in turn.
void ExtendReach(const SectorMapTable& map, int from, SectorSet* reached) {
  SectorSet& seen = *reached;
  const int n = map.sector_count();
  if (from < 1 || from > n || seen[std::size_t(from)]) return;
  // Each sector joins the queue once: its room is taken at the start.
  std::vector<int> queue(std::size_t(n) + 1);
  std::size_t queued = 0;
  queue[queued++] = from;
  seen[std::size_t(from)] = 1;
  for (std::size_t next = 0; next < queued; ++next) {
    for (const int t : map.Row(queue[next])) {
      if (t < 1 || t > n || seen[std::size_t(t)]) continue;
      seen[std::size_t(t)] = 1;
      queue[queued++] = t;
    }
  }
}

SectorSet SectorsReachableFrom(const SectorMapTable& map, int from) {
  SectorSet reached(std::size_t(map.sector_count()) + 1, 0);
  ExtendReach(map, from, &reached);
  return reached;
}

WarpsInto::WarpsInto(const SectorMapTable& map)
    : start_(std::size_t(map.sector_count()) + 2, 0) {
  const int n = map.sector_count();
  // Counted first, so that every entry has its place.
  for (int s = 1; s <= n; ++s) {
    for (int slot = 1; slot <= 6; ++slot) {
      const int t = map.Slot(s, slot);
      if (t >= 1 && t <= n) ++start_[std::size_t(t) + 1];
    }
  }
  // With warps 3 to 1, 4 to 1 and 1 to 2, the counts at [2] and [3] are 2 and 1; summed, sector 1
  // owns entries 0 and 1, sector 2 entry 2.
  for (std::size_t t = 1; t < start_.size(); ++t) start_[t] += start_[t - 1];
  from_.resize(std::size_t(start_.back()));
  // A moving copy, since ForEach still needs the starts in start_.
  std::vector<int> next(start_.begin(), start_.end() - 1);
  for (int s = 1; s <= n; ++s) {
    for (int slot = 1; slot <= 6; ++slot) {
      const int t = map.Slot(s, slot);
      if (t >= 1 && t <= n) from_[std::size_t(next[std::size_t(t)]++)] = s;
    }
  }
}

void ExtendReachBack(const WarpsInto& into, int to, SectorSet* reaches) {
  SectorSet& seen = *reaches;
  if (to < 1 || to > into.sector_count() || seen[std::size_t(to)]) return;
  std::vector<int> queue = {to};
  seen[std::size_t(to)] = 1;
  // Indexed, with the size read anew, because the visit grows the queue and may move its storage.
  for (std::size_t next = 0; next < queue.size(); ++next) {
    into.ForEach(queue[next], [&](int s) {
      if (seen[std::size_t(s)]) return;
      seen[std::size_t(s)] = 1;
      queue.push_back(s);
    });
  }
}

SectorSet SectorsThatReach(const SectorMapTable& map, int to) {
  SectorSet reaches(std::size_t(map.sector_count()) + 1, 0);
  ExtendReachBack(WarpsInto(map), to, &reaches);
  return reaches;
}
