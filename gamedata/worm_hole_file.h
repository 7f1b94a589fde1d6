// KELVEXOR.DAT, the worm hole's state between nights: its name and the
// file as the night will leave it.
#pragma once

#include "platform/staged_file.h"

constexpr const char* kWormHoleFileName = "KELVEXOR.DAT";

// KELVEXOR.DAT as the night will leave it, for the night's commit.
extern StagedFile WormHoleFile;
