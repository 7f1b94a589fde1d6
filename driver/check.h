// vexored --check: everything a night needs, looked at without changing a
// file of the game (the lock file VEXORED.LCK may be made; the dump tool is
// tried on a copy of the port file in the system's temporary folder). Each
// finding is one console line that names the file, the line or the sector:
//   ERROR:   a night cannot run until it is mended
//   PROBLEM: a night runs, but the game's files are damaged or split
//   WARNING: a likely mistake that the night reads in its own way
#pragma once

// Exit statuses of the check.
constexpr int kCheckSound = 0;      // no finding but warnings
constexpr int kCheckProblems = 1;   // a night can run; problems were found
constexpr int kCheckCannotRun = 2;  // a night cannot run

// Runs the check in the current directory and returns its exit status.
int CheckGame();
