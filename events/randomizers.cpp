// The game setting randomizers.
#include "events/randomizers.h"

IoStatus RandomizeSettings() { return OkStatus(); }
