// The game setting randomizers.
//
// Each switched-on row draws r from the count (upper - lower) taken as an
// unsigned 16-bit difference that wraps, and stores lower + r cut to the
// field's value width. Limits are not checked: limits the wrong way round
// wrap to a large count, equal limits give the lower limit.
#include "events/randomizers.h"

#include <cstdint>
#include <string>

#include "driver/config.h"
#include "driver/logs.h"
#include "gamedata/settings.h"
#include "platform/random.h"

namespace {

// One progress dot and one draw for a row whose switch is on: the low 16
// bits of lower + r.
std::uint16_t DrawBetween(int lower, int upper) {
  ProgressDot();
  const std::uint16_t count = static_cast<std::uint16_t>(
      static_cast<std::uint16_t>(upper) - static_cast<std::uint16_t>(lower));
  const std::uint16_t r = RunRandom().Draw(count);
  return static_cast<std::uint16_t>(static_cast<std::uint16_t>(lower) + r);
}

std::int16_t AsSigned16(std::uint16_t v) {
  return static_cast<std::int16_t>(v >= 0x8000u ? int(v) - 0x10000 : int(v));
}

// An 8-bit row: draws, puts the low 8 bits in *value and logs `label` with
// that value.
IoStatus Draw8(int lower, int upper, const char* label, std::uint8_t* value) {
  *value = static_cast<std::uint8_t>(DrawBetween(lower, upper) & 0xFFu);
  return SysopLog.WriteLine(label + std::to_string(int(*value)));
}

}  // namespace

IoStatus RandomizeSettings() {
  const UtilityConfigRecord& c = UtilityConfig;
  GameSettingsRecord& g = GameSettings;
  std::uint8_t v8 = 0;

  if (c.RandomizeTurns) {
    g.SetTurns(AsSigned16(DrawBetween(c.TurnsMin, c.TurnsMax)));
  }
  if (c.RandomizeColonists) {
    const std::int16_t v =
        AsSigned16(DrawBetween(c.ColonistMin, c.ColonistMax));
    IoStatus status = SysopLog.WriteLine("Colonist : " + std::to_string(v));
    if (!status.ok()) return status;
    g.SetColonistRegen(v);
  }
  if (c.RandomizePortRegen) {
    IoStatus status =
        Draw8(c.PortRegenMin, c.PortRegenMax, "Port Regen Set To : ", &v8);
    if (!status.ok()) return status;
    g.SetPortRegen(v8);
  }
  if (c.RandomizePlanetDensity) {
    IoStatus status = Draw8(c.PlanetDensityMin, c.PlanetDensityMax,
                            "Planet Density Setting : ", &v8);
    if (!status.ok()) return status;
    g.SetPlanetDensity(v8);
  }
  if (c.RandomizePhoton) {
    IoStatus status =
        Draw8(c.PhotonMin, c.PhotonMax, "Photon Duration Setting : ", &v8);
    if (!status.ok()) return status;
    g.SetPhotonDuration(v8);
  }
  if (c.RandomizeNavHaz) {
    IoStatus status =
        Draw8(c.NavHazMin, c.NavHazMax, "Nav-Haz Setting : ", &v8);
    if (!status.ok()) return status;
    g.SetNavHazDecay(v8);
  }
  if (c.RandomizeFerrengi) {
    IoStatus status =
        Draw8(c.FerrengiMin, c.FerrengiMax, "Ferr Skittish : ", &v8);
    if (!status.ok()) return status;
    g.SetFerrengiSkittish(v8);
  }
  if (c.RandomizeAliens) {
    IoStatus status = Draw8(c.AlienMin, c.AlienMax, "Alien Skittish : ", &v8);
    if (!status.ok()) return status;
    g.SetAlienSkittish(v8);
  }
  return OkStatus();
}
