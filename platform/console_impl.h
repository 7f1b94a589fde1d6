// The console implementations shared by the per-system console factories.
#pragma once

#include <string>

#include "platform/console.h"

class PlainConsole : public Console {
 public:
  void SetTextColour(int) override {}
  void SetBackground(int) override {}
  void ClearScreen() override;
  void GotoXY(int column, int row) override;
  void Write(const std::string& text) override;
  void EndLine() override;

 private:
  int row_ = 1;
  int column_ = 1;
};

class AnsiConsole : public Console {
 public:
  void SetTextColour(int colour) override;
  void SetBackground(int colour) override;
  void ClearScreen() override;
  void GotoXY(int column, int row) override;
  void Write(const std::string& text) override;
  void EndLine() override;
};
