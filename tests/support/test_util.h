// Support shared by the tests (no GoogleTest in it): a temporary
// directory, scripted draws, a recording console and whole-file reads and
// writes.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/random.h"

// A fresh temporary directory that is the current directory while the
// object lives; the previous directory comes back and the folder is removed
// at the end.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // The path of `name` in the directory.
  std::string File(const std::string& name) const {
    return (path_ / name).string();
  }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
  bool adopted_ = false;
};

// Draws from a script. Each draw takes the next scripted value (which must
// be below the count, else the test aborts); an empty script draws 0, or the
// fallback set with DrawAfterScript. The counts asked for are recorded.
class ScriptedRandom : public RandomSource {
 public:
  ScriptedRandom() = default;
  explicit ScriptedRandom(std::vector<std::uint16_t> script);
  void Seed(std::uint64_t seed) override { seeds.push_back(seed); }
  std::uint16_t Draw(std::uint16_t count) override;
  void Push(std::uint16_t value) { script_.push_back(value); }
  // After the script: draw count - 1 (true) or 0 (false).
  void DrawHighestAfterScript(bool highest) { highest_ = highest; }
  std::size_t remaining() const { return script_.size(); }

  std::vector<std::uint16_t> counts;  // every count asked for, in order
  std::vector<std::uint64_t> seeds;

 private:
  std::deque<std::uint16_t> script_;
  bool highest_ = false;
};

// The run's generator with one seed for the whole night: the clock seeds
// that the start-up file checks give it are ignored.
class FixedSeedRandom : public RandomSource {
 public:
  explicit FixedSeedRandom(std::uint64_t seed) : random_(seed) {}
  void Seed(std::uint64_t) override {}
  std::uint16_t Draw(std::uint16_t count) override {
    return random_.Draw(count);
  }

 private:
  SeededRandom random_;
};

// Installs a RandomSource as the run's generator for the object's lifetime.
class ScopedRunRandom {
 public:
  explicit ScopedRunRandom(RandomSource* random) { SetRunRandom(random); }
  ~ScopedRunRandom() { SetRunRandom(nullptr); }
};

// A console that keeps the text written to it; colour changes appear as
// "{c<n>}", background as "{b<n>}", clear screen as "{cls}", cursor moves
// as "{xy<col>,<row>}" in `log`, and only the text and line ends in `text`.
class RecordingConsole : public Console {
 public:
  void SetTextColour(int colour) override;
  void SetBackground(int colour) override;
  void ClearScreen() override;
  void GotoXY(int column, int row) override;
  void Write(const std::string& text) override;
  void EndLine() override;

  std::string log;
  std::string text;
};

// Writes the console's text to standard error, where a death test looks
// for it.
class StderrConsole : public Console {
 public:
  void SetTextColour(int) override {}
  void SetBackground(int) override {}
  void ClearScreen() override {}
  void GotoXY(int, int) override {}
  void Write(const std::string& text) override;
  void EndLine() override;
};

// A console that keeps nothing.
class QuietConsole : public Console {
 public:
  void SetTextColour(int) override {}
  void SetBackground(int) override {}
  void ClearScreen() override {}
  void GotoXY(int, int) override {}
  void Write(const std::string&) override {}
  void EndLine() override {}
};

// Installs a console as the run's console for the object's lifetime.
class ScopedRunConsole {
 public:
  explicit ScopedRunConsole(Console* console) { SetRunConsole(console); }
  ~ScopedRunConsole() { SetRunConsole(nullptr); }
};

// A copy of the program `path` that every user can run, in a folder of the
// system's temporary folder that every user can enter (one copy a program
// and process), for tests that run a program as an unprivileged user.
std::filesystem::path ReachableCopy(const std::filesystem::path& path);

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path,
                    const std::vector<std::uint8_t>& bytes);
std::string ReadFileText(const std::filesystem::path& path);

// A program's console output with each message whole again: the lines that
// go on with a message (four blanks, then text) joined to the line before
// with one blank, as the message was before it was cut at 79 columns.
std::string JoinWrappedMessages(const std::string& output);

// The columns that `line` takes on a screen or in TYPE's output: a tab
// goes on to the next multiple of eight.
std::size_t ScreenColumns(const std::string& line);

// VEXOR.ERR's text with each message whole again: a line that goes on with
// the one before (its prefix, four blanks, then text) joined to it with one
// blank. Each line wider than 79 columns or without one of the file's
// prefixes is added to `faults`.
std::string JoinErrorLogLines(const std::string& text,
                              std::vector<std::string>* faults);
void WriteFileText(const std::filesystem::path& path, const std::string& text);

// Skips the test in progress, with one line saying where the files go, when
// the folder of real record-manager files (../shared/realfiles beside the
// project) is not there: a bare clone has none. For GoogleTest tests.
#define REQUIRE_REAL_FILES(folder)                                          \
  do {                                                                      \
    if (!std::filesystem::is_directory(folder)) {                           \
      GTEST_SKIP() << "no real record-manager files: they go in "           \
                   << (folder) << " (../shared/realfiles beside the project)"; \
    }                                                                       \
  } while (0)

// Joins lines with CR LF after each one, as DOS text files hold them.
std::string DosLines(const std::vector<std::string>& lines);

// A text field of a commit record: its length, a colon, the text
// ("9:HVSTW.CFG").
std::string RecordField(const std::string& text);
// `bytes` (from "VEXORED COMMIT 1\r\n" to the last step's CR LF) ended as
// the first version of the commit ended its record: by the end line with
// their checksum (FNV-1a), computed here on its own.
std::string SealedFirstVersionRecord(const std::string& bytes);
// A record of the first version that names the sysop log of the demo game
// (LOGS/HVSTW.LOG) and holds the lines `steps`, sealed.
std::string FirstVersionRecord(const std::vector<std::string>& steps);
// A record of version 2, made forward and to end as the undo set, that
// names the sysop log of the demo game and holds the lines `steps`, sealed
// as every version seals its records.
std::string SecondVersionRecord(const std::vector<std::string>& steps);
// The state of a file that holds `bytes`, as a record of version 2 writes
// it: "<length>:<checksum>", the checksum of that version's own.
std::string SecondVersionState(const std::vector<std::uint8_t>& bytes);
// The lines that end with CR LF in `text`, without their ends; a last line
// without its end is left out.
std::vector<std::string> SplitDosLines(const std::string& text);
