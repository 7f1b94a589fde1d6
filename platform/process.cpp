// The portable part of running a child program.
#include "platform/process.h"

int RunChildProgram(const std::string& path) {
  // The other overload writes through this pointer without a null check, so it needs a real string
  // even here.
  std::string last_error;
  return RunChildProgram(path, &last_error);
}

std::string LastLineOf(const std::string& text) {
  std::size_t end = text.size();
  while (end > 0) {
    // For "a\r\n" the end moves from 3 to 2 to 1, passing two empty lines before "a" is returned.
    const std::size_t start = text.find_last_of("\r\n", end - 1);
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    const std::string line = text.substr(from, end - from);
    if (line.find_first_not_of(" \t") != std::string::npos) return line;
    if (start == std::string::npos) break;
    end = start;
  }
  return "";
}
