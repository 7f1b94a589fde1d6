// vexored --check: everything a night needs, looked at without changing a
// file of the game (the lock file VEXORED.LCK may be made; the dump tool is
// tried on a copy of the port file in the system's temporary folder). Each
// finding is one console line that names the file, the line or the sector:
//   ERROR:   a night cannot run until it is mended
//   PROBLEM: a night runs, but the game's files are damaged
//   WARNING: a likely mistake that the night reads in its own way
//   REACH:   the universe is split: sectors that sector 1 does not reach,
//            or that do not reach sector 1. No damage (a game's first day
//            may leave one-way lanes), and it leaves the exit status as it
//            is: line 38 keeps a night from splitting it further, but joins
//            nothing that is split already.
#pragma once

// Exit statuses of the check.
constexpr int kCheckSound = 0;      // no finding but warnings and reach
constexpr int kCheckProblems = 1;   // a night can run; problems were found
constexpr int kCheckCannotRun = 2;  // a night cannot run

// Runs the check in the current directory and returns its exit status.
int CheckGame();
