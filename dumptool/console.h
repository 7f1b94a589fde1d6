// The dump tool's console and the little it needs from the operating system.
// Messages and the overflow report go to ConsoleStreams' streams; tests point
// them at files and script the keys.
#pragma once

#include <cstdio>
#include <string>

namespace kelvexro {

struct ConsoleStreams {
  std::FILE* out = stdout;  // the overflow report, "not a record-manager file"
  std::FILE* err = stderr;  // failures to open or write a file
  int (*read_key)() = nullptr;  // nullptr: ReadKeyNoEcho
};
extern ConsoleStreams Console;

// Character code of the next key, read without echo from the keyboard when
// standard input is one, else the next byte of standard input. -1 at the end
// of standard input or on a read error.
int ReadKeyNoEcho();

// The key reader in effect: Console.read_key or ReadKeyNoEcho.
int ReadKey();

// Gives the file from the name to, replacing a file of that name in one
// step. On failure returns false with the system's reason in *reason.
bool ReplaceByRename(const std::string& from, const std::string& to,
                     std::string* reason);

}  // namespace kelvexro
