// The eight game setting randomizers: each switched-on setting gets a random
// value from its lower limit up to one below its upper limit.
#pragma once

#include "platform/files.h"

// Runs the eight randomizers in order; the file operations are the
// sysop-log lines.
IoStatus RandomizeSettings();
