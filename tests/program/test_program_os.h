// What the stand-in test program needs of the operating system.
#pragma once

// Waits `milliseconds`.
void PauseMilliseconds(int milliseconds);

// Opens `name` for reading and writing and keeps it open while `held`
// runs. Where the system shares open files by mode, others may read it,
// and write it unless `deny_write`, but not delete it. False when it cannot
// be opened.
bool HoldFileOpen(const char* name, bool deny_write, void (*held)());
