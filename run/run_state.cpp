// The run's state beside its records, and the reset of the records this
// layer owns.
#include "run/run_state.h"

#include "run/config.h"
#include "run/history.h"
#include "run/logs.h"
#include "run/news.h"
#include "run/night_stage.h"

RunStateRecord RunState;

void ResetRunRecords() {
  UtilityConfig = UtilityConfigRecord{};
  RunState = RunStateRecord{};
  NewsLines.Reset();
  SysopLog.Reset();
  UserLog.Reset();
  StagedNight.Reset();
  HistoryLog.Reset();
  History.Reset();
}
