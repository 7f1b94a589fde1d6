// Loading and saving HVSTW.CFG.
#include "gamedata/settings.h"

GameSettingsRecord GameSettings;

IoStatus LoadGameSettings() { return OkStatus(); }
IoStatus SaveGameSettings() { return OkStatus(); }
