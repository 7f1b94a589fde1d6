// The game setting randomizers.
//
// Each switched-on row draws r from the count (upper - lower) taken as an
// unsigned 16-bit difference that wraps, and stores lower + r cut to the
// field's value width. Limits are not checked: limits the wrong way round
// wrap to a large count, equal limits give the lower limit.
#include "events/randomizers.h"

#include <cstdint>
#include <string>

#include "gamedata/night_state.h"
#include "gamedata/setting_rows.h"
#include "gamedata/settings.h"
#include "platform/random.h"
#include "run/config.h"
#include "run/history.h"
#include "run/logs.h"

void RandomizeSettings(Night& night) {
  // The rows in the randomizers' order; one progress dot and one draw for
  // each switched on.
  for (int order = 1; order <= 8; ++order) {
    for (const SettingRow& row : SettingRows()) {
      if (row.randomizer != order || !(UtilityConfig.*row.on)) continue;
      ProgressDot();
      const std::uint16_t low = static_cast<std::uint16_t>(row.low(UtilityConfig));
      const std::uint16_t high =
          static_cast<std::uint16_t>(row.high(UtilityConfig));
      const std::uint16_t r = RunDraw(static_cast<std::uint16_t>(high - low));
      std::uint16_t value = static_cast<std::uint16_t>(low + r);
      if (row.bits == 8) value &= 0xFFu;
      const long before = row.value(UtilityConfig, GameSettings);
      if (row.label != nullptr) {
        // A 16-bit value is logged as the signed number it is.
        const std::string text =
            row.bits == 16 ? std::to_string(static_cast<std::int16_t>(value))
                           : std::to_string(value);
        night.SysopLog.WriteLine(row.label + text);
      }
      row.store(GameSettings, value);
      const long after = row.value(UtilityConfig, GameSettings);
      if (after != before) {
        night.History.Add(
            row.name, std::to_string(before) + " -> " + std::to_string(after));
      }
    }
  }
}
