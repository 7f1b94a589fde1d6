// The eight game setting randomizers: each switched-on setting gets a random
// value from its lower limit up to one below its upper limit.
#pragma once

struct Night;

// Runs the eight randomizers in order, each with its sysop-log line.
void RandomizeSettings(Night& night);
