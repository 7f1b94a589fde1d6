// State that the run driver keeps for the whole run besides the records of
// the configuration, the settings, the news and the candidates.
#pragma once

#include <array>
#include <cstdint>

struct RunStateRecord {
  // The run's sector count: a copy of SectorCount taken right after the
  // settings are loaded. Every pass over the sector file uses it.
  std::int16_t sector_count = 0;
  // SpecialPortSector1 to 3 as they were loaded, for the port relocation.
  std::array<std::int16_t, 3> loaded_special_port_sectors{};
};

extern RunStateRecord RunState;
