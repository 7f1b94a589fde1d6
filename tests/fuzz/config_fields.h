// Whole configuration records compared field by field, for the fuzz
// targets.
#pragma once

#include "run/config.h"

namespace fuzz {

inline bool SameConfig(const UtilityConfigRecord& a,
                       const UtilityConfigRecord& b) {
  for (const ConfigLine& line : ConfigLayout()) {
    if (ConfigValueText(a, line) != ConfigValueText(b, line)) return false;
  }
  return true;
}

}  // namespace fuzz
