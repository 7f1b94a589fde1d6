// Reach over small hand-made warp maps, both ways.
#include "gamedata/reach.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The sectors marked true, as a list.
std::vector<int> Marked(const SectorSet& marks) {
  std::vector<int> sectors;
  for (std::size_t s = 1; s < marks.size(); ++s) {
    if (marks[s]) sectors.push_back(int(s));
  }
  return sectors;
}

TEST(Reach, FollowsWarpsTheWayTheyLead) {
  // 1 -> 2 -> 3 -> 1 is a ring; 4 leads into it, 5 and 6 only to each
  // other; 7 holds a warp outside the map and an empty slot before a used
  // one. Sector 8 has no warp at all.
  SectorMapTable map;
  map.Allocate(8);
  const std::vector<std::vector<int>> warps = {
      {}, {2}, {3}, {1}, {1}, {6}, {5}, {0, 9, 7}, {}};
  for (int s = 1; s <= 8; ++s) {
    for (std::size_t i = 0; i < warps[std::size_t(s)].size(); ++i) {
      map.SetSlot(s, int(i) + 1, std::int16_t(warps[std::size_t(s)][i]));
    }
  }
  EXPECT_EQ(Marked(SectorsReachableFrom(map, 1)), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Marked(SectorsReachableFrom(map, 4)),
            (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(Marked(SectorsReachableFrom(map, 7)), (std::vector<int>{7}));
  EXPECT_EQ(Marked(SectorsThatReach(map, 1)), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(Marked(SectorsThatReach(map, 6)), (std::vector<int>{5, 6}));
  EXPECT_EQ(Marked(SectorsReachableFrom(map, 0)), std::vector<int>{});
  EXPECT_EQ(Marked(SectorsThatReach(map, 9)), std::vector<int>{});

  SectorSet reached = SectorsReachableFrom(map, 1);
  ExtendReach(map, 5, &reached);
  EXPECT_EQ(Marked(reached), (std::vector<int>{1, 2, 3, 5, 6}));

  WarpsInto into(map);
  EXPECT_EQ(into.sector_count(), 8);
  const auto into_list = [&into](int to) {
    std::vector<int> from;
    into.ForEach(to, [&from](int s) { from.push_back(s); });
    return from;
  };
  EXPECT_EQ(into_list(1), (std::vector<int>{3, 4}));
  EXPECT_EQ(into_list(7), (std::vector<int>{7}));
  EXPECT_EQ(into_list(8), std::vector<int>{});
  SectorSet reaching = SectorsThatReach(map, 1);
  ExtendReachBack(into, 6, &reaching);
  EXPECT_EQ(Marked(reaching), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  ExtendReachBack(into, 0, &reaching);
  ExtendReachBack(into, 9, &reaching);
  EXPECT_EQ(Marked(reaching), (std::vector<int>{1, 2, 3, 4, 5, 6}));

  // Warps added later come after the map's own.
  map.SetSlot(8, 1, 1);
  into.Add(8, 1);
  into.Add(2, 8);
  EXPECT_EQ(into_list(1), (std::vector<int>{3, 4, 8}));
  EXPECT_EQ(into_list(8), std::vector<int>{2});
  ExtendReachBack(into, 8, &reaching);
  EXPECT_EQ(Marked(reaching), (std::vector<int>{1, 2, 3, 4, 5, 6, 8}));
}

}  // namespace
