// The space lanes change. Every step works on the loaded SectorMap; a slot
// value that names no sector (0, or outside 1 to N) is never followed, so
// no step reads or changes a row that belongs to no sector.
#include "events/space_lanes.h"

#include <string>

#include "gamedata/night_state.h"
#include "gamedata/sector_file.h"
#include "platform/random.h"
#include "run/config.h"
#include "run/history.h"
#include "run/logs.h"
#include "run/run_state.h"

bool WarpLinked = false;
std::int16_t OpenNeighbours = 0;

namespace {

// A neighbour that meets its condition so rarely that this many draws of
// 100 per sector find none is given up: the attempt goes on without it.
constexpr long kDrawsPerSector = 100;

bool NamesSector(int value) {
  return SectorMap.loaded() && value >= 1 && value <= SectorMap.sector_count();
}

std::int16_t Slot(int sector, int slot) { return SectorMap.Slot(sector, slot); }

// Draws T = 1 + a draw of N until sector T has an empty slot `empty_slot`
// and differs from `not1` and `not2`; 0 when the bound is reached.
std::int16_t DrawNeighbour(int n, int empty_slot, int not1, int not2) {
  for (long draws = 0; draws < kDrawsPerSector * n; ++draws) {
    const int t = 1 + RunDraw(static_cast<std::uint16_t>(n));
    if (Slot(t, empty_slot) == 0 && t != not1 && t != not2) {
      return static_cast<std::int16_t>(t);
    }
  }
  return 0;
}

// Links S and T both ways; an unfound neighbour (0) links nothing.
void Link(std::int16_t s, std::int16_t t) {
  AddWarp(t, s);
  AddWarp(s, t);
}

void ClearSector(int s) {
  for (int slot = 1; slot <= 6; ++slot) SectorMap.SetSlot(s, slot, 0);
}

bool AboveThirty() { return RunDraw(50) > 30; }

void TwoWarpCase(int n, std::int16_t s, std::int16_t a, std::int16_t b) {
  PreserveOneWayWarp(a, s, b);
  PreserveOneWayWarp(b, s, a);
  ClearSector(s);
  const std::int16_t t1 = DrawNeighbour(n, 3, 0, 0);
  Link(s, t1);
  if (AboveThirty()) {
    const std::int16_t t2 = DrawNeighbour(n, 3, t1, 0);
    Link(s, t2);
  }
}

void ThreeWarpCase(int n, std::int16_t s, std::int16_t a, std::int16_t b,
                   std::int16_t c) {
  OpenNeighbours = 0;
  CountOpenNeighbour(a);
  CountOpenNeighbour(b);
  CountOpenNeighbour(c);
  if (OpenNeighbours < 2) return;
  PreserveOneWayWarp(a, s, b);
  PreserveOneWayWarp(b, s, a);
  AddWarp(b, c);
  if (WarpLinked) {
    AddWarp(c, b);
  } else {
    AddWarp(c, a);
    if (WarpLinked) AddWarp(a, c);
  }
  ClearSector(s);
  const std::int16_t t1 = DrawNeighbour(n, 4, 0, 0);
  Link(s, t1);
  if (AboveThirty()) {
    const std::int16_t t2 = DrawNeighbour(n, 4, t1, 0);
    Link(s, t2);
    if (AboveThirty()) {
      // The third neighbour is tested on slot 3, not slot 4.
      const std::int16_t t3 = DrawNeighbour(n, 3, t1, t2);
      Link(s, t3);
    }
  }
}

void FourWarpCase(int n, std::int16_t s, std::int16_t a, std::int16_t b,
                  std::int16_t c, std::int16_t d) {
  OpenNeighbours = 0;
  CountOpenNeighbour(a);
  CountOpenNeighbour(b);
  CountOpenNeighbour(c);
  CountOpenNeighbour(d);
  if (OpenNeighbours < 3) return;
  PreserveOneWayWarp(a, s, b);
  PreserveOneWayWarp(b, s, a);
  AddWarp(b, c);
  if (WarpLinked) AddWarp(c, b);
  AddWarp(c, a);
  if (WarpLinked) AddWarp(a, c);
  AddWarp(d, a);
  if (WarpLinked) {
    AddWarp(a, d);
  } else {
    AddWarp(d, b);
    if (WarpLinked) {
      AddWarp(b, d);
    } else {
      AddWarp(d, c);
      if (WarpLinked) AddWarp(c, d);
    }
  }
  ClearSector(s);
  const std::int16_t t1 = DrawNeighbour(n, 4, 0, 0);
  Link(s, t1);
  const std::int16_t t2 = DrawNeighbour(n, 4, t1, 0);
  Link(s, t2);
  if (AboveThirty()) {
    const std::int16_t t3 = DrawNeighbour(n, 4, t1, t2);
    Link(s, t3);
  }
}

}  // namespace

