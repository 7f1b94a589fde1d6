// The port relocation.
#include "events/port_relocation.h"

#include <algorithm>

#include "gamedata/night_state.h"
#include "gamedata/port_file.h"
#include "gamedata/sector_file.h"
#include "gamedata/settings.h"
#include "platform/random.h"
#include "run/config.h"
#include "run/history.h"
#include "run/run_state.h"

namespace {

constexpr int kPickDraws = 50;
constexpr std::int16_t kFirstUsableEntry = 10;
constexpr int kCandidateEntries = 100;

// Moves special port `n` (1 to 3) from its loaded sector to `picked` and
// records where it lies afterwards.
IoStatus MoveSpecialPort(Night& night, int n, std::int16_t picked) {
  const std::int16_t old_sector =
      night.RunState.loaded_special_port_sectors[std::size_t(n - 1)];
  std::int16_t sector = picked;
  IoStatus status = MovePort(night, old_sector, sector);
  if (!status.ok()) return status;
  GameSettings.SetSpecialPortSector(n, sector);
  if (sector != old_sector) {
    night.History.Add("special port " + std::to_string(n),
                      "moved from sector " + std::to_string(old_sector) +
                          " to " + std::to_string(sector));
  }
  return OkStatus();
}

}  // namespace

bool PickCandidateSector(std::int16_t* sector) {
  *sector = 0;
  const int filled = std::clamp(CandidateSectors.count, 0, kCandidateEntries);
  for (int draw = 0; draw < kPickDraws; ++draw) {
    const int number = RunDraw(std::uint16_t(filled)) + 1;
    std::int16_t& entry = CandidateSectors.Entry(number);
    if (entry >= kFirstUsableEntry) {
      *sector = entry;
      entry = 0;  // no later pick can take it
      return true;
    }
  }
  return false;
}

IoStatus RelocateSpecialPorts(Night& night) {
  std::int16_t picked = 0;
  if (UtilityConfig.MoveFirstSpecialPort && PickCandidateSector(&picked)) {
    IoStatus status = MoveSpecialPort(night, 1, picked);
    if (!status.ok()) return status;
  }
  if (UtilityConfig.MoveOtherSpecialPorts) {
    std::int16_t second = 0;
    std::int16_t third = 0;
    // Both sectors are picked before either port moves, so a failed pick
    // moves neither of the pair.
    if (!PickCandidateSector(&second)) return OkStatus();
    if (!PickCandidateSector(&third)) return OkStatus();
    IoStatus status = MoveSpecialPort(night, 2, second);
    if (!status.ok()) return status;
    return MoveSpecialPort(night, 3, third);
  }
  return OkStatus();
}
