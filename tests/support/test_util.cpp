// Helpers shared by vexored's tests.
#include "support/test_util.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/checksum.h"
#include "platform/files_os.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kTempPrefix = "vexored-test-";
// The directory of the test in progress, for a death test's child process.
constexpr const char* kTempDirVariable = "VEXORED_TEST_DIR";
// True until the first ScopedTempDir of this process is built; only that one may adopt a folder
// named in the environment.
bool g_first_temp_dir = true;

void SetTempDirVariable(const fs::path& dir) {
#if defined(_WIN32)
  _putenv_s(kTempDirVariable, dir.string().c_str());
#else
  setenv(kTempDirVariable, dir.string().c_str(), 1);
#endif
}

}  // namespace

ScopedTempDir::ScopedTempDir() {
  // The lookups of names remember what they listed in the current folder,
  // which is about to be another one.
  ForgetFolderListings();
  // Taken before any change of folder, so that the destructor can go back to it.
  previous_ = fs::current_path();
  // Where death tests run the test afresh in a new process (Windows), that
  // process starts in the folder the tests were started in; its first
  // temporary directory is its parent's, named in the environment, so that
  // both see the same files.
  const bool first = g_first_temp_dir;
  // Cleared whether or not a folder is adopted. The constructor sets the variable itself further
  // down, so without this flag a second ScopedTempDir would find the first one's folder there and
  // share it.
  g_first_temp_dir = false;
  if (const char* inherited = std::getenv(kTempDirVariable)) {
    std::error_code ec;
    if (first && fs::is_directory(inherited, ec)) {
      path_ = inherited;
      adopted_ = true;
      fs::current_path(path_);
      return;
    }
  }
  std::random_device device;
  for (;;) {
    path_ = fs::temp_directory_path() /
            (kTempPrefix + std::to_string(device()) + std::to_string(device()));
    std::error_code ec;
    // create_directory returns false when the name is already taken, so the loop draws another
    // name and two runs don't end up in one folder.
    if (fs::create_directory(path_, ec)) break;
  }
  fs::current_path(path_);
  SetTempDirVariable(path_);
}

