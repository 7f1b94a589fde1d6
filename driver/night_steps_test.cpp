#include "driver/night_steps.h"

#include <gtest/gtest.h>

namespace {

// Each row of the events' table has its function, in the table's order.
TEST(EventSteps, BindEveryEventInItsOrder) {
  const std::vector<EventStep>& steps = EventSteps();
  ASSERT_EQ(steps.size(), NightEvents().size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].id, NightEvents()[i].id) << "step " << i;
    EXPECT_NE(steps[i].run, nullptr) << "step " << i;
  }
  // The reach repair needs the universe as the night found it.
  EXPECT_NE(steps[static_cast<std::size_t>(NightEventId::kReachRepair)].before,
            nullptr);
}

}  // namespace
