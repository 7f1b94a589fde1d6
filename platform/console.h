// The text console: sixteen foreground colours on a black background,
// clearing the screen and placing the cursor. On a terminal these become
// ANSI sequences (the Windows console on Windows); when the output is
// redirected, as a nightly event's log is, the same lines come out as plain
// text.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// The width of every message: an 80-column screen (or a DOS window) shows
// 79 columns without wrapping by itself.
constexpr std::size_t kMessageWidth = 79;

// `text` as lines of at most `width` columns, broken at blanks (a word
// longer than a line is cut); the lines after the first indented by
// `indent` blanks. Control characters are shown first as ControlsShown
// shows them, so that each character is one column.
std::vector<std::string> WrapText(const std::string& text, std::size_t width,
                                  std::size_t indent);

// `text` with each control character shown as a caret and a character, as
// DOS editors show them: a tab as ^I, escape as ^[, DEL as ^?. A tab that a
// message quotes from a file would otherwise take up to eight columns on
// the screen and in TYPE's output while counting as one.
std::string ControlsShown(const std::string& text);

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
  // Puts the terminal's colours back as they were before the run changed
  // them; every way out of a run calls it.
  virtual void RestoreColours() {}
  // Hands what was written since the last line end to the screen: a
  // console gathers a line's pieces (a heading, its progress dots) and
  // writes them at the line's end, so a step that is about to take a
  // while calls this first, for the sysop to see which step it is.
  virtual void Flush() {}
  void WriteLine(const std::string& text) {
    Write(text);
    EndLine();
  }
  // A message: `text` in lines of at most 79 columns, the lines that go on
  // with it indented by four blanks.
  void Say(const std::string& text);
};

// The console of the run. Tests put a recording console in its place with
// SetRunConsole; nullptr puts the system console back. Each call is a safe
// point for a stop signal (ActOnStopSignal, platform/interrupt.h): it may
// end the run there.
Console& RunConsole();
void SetRunConsole(Console* console);

// The colours of the system console put back as they were before the run:
// at its end, and when Ctrl-C or a hang-up ends it. What the console still
// gathered is written first.
void RestoreConsoleColours();

// What the run's console gathered of the current line, on the screen now.
void FlushRunConsole();

// ---- per operating system (console_posix.cpp / console_windows.cpp) ----

// The console for standard output: colours and cursor placement on a
// terminal, plain text when redirected.
std::unique_ptr<Console> MakeSystemConsole();
