// The run's state beside its records, and the reset of the records this
// layer owns.
#include "run/run_state.h"

#include "run/config.h"
#include "run/news.h"

void ResetRunRecords() {
  UtilityConfig = UtilityConfigRecord{};
  NewsLines.Reset();
}
