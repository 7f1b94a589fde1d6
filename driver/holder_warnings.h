// What the night says of the game's files whose holders the system cannot
// see (a file of another user, a network drive): the night goes on without
// the safeguard for them, so the sysop hears of it where it counts, in the
// warnings of the night itself (VEXORED WARNING : on the console, in
// VEXOR.ERR and in the sysop log), not only in VEXORED --check.
#pragma once

#include <string>
#include <vector>

#include "gamedata/night.h"

// One warning for each reason in `unseen`, in the order first met, naming
// every file of that reason and what the sysop can do; none for none.
std::vector<std::string> UnseenHolderWarnings(
    const std::vector<UnseenHolders>& unseen);
