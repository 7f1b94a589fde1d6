// The night's events, one row each, in the order a night runs them: the
// switch that turns each on, the heading the console shows for it, and the
// night's files it writes and reads. The rules of which files a night
// needs (see night_files.h), and with them the start's checks of room and
// of holders, are read from these rows; the driver binds each row to the
// event's function (driver/night_steps.cpp). A new event is one row here
// and its function there.
#pragma once

#include <cstddef>
#include <vector>

#include "run/config.h"
#include "run/night_files.h"

enum class NightEventId {
  kWormHole,      // the wandering worm hole moves
  kAliens,        // alien garrisons advance
  kSpaceLanes,    // the space lanes are rewired
  kReachRepair,   // what the worm hole and the lanes cut off gets a way
  kSpecialPorts,  // the special ports move
  kSettings,      // the game settings get new random values
};
constexpr std::size_t kNightEventCount = 6;

// When the console shows an event's heading.
enum class HeadingShown {
  kWhenOn,  // only on a night that runs the event
  kAlways,  // on every night, the event on or not
  kNever,   // the event has no heading of its own
};

struct NightEvent {
  NightEventId id;
  // The configuration's switch: true when a night with `config` runs the
  // event.
  bool (*on)(const UtilityConfigRecord& config);
  const char* heading;  // after " >>" on the console; null with kNever
  HeadingShown shown;
  // The night's files the event may write, and those it reads beside the
  // game files that every night reads.
  std::vector<NightFileId> writes;
  std::vector<NightFileId> reads;
};

// Every row, in the order a night runs them; row i has the id i.
const std::vector<NightEvent>& NightEvents();
const NightEvent& NightEventOf(NightEventId id);

// True when a night with `config` runs the event.
bool EventIsOn(const UtilityConfigRecord& config, NightEventId id);
// True when an event that a night with `config` runs writes, or reads, the
// file.
bool EventsWrite(const UtilityConfigRecord& config, NightFileId file);
bool EventsRead(const UtilityConfigRecord& config, NightFileId file);
