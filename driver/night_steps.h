// The night's events bound to their functions: the driver runs the rows of
// NightEvents (run/night_events.h) in their order, each through its step
// here, with the console's headings the rows ask for.
#pragma once

#include <vector>

#include "gamedata/sector_file.h"
#include "platform/files.h"
#include "run/night_events.h"

// What the events of one night hand on to each other: the warps the reach
// repair keeps, noted before the first event.
struct EventState {
  SectorMapTable warps_before;
};

// One event's functions. `before`, when given, runs before the night's first
// event (on a night that runs this one); `run` runs it.
struct EventStep {
  NightEventId id;
  IoStatus (*before)(EventState& state);
  IoStatus (*run)(EventState& state);
};

// The steps, in the order of NightEvents: step i binds row i.
const std::vector<EventStep>& EventSteps();

// Runs the events that UtilityConfig switches on, in their order, each
// heading shown as its row says. Fails as the first event that fails; the
// stop signal is acted on after each event.
IoStatus RunNightEvents();
