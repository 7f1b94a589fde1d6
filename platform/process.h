// Starting a child program and waiting for its end. On these systems there
// are no interrupt vectors to hand back for the child's run.
#pragma once

#include <functional>
#include <string>

// True where programs carry the .EXE suffix (Windows).
bool ProgramsCarryExeSuffix();

// Starts the program file `path` with an empty command line, in the current
// directory, and waits until it has ended. The child reads its standard
// input from the null device, so that nothing it asks for can hold the run
// (a wait for a key ends at once, as at the end of input); its output goes
// where this program's goes, its errors too, passed on by this program,
// which keeps the last line of them in `*last_error` (empty when there was
// none), the child's own words for why it failed. Returns its exit status,
// kChildNotStarted when it could not be started, kChildEndedAbnormally when
// it did not end by itself (a crash, a signal). A stop signal noted while it
// waits (see platform/interrupt.h) ends the child and returns
// kChildStopped. `meanwhile`, when given, is called once the child has
// started and before the wait: work of this program's own that the child's
// run then hides.
constexpr int kChildNotStarted = -1;
constexpr int kChildEndedAbnormally = -2;
constexpr int kChildStopped = -3;
int RunChildProgram(const std::string& path, std::string* last_error,
                    const std::function<void()>& meanwhile = nullptr);
// The same, where the child's words are not asked for.
int RunChildProgram(const std::string& path);

// The last line of `text` that holds more than blanks, without its line
// end; empty when there is none.
std::string LastLineOf(const std::string& text);

// True when `path` is a program file this system can start: a regular file
// with the right to execute it on POSIX systems, one that begins with the
// "MZ" of a program on Windows. Starts nothing.
bool IsRunnableProgram(const std::string& path);

// Waits `milliseconds`.
void SleepMilliseconds(int milliseconds);
