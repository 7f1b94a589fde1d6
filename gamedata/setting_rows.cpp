// The game settings' rows. Line 6's news stands at column 115, not 108 like
// that of lines 5 and 7; line 10 shows the space lanes change's attempts
// between 1 and themselves.
#include "gamedata/setting_rows.h"

namespace {

using C = UtilityConfigRecord;
using G = GameSettingsRecord;

}  // namespace

// Builds the table on the first call and hands out the same vector from then on. Entries are
// positional, so each must follow the field order of SettingRow: two neighbouring ints such as the
// place and the bits could be swapped and still compile. The lambdas capture nothing, which is
// what lets them become plain function pointers.
const std::vector<SettingRow>& SettingRows() {
  // Rows stand in report order, which is not the randomizers' order: turns is second here but
  // drawn first, and photon duration comes before planet density but is drawn after it. The two
  // rows with place 0 have a null `store`, so check it before calling. The getters widen to long
  // with the field's own sign: bytes FF FF give -1 as colonist regeneration but 65535 as photon
  // duration. Stores into one-byte fields drop the high byte, so 300 would land as 44.
  static const std::vector<SettingRow> kRows = {
      {"colonist regeneration", 3, 41, &C::RandomizeColonists,
       [](const C&, const G& g) -> long { return g.ColonistRegen(); },
       [](const C& c) -> long { return c.ColonistMin; },
       [](const C& c) -> long { return c.ColonistMax; }, 2, 16,
       [](G& g, std::uint16_t v) { g.SetColonistRegen(std::int16_t(v)); },
       "Colonist : ", 0, nullptr, 0, 0},
      {"turns", 4, 46, &C::RandomizeTurns,
       [](const C&, const G& g) -> long { return g.Turns(); },
       [](const C& c) -> long { return c.TurnsMin; },
       [](const C& c) -> long { return c.TurnsMax; }, 1, 16,
       [](G& g, std::uint16_t v) { g.SetTurns(std::int16_t(v)); }, nullptr, 74,
       &C::WanderingWormHole, 0, 0},
      {"port regeneration", 5, 41, &C::RandomizePortRegen,
       [](const C&, const G& g) -> long { return g.PortRegen(); },
       [](const C& c) -> long { return c.PortRegenMin; },
       [](const C& c) -> long { return c.PortRegenMax; }, 3, 8,
       [](G& g, std::uint16_t v) { g.SetPortRegen(std::int16_t(v)); },
       "Port Regen Set To : ", 67, &C::MoveFirstSpecialPort, 108, 1},
      {"photon duration", 6, 46, &C::RandomizePhoton,
       [](const C&, const G& g) -> long { return g.PhotonDuration(); },
       [](const C& c) -> long { return c.PhotonMin; },
       [](const C& c) -> long { return c.PhotonMax; }, 5, 8,
       [](G& g, std::uint16_t v) { g.SetPhotonDuration(v); },
       "Photon Duration Setting : ", 74, &C::MoveOtherSpecialPorts, 115, 2},
      {"navigation hazard decay", 7, 41, &C::RandomizeNavHaz,
       [](const C&, const G& g) -> long { return g.NavHazDecay(); },
       [](const C& c) -> long { return c.NavHazMin; },
       [](const C& c) -> long { return c.NavHazMax; }, 6, 8,
       [](G& g, std::uint16_t v) { g.SetNavHazDecay(std::uint8_t(v)); },
       "Nav-Haz Setting : ", 67, &C::AlienAdvance, 108, 3},
      {"planet density", 8, 46, &C::RandomizePlanetDensity,
       [](const C&, const G& g) -> long { return g.PlanetDensity(); },
       [](const C& c) -> long { return c.PlanetDensityMin; },
       [](const C& c) -> long { return c.PlanetDensityMax; }, 4, 8,
       [](G& g, std::uint16_t v) { g.SetPlanetDensity(std::uint8_t(v)); },
       "Planet Density Setting : ", 0, nullptr, 94, 4},
      {"reported setting", 9, 41, &C::ShowReportedSetting,
       [](const C&, const G& g) -> long { return g.ReportedSetting(); },
       [](const C& c) -> long { return c.ReportedSettingMin; },
       [](const C& c) -> long { return c.ReportedSettingMax; }, 0, 0, nullptr,
       nullptr, 0, nullptr, 87, 5},
      {"space lanes changes", 10, 46, &C::SpaceLanesChange,
       [](const C& c, const G&) -> long { return c.PemaWarps; },
       [](const C&) -> long { return 1; },
       [](const C& c) -> long { return c.PemaWarps; }, 0, 0, nullptr, nullptr,
       0, nullptr, 94, 6},
      {"Ferrengi skittishness", 11, 41, &C::RandomizeFerrengi,
       [](const C&, const G& g) -> long { return g.FerrengiSkittish(); },
       [](const C& c) -> long { return c.FerrengiMin; },
       [](const C& c) -> long { return c.FerrengiMax; }, 7, 8,
       [](G& g, std::uint16_t v) { g.SetFerrengiSkittish(std::uint8_t(v)); },
       "Ferr Skittish : ", 0, nullptr, 87, 7},
      {"alien skittishness", 12, 46, &C::RandomizeAliens,
       [](const C&, const G& g) -> long { return g.AlienSkittish(); },
       [](const C& c) -> long { return c.AlienMin; },
       [](const C& c) -> long { return c.AlienMax; }, 8, 8,
       [](G& g, std::uint16_t v) { g.SetAlienSkittish(std::uint8_t(v)); },
       "Alien Skittish : ", 0, nullptr, 94, 8},
  };
  // The vector is const and lives until the program ends, so references and pointers to its rows
  // stay good.
  return kRows;
}

const SettingRow* SettingRowOfLine(int line) {
  // Bound by reference, because the address of a row is returned and a copy would be gone by then.
  for (const SettingRow& row : SettingRows()) {
    // No two rows share a line, so the first match is the sole one.
    if (row.report_line == line) return &row;
  }
  // Reached for lines outside 3 to 12, such as 2 or 13.
  return nullptr;
}
