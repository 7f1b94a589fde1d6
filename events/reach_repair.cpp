// The repair of reach. Both ways of reach are kept up to date warp by warp
// while the repair adds warps, so that a sector that an earlier repair has
// already given its way back is never given a second one.
#include "events/reach_repair.h"

#include <cstddef>
#include <string>

#include "gamedata/night_state.h"
#include "gamedata/reach.h"
#include "run/history.h"
#include "run/logs.h"
#include "run/news.h"
#include "run/night_events.h"

namespace {

bool NamesSector(const SectorMapTable& map, int s) {
  return s >= 1 && s <= map.sector_count();
}

// The first empty slot of `s`, 0 when all six hold warps.
int EmptySlot(const SectorMapTable& map, int s) {
  for (int slot = 1; slot <= 6; ++slot) {
    if (map.Slot(s, slot) == 0) return slot;
  }
  return 0;
}

// Breadth first from `from` (itself first) along `steps`, which calls its
// second argument for each sector one step on from its first: the first
// sector that `fits`, or 0 when none does.
template <typename Steps, typename Fits>
int Nearest(int n, int from, const Steps& steps, const Fits& fits) {
  SectorSet seen(std::size_t(n) + 1, 0);
  std::vector<int> queue = {from};
  seen[std::size_t(from)] = 1;
  for (std::size_t next = 0; next < queue.size(); ++next) {
    const int s = queue[next];
    if (fits(s)) return s;
    steps(s, [&](int t) {
      if (t < 1 || t > n || seen[std::size_t(t)]) return;
      seen[std::size_t(t)] = 1;
      queue.push_back(t);
    });
  }
  return 0;
}

// The reach to and from sector 1 of a map that only gains warps.
class LiveReach {
 public:
  explicit LiveReach(const SectorMapTable& map)
      : map_(map),
        into_(map),
        reached_(SectorsReachableFrom(map, 1)),
        reaching_(reached_.size(), 0) {
    ExtendReachBack(into_, 1, &reaching_);
  }

  bool Reached(int s) const { return reached_[std::size_t(s)]; }
  bool Reaching(int s) const { return reaching_[std::size_t(s)]; }
  // Every sector is reached from sector 1 and reaches it.
  bool Whole() const {
    for (int s = 1; s <= map_.sector_count(); ++s) {
      if (!Reached(s) || !Reaching(s)) return false;
    }
    return true;
  }
  const WarpsInto& Into() const { return into_; }

  // The map has gained the warp `from` to `to`.
  void Added(int from, int to) {
    into_.Add(from, to);
    if (Reached(from)) ExtendReach(map_, to, &reached_);
    if (Reaching(to)) ExtendReachBack(into_, from, &reaching_);
  }

 private:
  const SectorMapTable& map_;
  WarpsInto into_;
  SectorSet reached_;
  SectorSet reaching_;
};

// A quick proof that the night lost no reach, from the warps it removed
// alone (those of `before` that `map` lacks, where `before` lists every
// sector whose warps may differ): a path of the universe before that is
// gone lost one of them, so where the sector each leads to is still
// reached from sector 1 and the sector each leads from still reaches it,
// every sector reached before is reached and
// every sector that reached sector 1 still does. Those that lead to sector
// 1 are found by searching `map` from each such sector to one already
// known to (sector 1, at first); the way found joins what is known. False
// when the proof fails, which does not say that reach was lost.
bool ProvedNothingLost(const SectorMapTable& map,
                       const std::vector<SectorWarps>& before) {
  const int n = map.sector_count();
  // Made at the first warp found gone.
  SectorSet reached;
  SectorSet leads_to_1;
  // Marks of one search: the search's number, so that none is cleared.
  std::vector<int> seen_by;
  std::vector<int> came_from;
  std::vector<int> queue;
  int search = 0;
  const auto leads_to_sector_1 = [&](int from) {
    if (leads_to_1.empty()) {
      leads_to_1.assign(std::size_t(n) + 1, 0);
      leads_to_1[1] = 1;
      seen_by.assign(std::size_t(n) + 1, 0);
      came_from.assign(std::size_t(n) + 1, 0);
    }
    if (leads_to_1[std::size_t(from)]) return true;
    ++search;
    queue.assign(1, from);
    seen_by[std::size_t(from)] = search;
    for (std::size_t next = 0; next < queue.size(); ++next) {
      const int at = queue[next];
      for (int slot = 1; slot <= 6; ++slot) {
        const int t = map.Slot(at, slot);
        if (t < 1 || t > n || seen_by[std::size_t(t)] == search) continue;
        seen_by[std::size_t(t)] = search;
        came_from[std::size_t(t)] = at;
        if (!leads_to_1[std::size_t(t)]) {
          queue.push_back(t);
          continue;
        }
        for (int back = at; back != from; back = came_from[std::size_t(back)]) {
          leads_to_1[std::size_t(back)] = 1;
        }
        leads_to_1[std::size_t(from)] = 1;
        return true;
      }
    }
    return false;
  };
  for (const SectorWarps& was : before) {
    const int s = was.sector;
    for (const int t : was.slots) {
      if (t < 1 || t > n) continue;
      bool kept = false;
      for (int now = 1; now <= 6 && !kept; ++now) kept = map.Slot(s, now) == t;
      if (kept) continue;
      // The warp from s to t is gone.
      if (reached.empty()) reached = SectorsReachableFrom(map, 1);
      if (!reached[std::size_t(t)] || !leads_to_sector_1(s)) return false;
    }
  }
  return true;
}

// Whether a sector that sector 1 reached over the warps `before` is not
// reached `now`, or one that reached sector 1 then does not now. Asked only
// of the few sectors that are cut off now: the ways back of each are looked
// for over `before`, and a search that finds no way to sector 1 marks every
// sector it passed as having none, so that no sector is searched twice.
bool LostAny(const SectorMapTable& before, const LiveReach& now) {
  const int n = before.sector_count();
  SectorSet reached_before;
  SectorSet no_way_before(std::size_t(n) + 1, 0);
  SectorSet seen(std::size_t(n) + 1, 0);
  std::vector<int> queue;
  for (int s = 1; s <= n; ++s) {
    if (!now.Reached(s)) {
      if (reached_before.empty())
        reached_before = SectorsReachableFrom(before, 1);
      if (reached_before[std::size_t(s)]) return true;
    }
    if (now.Reaching(s) || no_way_before[std::size_t(s)]) continue;
    // Did `s` lead to sector 1 before?
    queue.assign(1, s);
    seen[std::size_t(s)] = 1;
    for (std::size_t next = 0; next < queue.size(); ++next) {
      const int at = queue[next];
      if (at == 1) return true;
      for (int slot = 1; slot <= 6; ++slot) {
        const int t = before.Slot(at, slot);
        if (t < 1 || t > n || seen[std::size_t(t)]) continue;
        if (no_way_before[std::size_t(t)]) continue;
        seen[std::size_t(t)] = 1;
        queue.push_back(t);
      }
    }
    for (const int at : queue) no_way_before[std::size_t(at)] = 1;
  }
  return false;
}

class Repairer {
 public:
  Repairer(SectorMapTable& map, const SectorMapTable& before, LiveReach& now)
      : map_(map),
        before_(before),
        into_before_(before),
        reached_before_(SectorsReachableFrom(before, 1)),
        reaching_before_(reached_before_.size(), 0),
        now_(now) {
    ExtendReachBack(into_before_, 1, &reaching_before_);
  }

