// The alien race advance: up to 99 drawn sectors that hold neither fighters
// nor mines receive a garrison owned by the aliens, written in one pass
// over the sector file that keeps the previous file as SECTTEMP.D8A.
#include "events/aliens.h"

#include <vector>

#include "gamedata/night_state.h"
#include "gamedata/sector_file.h"
#include "gamedata/settings.h"
#include "platform/random.h"
#include "run/config.h"
#include "run/history.h"
#include "run/run_state.h"

namespace {

constexpr std::uint16_t kAlienOwner = 65010;

}  // namespace

IoStatus AdvanceAliens(Night& night) {
  const int n = night.RunState.sector_count;
  // In range the draw count N - 11 is never negative.
  IoStatus status = CheckSectorCount(n);
  if (!status.ok()) return status;

  // Entries 1 to AlienAdvanceCount - 1 of the 100 get a sector from 10 to
  // N - 2; a sector drawn twice is marked once.
  std::vector<bool> drawn(static_cast<std::size_t>(n) + 1, false);
  for (int entry = 1; entry <= 100; ++entry) {
    if (entry >= UtilityConfig.AlienAdvanceCount) break;
    const int sector = RunDraw(static_cast<std::uint16_t>(n - 11)) + 10;
    drawn[static_cast<std::size_t>(sector)] = true;
  }

  std::vector<int> sectors;
  for (int s = 1; s <= n; ++s) {
    if (drawn[static_cast<std::size_t>(s)]) sectors.push_back(s);
  }
  const unsigned strength = GameSettings.AlienStrengthBase() % 200u;
  std::string placed;
  int count = 0;
  status = RewriteSectorRecords(
      night, sectors, [&](int sector, SectorRecord& record) {
        if (record.Fighters() != 0 || record.Mines() != 0) return;
        record.SetFighters(static_cast<std::int32_t>(2 * strength));
        record.SetFighterOwner(kAlienOwner);
        record.SetMines(static_cast<std::uint8_t>(strength % 50));
        record.SetMineOwner(kAlienOwner);
        placed += (placed.empty() ? "" : ", ") + std::to_string(sector);
        ++count;
      });
  if (status.ok() && count > 0) {
    night.History.Add("alien garrisons",
                      std::to_string(count) + " placed, in sectors " + placed);
  }
  return status;
}
