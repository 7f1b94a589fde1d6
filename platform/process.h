// Starting a child program and waiting for its end. On these systems there
// are no interrupt vectors to hand back for the child's run.
#pragma once

#include <string>

// True where programs carry the .EXE suffix (Windows).
bool ProgramsCarryExeSuffix();

// Starts the program file `path` with an empty command line, in the current
// directory, and waits until it has ended. Returns its exit status, or -1
// when it could not be started or did not end normally.
int RunChildProgram(const std::string& path);