  ReachRepair Run() {
    const int n = map_.sector_count();
    // Near repairs as long as any is left; then one far repair, after which
    // near ones may be left again.
    for (bool far = false;;) {
      bool repaired = false;
      for (int s = 1; s <= n; ++s) {
        if (LostWayIn(s) && GiveWayIn(s, far)) repaired = true;
        if (far && repaired) break;
        if (LostWayOut(s) && GiveWayOut(s, far)) repaired = true;
        if (far && repaired) break;
      }
      if (!repaired && far) break;
      far = !repaired;
    }
    for (int s = 1; s <= n; ++s) {
      if (LostWayIn(s)) repair_.unreached.push_back(s);
      if (LostWayOut(s)) repair_.stranded.push_back(s);
    }
    return repair_;
  }

 private:
  bool LostWayIn(int s) const {
    return reached_before_[std::size_t(s)] && !now_.Reached(s);
  }
  bool LostWayOut(int s) const {
    return reaching_before_[std::size_t(s)] && !now_.Reaching(s);
  }
  bool HasRoom(int s) const { return EmptySlot(map_, s) != 0; }

  // The nearest sector that `from` leads to, `from` first, that `fits`.
  template <typename Fits>
  int NearestOnItsWay(int from, const Fits& fits) const {
    return Nearest(
        map_.sector_count(), from,
        [this](int s, const auto& visit) {
          for (int slot = 1; slot <= 6; ++slot) visit(map_.Slot(s, slot));
        },
        fits);
  }

  // The nearest sector that leads to `to`, `to` first, that `fits`.
  template <typename Fits>
  int NearestLeadingTo(int to, const Fits& fits) const {
    return Nearest(
        map_.sector_count(), to,
        [this](int s, const auto& visit) { now_.Into().ForEach(s, visit); },
        fits);
  }

  // A sector that sector 1 reaches and that has room, to warp to `s`.
  int WayInFrom(int s, bool far) const {
    const auto fits = [this](int from) {
      return NamesSector(map_, from) && now_.Reached(from) && HasRoom(from);
    };
    // No sector that sector 1 reaches warps to `s`: the warp from any of
    // these is new.
    for (int slot = 1; slot <= 6; ++slot) {
      if (fits(map_.Slot(s, slot))) return map_.Slot(s, slot);
    }
    int before = 0;
    into_before_.ForEach(s, [&](int from) {
      if (before == 0 && fits(from)) before = from;
    });
    if (before != 0 || !far) return before;
    const int from = NearestOnItsWay(s, fits);
    return from != 0 ? from : NearestOnItsWay(1, fits);
  }

