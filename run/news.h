// The news of the night: eight short texts that the sector map load picks
// and the players' report shows.
#pragma once

#include <array>
#include <string>

// Eight news texts of up to 40 characters, numbered 1 to 8.
struct NewsLinesRecord {
  std::array<std::string, 8> slots;
  // REQUIRES: 1 <= slot <= 8.
  const std::string& Get(int slot) const { return slots[slot - 1]; }
  // Stores `text`, cut to its first 40 characters, in `slot` (1 to 8).
  void Set(int slot, const std::string& text);
  // Every slot a single blank.
  void Reset();
};

extern NewsLinesRecord NewsLines;
