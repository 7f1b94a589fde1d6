// What the events keep between their steps, put back to its state before
// a run.
#pragma once

// Resets the worm hole's state and the flags of the space lanes change.
void ResetEvents();
