// The portable consoles: plain text, and ANSI sequences for terminals.
#include "platform/console.h"

#include <cstdio>

#include "platform/console_impl.h"

namespace {

Console* g_run_console = nullptr;

void Emit(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

void PlainConsole::ClearScreen() {
  if (column_ > 1) Emit("\n");
  row_ = 1;
  column_ = 1;
}

void PlainConsole::GotoXY(int column, int row) {
  std::string out;
  if (row != row_ || column < column_) {
    if (column_ > 1 || row > row_) out += "\n";
    for (int r = row_ + 1; r < row; ++r) out += "\n";
    row_ = row;
    column_ = 1;
  }
  if (column > column_) out.append(static_cast<std::size_t>(column - column_), ' ');
  column_ = column;
  Emit(out);
}

void PlainConsole::Write(const std::string& text) {
  Emit(text);
  column_ += static_cast<int>(text.size());
}

void PlainConsole::EndLine() {
  Emit("\n");
  ++row_;
  column_ = 1;
}

void AnsiConsole::SetTextColour(int colour) {
  // The palette's dark colours 0-7 and bright colours 8-15, in the DOS
  // order (blue is 1, red is 4), mapped to the ANSI order.
  static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  const int c = colour & 15;
  std::string seq = "\x1b[";
  seq += c >= 8 ? "1;" : "22;";
  seq += std::to_string(30 + kAnsi[c & 7]);
  seq += "m";
  Emit(seq);
}

void AnsiConsole::SetBackground(int colour) {
  static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  Emit("\x1b[" + std::to_string(40 + kAnsi[colour & 7]) + "m");
}

void AnsiConsole::ClearScreen() { Emit("\x1b[2J\x1b[1;1H"); }

void AnsiConsole::GotoXY(int column, int row) {
  Emit("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}

void AnsiConsole::Write(const std::string& text) { Emit(text); }

void AnsiConsole::EndLine() { Emit("\n"); }

std::unique_ptr<Console> MakePlainConsole() {
  return std::make_unique<PlainConsole>();
}

Console& RunConsole() {
  if (g_run_console == nullptr) {
    static std::unique_ptr<Console> system_console = MakeSystemConsole();
    return *system_console;
  }
  return *g_run_console;
}

void SetRunConsole(Console* console) { g_run_console = console; }
