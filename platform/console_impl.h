// The console implementations shared by the per-system console factories.
// Each writes to one stream and flushes it at every line end and at
// Flush(), so that a line takes one write, not one for each of its pieces.
// The stream is flushed before a child program starts and when the run
// ends, so that its text and a child program's come out in the order
// written.
#pragma once

#include <cstdio>
#include <string>

#include "platform/console.h"

// Plain text that keeps the picture's lines. The cursor is followed: a move
// to a later row becomes line ends, a move along the row becomes blanks, and
// a move back (which plain text cannot do) starts a new line.
class PlainConsole : public Console {
 public:
  explicit PlainConsole(std::FILE* out = stdout) : out_(out) {}
  void SetTextColour(int) override {}
  void SetBackground(int) override {}
  void ClearScreen() override;
  void GotoXY(int column, int row) override;
  void Write(const std::string& text) override;
  void EndLine() override;
  void Flush() override;

 private:
  void Emit(const std::string& text);

  std::FILE* out_;
  int row_ = 1;
  int column_ = 1;
};

// ANSI escape sequences for a terminal, the DOS palette in ANSI colours.
class AnsiConsole : public Console {
 public:
  explicit AnsiConsole(std::FILE* out = stdout) : out_(out) {}
  void SetTextColour(int colour) override;
  void SetBackground(int colour) override;
  void ClearScreen() override;
  void GotoXY(int column, int row) override;
  void Write(const std::string& text) override;
  void EndLine() override;
  // The terminal's own colours again (SGR 0), once a colour was set.
  void RestoreColours() override;
  void Flush() override;

 private:
  void Emit(const std::string& text);

  std::FILE* out_;
  bool coloured_ = false;
};

// What a signal that ends the run writes to a terminal before the run
// ends: the reset of RestoreColours.
constexpr const char kAnsiReset[] = "\x1b[0m";