// The current folder is changed back first, because Windows refuses to remove a folder that a
// process is standing in. Errors go to ec, as a destructor must not throw.
ScopedTempDir::~ScopedTempDir() {
  ForgetFolderListings();
  std::error_code ec;
  fs::current_path(previous_, ec);
  if (adopted_) return;  // the parent process removes it
  // Tests may leave read-only files or folders behind.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The iterator enters a folder only when it is next advanced, so giving the owner full rights
    // here comes in time for the walk to read that folder.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  // The walk yields only what lies below path_, so the folder itself needs its own call.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

ScriptedRandom::ScriptedRandom(std::vector<std::uint16_t> script)
    : script_(script.begin(), script.end()) {}

// Returns the next scripted value, which must be below count, and notes each count asked for so a
// test can check the draws. With the script {3}, Draw(5) returns 3; the next Draw(5) finds the
// script empty and returns 4 if highest_ is set, otherwise 0.
std::uint16_t ScriptedRandom::Draw(std::uint16_t count) {
  counts.push_back(count);
  // No value is below a count of 0, so the answer is 0, but the draw still uses up one script
  // entry whatever that entry holds.
  if (count == 0) {
    if (!script_.empty()) script_.pop_front();
    return 0;
  }
  if (script_.empty()) return highest_ ? std::uint16_t(count - 1) : 0;
  const std::uint16_t value = script_.front();
  script_.pop_front();
  if (value >= count) {
    // A script that does not fit the draws asked for is the test's fault.
    std::fprintf(stderr, "scripted draw %u out of range for a count of %u\n",
                 unsigned(value), unsigned(count));
    std::abort();
  }
  return value;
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
// Text goes to both strings, while colours, cursor moves and screen clears leave their marks in
// log alone. A test can thus compare the plain words or the exact order of the console calls.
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

namespace {

// The folder of the reachable copies, removed when the process ends.
struct ReachableFolder {
  // Only picks a name; ReachableCopy creates the folder when it first copies something.
  ReachableFolder() {
    std::random_device device;
    path = fs::temp_directory_path() /
           ("vexored-reachable-" + std::to_string(device()) + std::to_string(device()));
  }
  ~ReachableFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

}  // namespace

// Puts a copy of the file in a shared temporary folder whose rights let other accounts enter it
// and read and run the copy. Copies are told apart by file name alone, so a later call with the
// same name gets the copy already there. Errors are not reported: the path comes back even if
// copying failed.
fs::path ReachableCopy(const fs::path& path) {
  // Built on the first call and destroyed at normal process exit, which removes the folder and all
  // the copies.
  static const ReachableFolder reachable;
  const fs::path& folder = reachable.path;
  const fs::path copy = folder / path.filename();
  std::error_code ec;
  if (!fs::exists(copy, ec)) {
    fs::create_directories(folder, ec);
    fs::copy_file(path, copy, fs::copy_options::overwrite_existing, ec);
    fs::permissions(folder, fs::perms::all, ec);
    fs::permissions(copy,
                    fs::perms::owner_all | fs::perms::group_read |
                        fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec,
                    ec);
  }
  return copy;
}

std::vector<std::uint8_t> ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  // A file made behind the program's back, as the game makes them.
  ForgetFolderListings();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFileText(const fs::path& path, const std::string& text) {
  // The file may be new, so remembered folder listings have to be dropped before the program looks
  // for it.
  ForgetFolderListings();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string DosLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\r\n";
  return out;
}

// The length comes first, so the text can hold any character without being escaped:
// "LOGS/HVSTW.LOG" becomes "14:LOGS/HVSTW.LOG".
std::string RecordField(const std::string& text) {
  return std::to_string(text.size()) + ":" + text;
}

// Adds an END line holding the 64-bit FNV-1a hash of everything before it, as 16 hex digits. The
// END line is not part of the hash, so the bytes passed in must be complete, with their last line
// end.
std::string SealedFirstVersionRecord(const std::string& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : bytes) {
    // Through unsigned char, since where char is signed a byte from 0x80 up would be sign-extended
    // and change the upper bits of the hash.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  char end[32];
  std::snprintf(end, sizeof end, "END %016llx\r\n",
                static_cast<unsigned long long>(hash));
  return bytes + end;
}

std::string FirstVersionRecord(const std::vector<std::string>& steps) {
  return SealedFirstVersionRecord("VEXORED COMMIT 1\r\nN " +
                                  RecordField("LOGS/HVSTW.LOG") + "\r\n" +
                                  DosLines(steps));
}

std::string SecondVersionRecord(const std::vector<std::string>& steps) {
  return SealedFirstVersionRecord("VEXORED COMMIT 2\r\nN " +
                                  RecordField("LOGS/HVSTW.LOG") +
                                  "\r\nW F U\r\n" + DosLines(steps));
}

// The size in decimal, a colon and the checksum as 16 hex digits. The longest result is 20 + 1 +
// 16 characters, which fits the buffer with its end mark.
std::string SecondVersionState(const std::vector<std::uint8_t>& bytes) {
  char text[48];
  std::snprintf(
      text, sizeof text, "%llu:%016llx",
      static_cast<unsigned long long>(bytes.size()),
      static_cast<unsigned long long>(ChecksumOf(bytes.data(), bytes.size())));
  return text;
}

// A tab moves on to the next multiple of 8, so a tab after 3 columns gives 8 and a tab after 8
// gives 16.
std::size_t ScreenColumns(const std::string& line) {
  std::size_t columns = 0;
  for (const char c : line)
    columns = c == '\t' ? (columns / 8 + 1) * 8 : columns + 1;
  return columns;
}

// Undoes the wrapping of log lines, where each continuation repeats the prefix and then has four
// spaces. "VEXORED ERROR : cannot open" followed by "VEXORED ERROR :    the file" becomes "VEXORED
// ERROR : cannot open the file". Lines that are too wide or lack a prefix are added to faults but
// still kept in the result.
std::string JoinErrorLogLines(const std::string& text,
                              std::vector<std::string>* faults) {
  static const char* const kPrefixes[] = {
      "VEXORED ERROR :", "VEXORED WARNING :", "VEXORED.EXE DID NOT FIND :"};
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    // A last line without its line end is still taken; at then lands past the end of the text and
    // the loop stops.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 2;
    if (ScreenColumns(line) > 79) {
      faults->push_back("a line of " + std::to_string(ScreenColumns(line)) +
                        " columns: " + line);
    }
    std::string prefix;
    for (const char* p : kPrefixes) {
      if (line.rfind(p, 0) == 0) prefix = p;
    }
    if (prefix.empty()) {
      faults->push_back("a line without its prefix: " + line);
      // Kept as a line of its own, so a continuation that follows it is not joined to the message
      // before it.
      lines.push_back(line);
      continue;
    }
    const std::string rest = line.substr(prefix.size());
    // A line is joined only if the line before has the same prefix and exactly four spaces come
    // before its text. With five or more spaces it counts as indented text and stays separate.
    if (!lines.empty() && lines.back().rfind(prefix, 0) == 0 &&
        rest.rfind("    ", 0) == 0 && rest.size() > 4 && rest[4] != ' ') {
      lines.back() += " " + rest.substr(4);
    } else {
      lines.push_back(line);
    }
  }
  std::string joined;
  for (const std::string& line : lines) joined += line + "\r\n";
  return joined;
}

// Does the same for console output, where continuations have four spaces but no prefix, and where
// lines may end in "\r\n" or "\n". "cannot open\r\n    the file\r\n" becomes "cannot open the
// file\r\n".
std::string JoinWrappedMessages(const std::string& output) {
  std::string joined;
  std::size_t at = 0;
  while (at < output.size()) {
    const std::size_t end = output.find('\n', at);
    if (end == std::string::npos) {
      joined += output.substr(at);
      break;
    }
    const std::size_t next = end + 1;
    // The comparison comes first: it fails when fewer than four characters are left, and next may
    // equal the size, which compare allows.
    const bool goes_on = output.compare(next, 4, "    ") == 0 &&
                         next + 4 < output.size() && output[next + 4] != ' ' &&
                         output[next + 4] != '\r' && output[next + 4] != '\n';
    std::size_t line_end = end;
    // The test against at keeps an empty line from looking at the character before its own start.
    if (line_end > at && output[line_end - 1] == '\r') --line_end;
    joined += output.substr(at, line_end - at);
    if (goes_on) {
      joined += ' ';
      // Skips the indent and goes on at the continuation's text, so a message wrapped over three
      // or more lines is joined piece by piece.
      at = next + 4;
    } else {
      // Copies the line end as it was found, with or without the '\r'.
      joined += output.substr(line_end, next - line_end);
      at = next;
    }
  }
  return joined;
}

// Takes apart what DosLines puts together. Text after the last "\r\n" is left out, so "a\r\nb"
// gives only "a".
std::vector<std::string> SplitDosLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}