  // A sector that reaches sector 1, for `from` (which does not) to warp to.
  int WayOutTo(int from, bool far) const {
    const auto fits = [this](int to) {
      return NamesSector(map_, to) && now_.Reaching(to);
    };
    int back = 0;
    now_.Into().ForEach(from, [&](int to) {
      if (back == 0 && fits(to)) back = to;
    });
    if (back != 0) return back;
    for (int slot = 1; slot <= 6; ++slot) {
      if (fits(before_.Slot(from, slot))) {
        return before_.Slot(from, slot);
      }
    }
    if (!far) return 0;
    const int to = NearestLeadingTo(from, fits);
    return to != 0 ? to : 1;
  }

  bool GiveWayIn(int s, bool far) {
    const int from = WayInFrom(s, far);
    if (from == 0) return false;
    Add(from, s, false);
    return true;
  }

  // The warp goes from `s` or from a sector that `s` leads to, none of
  // which reaches sector 1.
  bool GiveWayOut(int s, bool far) {
    int to = 0;
    const int from = NearestOnItsWay(s, [&](int t) {
      if (!HasRoom(t)) return false;
      to = WayOutTo(t, far);
      return to != 0;
    });
    if (from == 0) return false;
    Add(from, to, true);
    return true;
  }

  void Add(int from, int to, bool way_out) {
    map_.SetSlot(from, EmptySlot(map_, from), std::int16_t(to));
    now_.Added(from, to);
    repair_.warps.push_back({from, to, way_out});
  }

  SectorMapTable& map_;
  const SectorMapTable& before_;
  const WarpsInto into_before_;
  const SectorSet reached_before_;
  SectorSet reaching_before_;
  LiveReach& now_;
  ReachRepair repair_;
};

void PostRestoreNews(int from, int to) {
  for (int slot = 1; slot <= 8; ++slot) {
    if (NewsLines.Get(slot) != " ") continue;
    NewsLines.Set(slot, std::to_string(to) + " is reachable again from " +
                            std::to_string(from) + ".");
    return;
  }
}

// "way in 15 to 16, way out 19 to 18, no way in for 8", or that nothing
// was cut off.
std::string HistoryText(const ReachRepair& repair) {
  std::string text;
  const auto add = [&text](const std::string& part) {
    text += (text.empty() ? "" : ", ") + part;
  };
  for (const AddedWarp& warp : repair.warps) {
    add((warp.way_out ? "way out " : "way in ") + std::to_string(warp.from) +
        " to " + std::to_string(warp.to));
  }
  for (const int s : repair.unreached)
    add("no way in for " + std::to_string(s));
  for (const int s : repair.stranded)
    add("no way out for " + std::to_string(s));
  return text.empty() ? "nothing was cut off" : text;
}

}  // namespace

bool RepairsReach(const UtilityConfigRecord& config) {
  return EventIsOn(config, NightEventId::kReachRepair);
}

IoStatus NoteUniverse(Night& night) { return NoteStagedWarps(night); }

namespace {

// RepairReach once the quick proof has failed.
ReachRepair RepairUnproved(SectorMapTable& map, const SectorMapTable& before) {
  LiveReach now(map);
  // Most nights leave every sector reached from sector 1 and reaching it:
  // they lost nothing, whatever the universe was before them. Of the rest,
  // most leave only what was split before the night.
  if (now.Whole() || !LostAny(before, now)) return ReachRepair{};
  return Repairer(map, before, now).Run();
}

}  // namespace

ReachRepair RepairReach(SectorMapTable& map, const SectorMapTable& before) {
  std::vector<SectorWarps> changed;
  for (int s = 1; s <= map.sector_count(); ++s) {
    if (!map.SameRow(before, s)) changed.push_back({s, before.Row(s)});
  }
  if (ProvedNothingLost(map, changed)) return ReachRepair{};
  return RepairUnproved(map, before);
}

IoStatus RestoreReach(Night& night) {
  SectorMapTable map;
  IoStatus status = StagedWarpsForChange(night, &map);
  if (!status.ok()) return status;
  // The proof needs only the sectors the night changed; the whole universe
  // as noted is made only when it fails.
  ReachRepair repair;
  if (!ProvedNothingLost(map, NotedWarpChanges(night))) {
    SectorMapTable before;
    NotedWarps(night, &before);
    repair = RepairUnproved(map, before);
  }
  for (const AddedWarp& warp : repair.warps) {
    const std::string lane =
        std::to_string(warp.from) + " to " + std::to_string(warp.to);
    if (warp.way_out) {
      night.SysopLog.WriteLine("Lane Out Restored : " + lane);
    } else {
      PostRestoreNews(warp.from, warp.to);
      night.SysopLog.WriteLine("Lane Restored : " + lane);
    }
  }
  for (const int s : repair.unreached) {
    night.SysopLog.WriteLine("Lane Not Restored : " + std::to_string(s) +
                             " (no sector that sector 1 reaches has room)");
  }
  for (const int s : repair.stranded) {
    night.SysopLog.WriteLine("Lane Out Not Restored : " + std::to_string(s) +
                             " (no room in it or where it leads)");
  }
  night.History.Add("reach", HistoryText(repair));
  if (!repair.warps.empty()) StageChangedWarps(night, map);
  return OkStatus();
}
