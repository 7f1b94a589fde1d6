// KELVEXOR.DAT as the night leaves it.
#include "gamedata/worm_hole_file.h"

StagedFile WormHoleFile;
