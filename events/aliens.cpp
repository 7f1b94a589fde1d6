// The alien race advance.
#include "events/aliens.h"

IoStatus AdvanceAliens() { return OkStatus(); }
