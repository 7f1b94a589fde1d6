// The night's events bound to their functions: the driver runs the rows of
// NightEvents (run/night_events.h) in their order, each through its step
// here, with the console's headings the rows ask for.
#pragma once

#include <vector>

#include "platform/files.h"
#include "run/night_events.h"

struct Night;

// One event's functions. `before`, when given, runs before the night's first
// event (on a night that runs this one); `run` runs it.
struct EventStep {
  NightEventId id;
  IoStatus (*before)(Night& night);
  IoStatus (*run)(Night& night);
};

// The steps, in the order of NightEvents: step i binds row i.
const std::vector<EventStep>& EventSteps();

// Runs the events that UtilityConfig switches on, in their order, on
// `night`, each heading shown as its row says. Fails as the first event that
// fails; the stop signal is acted on after each event.
IoStatus RunNightEvents(Night& night);
