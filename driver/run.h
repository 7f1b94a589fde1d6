// One run of vexored from start to end: start-up checks, loading, the port
// dump, the events in their order, saving and the players' report.
#pragma once

#include <string>
#include <vector>

// Opens one event on the console: "<<" closes the previous step's line, then
// " >>" and the event's name.
void ShowHeading(const std::string& name);

struct Night;

// The night's block of the history of the nights, dated now: `outcome`
// after the date, then what its events did and its warnings.
std::vector<std::string> NightHistoryBlock(const Night& night,
                                           const std::string& outcome);

// Puts every record of the run back to its state before a run, for tests.
void ResetRunState();

// The whole run, with the program's arguments (see driver/options.h): the
// night, or the check, an undo, a discard, the help or the version. Returns
// the exit status of a complete run (0, or the check's, or 87 for a refused
// command line); failures and orderly stops end the process through
// StopRun.
int RunVexored(const std::vector<std::string>& args = {});
