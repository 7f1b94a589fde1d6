// The wandering worm hole: Wormy, a sector with six random exits, moves
// through the universe from run to run; two further sectors are joined to
// each other. Its state between runs lies in KELVEXOR.DAT, with the sector
// file's signature to notice a new game.
#pragma once

#include <array>
#include <cstdint>

#include "platform/files.h"

struct Night;

// One sector of the worm hole with its six words.
struct WormHoleGroup {
  std::int16_t sector = 0;
  std::array<std::int16_t, 6> words{};
};

struct WormHoleStateRecord {
  // Read from KELVEXOR.DAT.
  std::int16_t stored_signature = 0;
  WormHoleGroup old_joined1;
  WormHoleGroup old_wormy;
  WormHoleGroup old_joined2;
  // Made by MoveWormHole and written by SaveWormHole: J1, W with its exits
  // E1 to E6, J2.
  WormHoleGroup joined1;
  WormHoleGroup wormy;
  WormHoleGroup joined2;
};

extern WormHoleStateRecord WormHoleState;

// Restores the sector where Wormy was, draws the joined sectors and Wormy's
// new sector with six exits, and writes these warps to the staged sector
// file in one pass. KELVEXOR.DAT is read without error checks:
// a missing or short file leaves the unread words at their defaults. A
// stored word outside 0 to N is not restored.
IoStatus MoveWormHole(Night& night);

// Stages the signature and the worm hole's state as the new KELVEXOR.DAT and
// logs where Wormy is. Runs on every run.
IoStatus SaveWormHole(Night& night);
