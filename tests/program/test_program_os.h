// What the stand-in test program needs of the operating system.
#pragma once

// Waits `milliseconds`.
void PauseMilliseconds(int milliseconds);

// Opens `name` for reading and writing and keeps it open while `held`
// runs. Where the system shares open files by mode, others may read it,
// and write it unless `deny_write`, but not delete it. False when it cannot
// be opened.
bool HoldFileOpen(const char* name, bool deny_write, void (*held)());

// How a racer shares the file it opens, where the system shares open files
// by mode (Windows): "none", "rw" (others may read and write it) or "rwd"
// (and delete it). Ignored elsewhere.
// Opens `name` for reading and writing, trying again for up to 20 seconds
// while the system refuses it because another program holds it, writes
// `first` at `offset` (at the end when `offset` is negative), waits
// `hold_ms`, writes `second` right after `first`, and closes it. False when
// it could not be opened or written.
bool WriteTwiceHolding(const char* name, long long offset, const char* share,
                       const char* first, const char* second, int hold_ms);
