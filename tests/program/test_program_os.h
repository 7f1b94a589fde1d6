// What the stand-in test program needs of the operating system.
#pragma once

// Waits `milliseconds`.
void PauseMilliseconds(int milliseconds);

// Opens `name` for reading and writing, sharing it for both but not for its
// deletion where the system knows such sharing, and keeps it open for
// `milliseconds`. False when it cannot be opened.
bool HoldFileOpen(const char* name, int milliseconds);
