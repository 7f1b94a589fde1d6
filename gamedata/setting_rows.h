// The game settings that the night randomizes and the players' report
// shows, one row each: the switch, the limits and the field of a setting,
// how the randomizers draw and log it, and where the report fills its line.
#pragma once

#include <cstdint>
#include <vector>

#include "gamedata/settings.h"
#include "run/config.h"

struct SettingRow {
  const char* name;
  // The report's line (3 to 12) and its bar, from `bar_column` (1-based)
  // on: `on` switches it on, and it shows `value` between `low` and `high`,
  // each taken with its own width and sign.
  int report_line;
  int bar_column;
  bool UtilityConfigRecord::*on;
  long (*value)(const UtilityConfigRecord&, const GameSettingsRecord&);
  long (*low)(const UtilityConfigRecord&);
  long (*high)(const UtilityConfigRecord&);
  // A randomized setting: its place in the randomizers' order (1 to 8; 0
  // for a setting that is only shown), the bits its drawn value keeps, the
  // field it goes to, and the sysop log's words for it (nullptr: no line).
  int randomizer;
  int bits;
  void (*store)(GameSettingsRecord&, std::uint16_t);
  const char* label;
  // The rest of the report line: a YES mark from `yes_column` when `yes`
  // is on, and the news of slot `news_slot` from `news_column` (0: none).
  int yes_column;
  bool UtilityConfigRecord::*yes;
  int news_column;
  int news_slot;
};

// The settings in the order of the report's lines 3 to 12.
const std::vector<SettingRow>& SettingRows();

// The row of report line `line`, or nullptr for a line without one.
const SettingRow* SettingRowOfLine(int line);
