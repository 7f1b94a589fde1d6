// The night's events bound to their functions.
#include "driver/night_steps.h"

#include "driver/run.h"
#include "events/aliens.h"
#include "events/port_relocation.h"
#include "events/randomizers.h"
#include "events/reach_repair.h"
#include "events/space_lanes.h"
#include "events/worm_hole.h"
#include "gamedata/night_state.h"
#include "platform/interrupt.h"
#include "run/config.h"

namespace {

IoStatus RunWormHole(Night& night) { return MoveWormHole(night); }

IoStatus RunAliens(Night& night) { return AdvanceAliens(night); }

IoStatus RunSpaceLanes(Night& night) {
  // A failed load ends the step before any lane is changed or the map is saved.
  IoStatus status = LoadSectorMap(night);
  if (!status.ok()) return status;
  ChangeSpaceLanes(night);
  // Comes after the lane changes and before the save, so the saved map has been through it.
  RemoveDuplicateWarps();
  SaveSectorMap(night);
  return OkStatus();
}

// The universe as the night found it, before any event rewires a warp.
IoStatus NoteReach(Night& night) { return NoteUniverse(night); }

IoStatus RunReachRepair(Night& night) { return RestoreReach(night); }

IoStatus RunSpecialPorts(Night& night) { return RelocateSpecialPorts(night); }

IoStatus RunSettings(Night& night) {
  RandomizeSettings(night);
  return OkStatus();
}

}  // namespace

// The rows must stand in the order of NightEvents(): RunNightEvents pairs the two lists by index
// alone and does not compare the ids.
const std::vector<EventStep>& EventSteps() {
  using E = NightEventId;
  static const std::vector<EventStep> steps = {
      {E::kWormHole, nullptr, RunWormHole},
      {E::kAliens, nullptr, RunAliens},
      {E::kSpaceLanes, nullptr, RunSpaceLanes},
      {E::kReachRepair, NoteReach, RunReachRepair},
      {E::kSpecialPorts, nullptr, RunSpecialPorts},
      {E::kSettings, nullptr, RunSettings},
  };
  return steps;
}

IoStatus RunNightEvents(Night& night) {
  const std::vector<NightEvent>& events = NightEvents();
  const std::vector<EventStep>& steps = EventSteps();
  // A pass of its own ahead of all the events: NoteReach belongs to the fourth row, yet must see
  // the warps before the worm hole in the first row moves.
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (steps[i].before != nullptr && events[i].on(UtilityConfig)) {
      IoStatus status = steps[i].before(night);
      if (!status.ok()) return status;
    }
  }
  for (std::size_t i = 0; i < events.size(); ++i) {
    const NightEvent& event = events[i];
    const bool on = event.on(UtilityConfig);
    // An event switched off still shows its heading when that is kAlways; it is then skipped
    // below.
    if (event.shown == HeadingShown::kAlways ||
        (event.shown == HeadingShown::kWhenOn && on)) {
      ShowHeading(event.heading);
    }
    if (!on) continue;
    // A failure here leaves the later events unrun.
    IoStatus status = steps[i].run(night);
    if (!status.ok()) return status;
    // Reached only once an event has finished without error, so a stop is acted on between events
    // here.
    ActOnStopSignal();
  }
  return OkStatus();
}
