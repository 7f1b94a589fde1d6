// The console on Windows: the console's own colours, which are the DOS
// palette, and its cursor; plain text when standard output is redirected.
#include <cstdio>
#include <memory>
#include <string>

#include "platform/console_impl.h"

#include "platform/windows_api.h"

namespace {

// The console and its colours before the run, for Ctrl-C and Ctrl-Break.
HANDLE g_console = nullptr;
WORD g_initial_attributes = 7;

// Runs on a thread of its own; returning FALSE lets the run end as it
// would have.
BOOL WINAPI ResetAndEnd(DWORD) {
  ::SetConsoleTextAttribute(g_console, g_initial_attributes);
  return FALSE;
}

class WindowsConsole : public Console {
 public:
  explicit WindowsConsole(HANDLE out) : out_(out) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (::GetConsoleScreenBufferInfo(out_, &info)) {
      initial_ = info.wAttributes;
      foreground_ = info.wAttributes & 15;
      background_ = info.wAttributes >> 4 & 15;
    }
    g_console = out_;
    g_initial_attributes = initial_;
    ::SetConsoleCtrlHandler(ResetAndEnd, TRUE);
  }

  void RestoreColours() override {
    std::fflush(stdout);
    ::SetConsoleTextAttribute(out_, initial_);
    foreground_ = initial_ & 15;
    background_ = initial_ >> 4 & 15;
  }

  void SetTextColour(int colour) override {
    foreground_ = colour & 15;
    Apply();
  }

  void SetBackground(int colour) override {
    background_ = colour & 15;
    Apply();
  }

  void ClearScreen() override {
    std::fflush(stdout);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!::GetConsoleScreenBufferInfo(out_, &info)) return;
    const DWORD cells =
        static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    const COORD origin = {0, 0};
    DWORD written = 0;
    ::FillConsoleOutputCharacterA(out_, ' ', cells, origin, &written);
    ::FillConsoleOutputAttribute(out_, Attribute(), cells, origin, &written);
    ::SetConsoleCursorPosition(out_, origin);
    // Row 1 is the window's top row from here on.
    SMALL_RECT window = info.srWindow;
    window.Bottom = static_cast<SHORT>(window.Bottom - window.Top);
    window.Right = static_cast<SHORT>(window.Right - window.Left);
    window.Top = 0;
    window.Left = 0;
    ::SetConsoleWindowInfo(out_, TRUE, &window);
  }

  void GotoXY(int column, int row) override {
    std::fflush(stdout);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!::GetConsoleScreenBufferInfo(out_, &info)) return;
    int x = info.srWindow.Left + column - 1;
    int y = info.srWindow.Top + row - 1;
    x = x < 0 ? 0 : (x >= info.dwSize.X ? info.dwSize.X - 1 : x);
    y = y < 0 ? 0 : (y >= info.dwSize.Y ? info.dwSize.Y - 1 : y);
    const COORD position = {static_cast<SHORT>(x), static_cast<SHORT>(y)};
    ::SetConsoleCursorPosition(out_, position);
  }

  // Text goes through the C stream, as everything else on standard output
  // does, and is flushed before the next colour or cursor change.
  // Whether the console took it or not: a console that cannot be written
  // never stops the run.
  void Write(const std::string& text) override {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    if (std::ferror(stdout)) std::clearerr(stdout);
  }

  void EndLine() override { Write("\n"); }

 private:
  WORD Attribute() const {
    return static_cast<WORD>(background_ << 4 | foreground_);
  }

  void Apply() {
    std::fflush(stdout);
    ::SetConsoleTextAttribute(out_, Attribute());
  }

  HANDLE out_;
  WORD initial_ = 7;
  int foreground_ = 7;
  int background_ = 0;
};

}  // namespace

std::unique_ptr<Console> MakeSystemConsole() {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out != nullptr && out != INVALID_HANDLE_VALUE &&
      ::GetConsoleMode(out, &mode)) {
    return std::make_unique<WindowsConsole>(out);
  }
  return std::make_unique<PlainConsole>(stdout);
}
