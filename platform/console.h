// The text console: sixteen foreground colours on a black background,
// clearing the screen and placing the cursor. On a terminal these become
// ANSI sequences (the Windows console on Windows); when the output is
// redirected, as a nightly event's log is, the same lines come out as plain
// text.
#pragma once

#include <memory>
#include <string>

class Console {
 public:
  virtual ~Console() = default;
  // Colour numbers of the 16-colour text palette (0 black ... 15 white).
  virtual void SetTextColour(int colour) = 0;
  virtual void SetBackground(int colour) = 0;
  virtual void ClearScreen() = 0;
  // Column and row count from 1.
  virtual void GotoXY(int column, int row) = 0;
  // Writes `text` at the cursor, with no line end.
  virtual void Write(const std::string& text) = 0;
  // Ends the current line.
  virtual void EndLine() = 0;
  void WriteLine(const std::string& text) {
    Write(text);
    EndLine();
  }
};

// The console of the run. Tests put a recording console in its place with
// SetRunConsole; nullptr puts the system console back.
Console& RunConsole();
void SetRunConsole(Console* console);

// ---- per operating system (console_posix.cpp / console_windows.cpp) ----

// The console for standard output: colours and cursor placement on a
// terminal, plain text when redirected.
std::unique_ptr<Console> MakeSystemConsole();
