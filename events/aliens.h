// The alien race advance: garrisons of fighters and mines go into randomly
// drawn empty sectors of the sector file.
#pragma once

#include "platform/files.h"

struct Night;

// Draws the alien sectors and rewrites the sector file through SECTTEMP.D8A.
IoStatus AdvanceAliens(Night& night);