void ChangeSpaceLanes(Night& night) {
  const int n = night.RunState.sector_count;
  if (!SectorMap.loaded() || SectorMap.sector_count() != n ||
      !SectorCountInRange(n)) {
    return;
  }
  night.SysopLog.WriteLine("PemaWarps : " +
                           std::to_string(UtilityConfig.PemaWarps));
  night.History.Add("space lanes", std::to_string(UtilityConfig.PemaWarps) +
                                       " attempts to rewire");
  for (int k = 1; k <= UtilityConfig.PemaWarps; ++k) {
    if (k % 10 == 1) ProgressDot();
    const std::int16_t s = static_cast<std::int16_t>(
        11 + RunDraw(static_cast<std::uint16_t>(n - 10)));
    const std::int16_t a = Slot(s, 1);
    const std::int16_t b = Slot(s, 2);
    const std::int16_t c = Slot(s, 3);
    const std::int16_t d = Slot(s, 4);
    if (b != 0 && c == 0) {
      TwoWarpCase(n, s, a, b);
    } else if (c != 0 && d == 0) {
      ThreeWarpCase(n, s, a, b, c);
    } else if (d != 0 && Slot(s, 5) == 0) {
      FourWarpCase(n, s, a, b, c, d);
    }
  }
}

namespace {

// True when the pass below leaves `row` as it is, as it does most sectors:
// its warps are distinct and its empty slots all follow them.
bool DistinctAndPacked(const std::array<std::int16_t, 6>& row) {
  std::size_t warps = 0;
  while (warps < 6 && row[warps] != 0) ++warps;
  for (std::size_t slot = warps + 1; slot < 6; ++slot) {
    if (row[slot] != 0) return false;
  }
  for (std::size_t i = 1; i < warps; ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (row[i] == row[j]) return false;
    }
  }
  return true;
}

}  // namespace

void RemoveDuplicateWarps() {
  if (!SectorMap.loaded()) return;
  const int n = SectorMap.sector_count();
  for (int s = 1; s <= n; ++s) {
    // On a copy of the row; the slots it changed go back to the map.
    const std::array<std::int16_t, 6> found = SectorMap.Row(s);
    if (DistinctAndPacked(found)) continue;
    std::array<std::int16_t, 6> row = found;
    for (int i = 0; i < 5; ++i) {
      for (int j = 5; j >= i + 1; --j) {
        if (row[std::size_t(j)] != row[std::size_t(i)]) continue;
        for (int k = j; k < 5; ++k)
          row[std::size_t(k)] = row[std::size_t(k) + 1];
        row[5] = 0;
      }
    }
    if (row == found) continue;
    for (int slot = 1; slot <= 6; ++slot) {
      if (row[std::size_t(slot - 1)] != found[std::size_t(slot - 1)]) {
        SectorMap.SetSlot(s, slot, row[std::size_t(slot - 1)]);
      }
    }
  }
}

void PreserveOneWayWarp(std::int16_t x, std::int16_t s, std::int16_t r) {
  // Linking X past S to a sector that does not exist would only blank X's
  // way into S, possibly its only way out; X then keeps it.
  if (!NamesSector(x) || !NamesSector(r)) return;
  for (int slot = 1; slot <= 6; ++slot) {
    if (Slot(x, slot) == s) {
      SectorMap.SetSlot(x, slot, r);
      return;
    }
  }
}

void AddWarp(std::int16_t x, std::int16_t v) {
  WarpLinked = false;
  if (!NamesSector(x) || !NamesSector(v)) return;
  for (int slot = 1; slot <= 6; ++slot) {
    if (Slot(x, slot) == v) {
      WarpLinked = true;
      return;
    }
    if (Slot(x, slot) == 0) {
      SectorMap.SetSlot(x, slot, v);
      WarpLinked = true;
      return;
    }
  }
}

void CountOpenNeighbour(std::int16_t x) {
  if (NamesSector(x) && Slot(x, 5) == 0) ++OpenNeighbours;
}
