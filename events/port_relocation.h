// The port relocation: the first special port, and the second and third as
// a pair, move to sectors picked from CandidateSectors.
#pragma once

#include <cstdint>

#include "platform/files.h"

struct Night;

// One pick from CandidateSectors: at most 50 draws; true with the sector
// (its entry cleared) when a usable entry (10 or more) was drawn.
bool PickCandidateSector(std::int16_t* sector);

// Moves the special ports that the switches name and sets the three
// SpecialPortSector fields from what MovePort hands back.
IoStatus RelocateSpecialPorts(Night& night);
