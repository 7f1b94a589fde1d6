// Loading and saving HVSTW.CFG.
#include "gamedata/settings.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "gamedata/night_state.h"

GameSettingsRecord GameSettings;

IoStatus LoadGameSettings(Night& night) {
  FileBytes bytes;
  FileStamp stamp;
  // The stamp is taken before the bytes are read, so a file rewritten in between is noted with the
  // older stamp, not with one newer than its contents.
  IoStatus status = StampOfFile(kGameSettingsFileName, &stamp);
  if (status.ok()) status = ReadWholeFile(kGameSettingsFileName, &bytes);
  if (!status.ok()) return status;
  // A short file (error 100) leaves GameSettings as it was.
  if (bytes.size() < GameSettingsRecord::kSize) {
    return ErrorStatus(dos_error::kReadPastEnd, "read",
                       ResolveFileName(kGameSettingsFileName));
  }
  // Noted only after the length check, so a failed load returns without telling the stage of any
  // read.
  night.StagedNight.NoteRead(NightFileId::kSettings,
                             FileState::Of(bytes.data(), bytes.size()), stamp);
  // The record is put together aside, so GameSettings goes from the old settings to the new in one
  // move.
  GameSettingsRecord loaded;
  std::copy(bytes.begin(), bytes.begin() + GameSettingsRecord::kSize,
            loaded.bytes.begin());
  // Whatever the game keeps after the record goes back unchanged.
  loaded.tail.assign(bytes.begin() + GameSettingsRecord::kSize, bytes.end());
  GameSettings = std::move(loaded);
  return OkStatus();
}

void SaveGameSettings(Night& night) {
  std::vector<std::uint8_t> bytes(GameSettings.bytes.begin(),
                                  GameSettings.bytes.end());
  // The tail follows the record directly, as it lay in the file: 153 bytes and a tail of 37 give
  // 190 again.
  bytes.insert(bytes.end(), GameSettings.tail.begin(), GameSettings.tail.end());
  night.StagedNight.SetBytes(NightFileId::kSettings, std::move(bytes));
}
