// Loading and saving HVSTW.CFG.
#include "gamedata/settings.h"

#include <cstddef>
#include <utility>

GameSettingsRecord GameSettings;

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
  ReplacementFile file;
  IoStatus status = file.Create(kGameSettingsFileName);
  if (!status.ok()) return status;
  status = file.Write(GameSettings.bytes.data(), GameSettings.bytes.size());
  if (!status.ok()) return status;
  status = file.Write(GameSettings.tail.data(), GameSettings.tail.size());
  if (!status.ok()) return status;
  return file.Commit();
}
