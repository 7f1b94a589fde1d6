// Loading and saving HVSTW.CFG.
#include "gamedata/settings.h"

#include <cstddef>
#include <utility>

GameSettingsRecord GameSettings;
StagedFile GameSettingsFile;

IoStatus LoadGameSettings() {
  File file;
  IoStatus status = file.Open(kGameSettingsFileName, OpenMode::kRead);
  if (!status.ok()) return status;
  // Read into a copy: a short file (error 100) leaves GameSettings as it was.
  GameSettingsRecord loaded;
  status = file.Read(loaded.bytes.data(), loaded.bytes.size());
  if (!status.ok()) return status;
  // Whatever the game keeps after the record goes back unchanged.
  std::uint8_t buffer[4096];
  for (;;) {
    std::size_t got = 0;
    status = file.ReadSome(buffer, sizeof buffer, &got);
    if (!status.ok()) return status;
    if (got == 0) break;
    loaded.tail.insert(loaded.tail.end(), buffer, buffer + got);
  }
  status = file.Close();
  if (!status.ok()) return status;
  GameSettings = std::move(loaded);
  return OkStatus();
}

IoStatus SaveGameSettings() {
  std::vector<std::uint8_t> bytes(GameSettings.bytes.begin(),
                                  GameSettings.bytes.end());
  bytes.insert(bytes.end(), GameSettings.tail.begin(), GameSettings.tail.end());
  GameSettingsFile.Set(std::move(bytes));
  return OkStatus();
}
