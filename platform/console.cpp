// The portable consoles: plain text, and ANSI sequences for terminals.
#include "platform/console.h"

#include <cstdio>

#include "platform/console_impl.h"
#include "platform/interrupt.h"

namespace {

// Null means the system console is in use. The pointer is not owned: nothing here deletes it, so a
// console set here must outlive its use or be replaced first.
Console* g_run_console = nullptr;

// A console that cannot be written (a closed pipe, a full disk under a
// redirection) never stops the run: the logs keep what it says. The error
// is cleared, so that a later write is tried again.
void FlushTo(std::FILE* out) {
  std::fflush(out);
  if (std::ferror(out)) std::clearerr(out);
}

// The text waits in the stream's buffer until its line ends: a line of
// progress dots is one write, not one for each dot.
void EmitTo(std::FILE* out, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), out);
  if (text.find('\n') != std::string::npos) {
    FlushTo(out);
  } else if (std::ferror(out)) {
    std::clearerr(out);
  }
}

// The ANSI colour of each of the DOS palette's eight base colours: DOS counts
// blue, green, cyan, red (1, 2, 3, 4), ANSI red, green, yellow, blue.
int AnsiColour(int colour) {
  // The mask drops the brightness bit, so 12 and 4 both give ANSI 1, red.
  static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsi[colour & 7];
}

}  // namespace

std::string ControlsShown(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      shown += '^';
      shown += static_cast<char>(byte ^ 0x40);
    } else {
      shown += c;
    }
  }
  return shown;
}

std::vector<std::string> WrapText(const std::string& text, std::size_t width,
                                  std::size_t indent) {
  std::vector<std::string> lines;
  std::string rest = ControlsShown(text);
  std::string lead;
  while (lead.size() + rest.size() > width && width > lead.size() + 1) {
    const std::size_t room = width - lead.size();
    std::size_t cut = rest.rfind(' ', room);
    if (cut == std::string::npos || cut == 0) cut = room;
    lines.push_back(lead + rest.substr(0, cut));
    rest = rest.substr(cut);
    while (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    lead.assign(indent, ' ');
  }
  lines.push_back(lead + rest);
  return lines;
}

void Console::Say(const std::string& text) {
  for (const std::string& line : WrapText(text, kMessageWidth, 4)) {
    WriteLine(line);
  }
}

void PlainConsole::Emit(const std::string& text) {
  if (!text.empty()) EmitTo(out_, text);
}

void PlainConsole::ClearScreen() {
  if (column_ > 1) Emit("\n");
  row_ = 1;
  column_ = 1;
}

void PlainConsole::GotoXY(int column, int row) {
  if (column < 1) column = 1;
  if (row < 1) row = 1;
  std::string out;
  // Plain output can't move back, so a target above or to the left begins a fresh line instead.
  // From row 5, column 10, going to column 3 of row 2 writes one line end and two blanks, and the
  // row is then counted as 2.
  if (row != row_ || column < column_) {
    if (column_ > 1 || row > row_) out += "\n";
    for (int r = row_ + 1; r < row; ++r) out += "\n";
    row_ = row;
    column_ = 1;
  }
  if (column > column_)
    out.append(static_cast<std::size_t>(column - column_), ' ');
  column_ = column;
  Emit(out);
}

void PlainConsole::Write(const std::string& text) {
  Emit(text);
  // Text with its own line ends moves the cursor down like EndLine does.
  const std::size_t last_end = text.rfind('\n');
  if (last_end == std::string::npos) {
    column_ += static_cast<int>(text.size());
    return;
  }
  for (const char c : text) row_ += c == '\n' ? 1 : 0;
  // Only the text after the last line end counts: "ab\ncd" leaves the column at 3.
  column_ = 1 + static_cast<int>(text.size() - last_end - 1);
}

void PlainConsole::EndLine() {
  Emit("\n");
  ++row_;
  column_ = 1;
}

void PlainConsole::Flush() { FlushTo(out_); }

void AnsiConsole::Emit(const std::string& text) { EmitTo(out_, text); }

void AnsiConsole::SetTextColour(int colour) {
  coloured_ = true;
  // The bright colours 8-15 are the bold forms of 0-7.
  const char* weight = (colour & 8) != 0 ? "1;" : "22;";
  // Weight 22 switches bold off, or a dark colour set after a bright one would stay bright. Colour
  // 12 gives "1;31".
  Emit("\x1b[" + std::string(weight) + std::to_string(30 + AnsiColour(colour)) +
       "m");
}

void AnsiConsole::SetBackground(int colour) {
  coloured_ = true;
  Emit("\x1b[" + std::to_string(40 + AnsiColour(colour)) + "m");
}

void AnsiConsole::ClearScreen() { Emit("\x1b[2J\x1b[1;1H"); }

void AnsiConsole::GotoXY(int column, int row) {
  Emit("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}

void AnsiConsole::Write(const std::string& text) { Emit(text); }

void AnsiConsole::EndLine() { Emit("\n"); }

void AnsiConsole::RestoreColours() {
  if (!coloured_) return;
  Emit(kAnsiReset);
  coloured_ = false;
}

void AnsiConsole::Flush() { FlushTo(out_); }

Console& RunConsole() {
  // Each console write and progress dot is a safe point for a stop signal.
  ActOnStopSignal();
  if (g_run_console == nullptr) {
    static std::unique_ptr<Console> system_console = MakeSystemConsole();
    return *system_console;
  }
  return *g_run_console;
}

void SetRunConsole(Console* console) { g_run_console = console; }

void RestoreConsoleColours() {
  Console& console = RunConsole();
  console.RestoreColours();
  console.Flush();
}

void FlushRunConsole() { RunConsole().Flush(); }
