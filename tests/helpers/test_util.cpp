// Helpers shared by vexored's tests.
#include "helpers/test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

namespace fs = std::filesystem;

namespace {
// Gives a test a throwaway working directory, scripted draws, consoles that record or print, and
// whole-file reads and writes. The directory guard moves the process into a new folder and
// restores the previous one when destroyed, so nested guards must end in reverse order. The file
// helpers use binary mode, so CR LF pairs pass unchanged on Windows too.
constexpr const char* kTempPrefix = "vexored-test-";
bool g_first_temp_dir = true;
}  // namespace

ScopedTempDir::ScopedTempDir() {
  previous_ = fs::current_path();
  // Where death tests start the test afresh in a new process (Windows),
  // that process begins in its parent's temporary directory; its first
  // directory is that one, so that both see the same files.
  const bool first = g_first_temp_dir;
  g_first_temp_dir = false;
  if (first && previous_.filename().string().rfind(kTempPrefix, 0) == 0) {
    path_ = previous_;
    adopted_ = true;
    return;
  }
  std::random_device device;
  for (;;) {
    path_ = fs::temp_directory_path() /
            (kTempPrefix + std::to_string(device()) + std::to_string(device()));
    std::error_code ec;
    // False also means the name already exists, so a collision draws another name instead of
    // sharing a folder.
    if (fs::create_directory(path_, ec)) break;
  }
  fs::current_path(path_);
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ec;
  if (adopted_) return;  // the parent process removes it
  // Leaves the folder before removing it, because Windows does not delete a process's current
  // directory.
  fs::current_path(previous_, ec);
  // Tests may leave read-only files or folders behind.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Rights are added before the increment descends into this entry, so a folder that could not
    // be listed can be entered.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

ScriptedRandom::ScriptedRandom(std::vector<std::uint16_t> script)
    : script_(script.begin(), script.end()) {}

std::uint16_t ScriptedRandom::Draw(std::uint16_t count) {
  counts.push_back(count);
  // Handled first because count - 1 would wrap to 65535; the draw still uses up one scripted
  // value.
  if (count == 0) {
    if (!script_.empty()) script_.pop_front();
    return 0;
  }
  if (script_.empty()) return highest_ ? std::uint16_t(count - 1) : 0;
  const std::uint16_t value = script_.front();
  script_.pop_front();
  EXPECT_LT(value, count) << "scripted draw out of range";
  // A scripted 7 with count 5 fails the test but returns 4, keeping the caller in range.
  return value < count ? value : std::uint16_t(count - 1);
}

void RecordingConsole::SetTextColour(int colour) {
  log += "{c" + std::to_string(colour) + "}";
}
void RecordingConsole::SetBackground(int colour) {
  log += "{b" + std::to_string(colour) + "}";
}
void RecordingConsole::ClearScreen() { log += "{cls}"; }
void RecordingConsole::GotoXY(int column, int row) {
  log += "{xy" + std::to_string(column) + "," + std::to_string(row) + "}";
}
// Colour 14 followed by "Hi" leaves "{c14}Hi" in log but only "Hi" in text.
void RecordingConsole::Write(const std::string& t) {
  log += t;
  text += t;
}
void RecordingConsole::EndLine() {
  log += "\n";
  text += "\n";
}

void StderrConsole::Write(const std::string& t) { std::fputs(t.c_str(), stderr); }
void StderrConsole::EndLine() { std::fputs("\n", stderr); }

// A file that cannot be opened gives an empty vector, just like an empty file.
std::vector<std::uint8_t> ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFileText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The last line is terminated too: "a" and "b" give "a\r\nb\r\n".
std::string DosLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\r\n";
  return out;
}
