// What KELVEXOR.CFG says in a way the sysop likely did not mean: each in
// words, for `vexored --check` (WARNING:) and for the night, which says the
// same (VEXORED WARNING :) on the console, in VEXOR.ERR and in the sysop
// log, and goes on reading the file exactly as it always does.
#pragma once

#include <string>
#include <vector>

#include "run/config.h"

// The warnings of a reading: an empty line 3; lines that moved down below
// empty lines (after which nothing more is said: every later line is read
// from the wrong one); text or a tab where a switch belongs; a malformed
// number and the lines it blanks; a number too big for its field; lines
// missing at the end of the file; a lower limit at or above its upper one
// where the setting is switched on; port moves switched on without the
// space lanes change, which they need. A file saved as UTF-16 gives that
// one warning alone.
std::vector<std::string> ConfigWarnings(const UtilityConfigRecord& config,
                                        const ConfigReading& reading);
