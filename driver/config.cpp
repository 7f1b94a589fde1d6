// Reading KELVEXOR.CFG.
#include "driver/config.h"

#include "driver/report.h"
#include "driver/stop.h"
#include "platform/console.h"

UtilityConfigRecord UtilityConfig;

UtilityConfigRecord ParseUtilityConfig(DosTextReader& reader) {
  UtilityConfigRecord config;
  (void)reader;
  return config;
}

void ReadUtilityConfig() {
  NewsLines.Reset();
  DosTextReader reader;
  if (!reader.Open(kConfigFileName).ok()) {
    RunConsole().WriteLine("Cannot find Config file!");
    StopRun(0);
  }
  UtilityConfig = ParseUtilityConfig(reader);
}
