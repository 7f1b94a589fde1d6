// Helpers of the dump tool's tests: whole-file reads and writes in the
// tests' temporary directories, the expected list and overflow report, a
// scripted console, runs of the tool over built files and an open port file
// for the model and extraction tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "console.h"
#include "dofile.h"
#include "extract.h"
#include "rmfile.h"
#include "support/test_util.h"
#include "worklist.h"

namespace kelvexro_test {

using Bytes = std::vector<std::uint8_t>;

using ::ScopedTempDir;

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  WriteFileBytes(path, bytes);
}

inline void WriteFile(const std::string& path, const std::string& text) {
  WriteFileText(path, text);
}

// The file's text, or nothing when there is no such file.
inline std::optional<std::string> ReadFile(const std::string& path) {
  if (!std::filesystem::exists(path)) return std::nullopt;
  return ReadFileText(path);
}

// The expected content of KELTEMP.DAT for the given numbers.
inline std::string List(std::initializer_list<unsigned> numbers) {
  std::string text;
  for (unsigned n : numbers) text += std::to_string(n) + "\r\n";
  return text + char(kelvexro::kEndOfText);
}

// The list for records at the given offsets, in walk order.
inline std::string ListOf(const std::vector<std::size_t>& offsets) {
  std::string text;
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    const std::size_t value = i == 0 ? offsets[0] : offsets[i] - offsets[i - 1];
    text += std::to_string(value % 65536) + "\r\n";
  }
  return text + char(kelvexro::kEndOfText);
}

// The overflow report of bytes: chunks of 64, each as a line of high
// nibbles, one of low nibbles, one of characters and a rule.
inline std::string ReportOf(const Bytes& bytes) {
  const std::string digits = "0123456789ABCDEF";
  const std::string br = "\n\t  ";
  std::string report;
  for (std::size_t start = 0; start < bytes.size(); start += 64) {
    const std::size_t n = std::min<std::size_t>(64, bytes.size() - start);
    std::string hi, lo, shown;
    for (std::size_t k = start; k < start + n; ++k) {
      const unsigned byte = bytes[k];
      hi += digits[byte >> 4];
      lo += digits[byte & 0xF];
      shown += byte >= 32 && byte <= 126 ? char(byte) : '*';
    }
    report += hi + br + lo + br + shown + br + std::string(n, '-') + br;
  }
  return report;
}

// Points the tool's console at files and feeds it keys from a script; -1
// after the last key. Restores the real console at the end of its scope.
class ScriptedConsole {
 public:
  explicit ScriptedConsole(std::string keys = "") {
    keys_ = std::move(keys);
    next_ = 0;
    saved_ = kelvexro::Console;
    out_ = std::tmpfile();
    err_ = std::tmpfile();
    kelvexro::Console.out = out_;
    kelvexro::Console.err = err_;
    kelvexro::Console.read_key = [] {
      return next_ < keys_.size() ? int(std::uint8_t(keys_[next_++])) : -1;
    };
  }
  ~ScriptedConsole() {
    kelvexro::Console = saved_;
    std::fclose(out_);
    std::fclose(err_);
  }
  ScriptedConsole(const ScriptedConsole&) = delete;
  ScriptedConsole& operator=(const ScriptedConsole&) = delete;

  std::string Out() const { return Contents(out_); }
  std::string Err() const { return Contents(err_); }
  std::size_t keys_read() const { return next_; }

 private:
  static std::string Contents(std::FILE* f) {
    std::fflush(f);
    std::string text;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;) text += char(c);
    return text;
  }

  static inline std::string keys_;
  static inline std::size_t next_ = 0;
  kelvexro::ConsoleStreams saved_;
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
};

struct RunResult {
  int code = -1;
  std::optional<std::string> list;  // KELTEMP.DAT after the run, if any
  std::string out;
  std::string err;
  std::size_t keys_read = 0;
};

// Writes port as HVSTWPOR.DAT into a fresh directory, optionally with an old
// KELTEMP.DAT, and runs the tool over it with the given keys.
inline RunResult RunDump(const Bytes& port, const std::string& keys = "",
                         const std::optional<std::string>& old_list = {}) {
  ScopedTempDir dir;
  WriteFile(dir.File("HVSTWPOR.DAT"), port);
  if (old_list) WriteFile(dir.File("KELTEMP.DAT"), *old_list);
  ScriptedConsole console(keys);
  RunResult result;
  result.code =
      kelvexro::DumpToList(dir.File("HVSTWPOR.DAT"), dir.File("KELTEMP.DAT"));
  result.list = ReadFile(dir.File("KELTEMP.DAT"));
  result.out = console.Out();
  result.err = console.Err();
  result.keys_read = console.keys_read();
  return result;
}

// The bytes as the open port file, through the format test, with RecLen
// and PhyLen taken as the walk takes them. The list goes to a scratch file.
class OpenPort {
 public:
  explicit OpenPort(const Bytes& bytes) {
    kelvexro::ResetRunState();
    kelvexro::fp = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), kelvexro::fp);
    std::rewind(kelvexro::fp);
    kelvexro::CurFmt = kelvexro::GetFormat();
    kelvexro::RecLen = kelvexro::Fcr.RecLen();
    kelvexro::PhyLen = kelvexro::Fcr.PhyLen();
    kelvexro::fpout = std::tmpfile();
  }
  ~OpenPort() {
    std::fclose(kelvexro::fp);
    std::fclose(kelvexro::fpout);
    kelvexro::ResetRunState();
  }
  OpenPort(const OpenPort&) = delete;
  OpenPort& operator=(const OpenPort&) = delete;

  // The record of the slot at cpos as ReadRecord leaves it.
  kelvexro::SlotOutcome Read(std::size_t cpos, Bytes* record = nullptr) {
    int r = 0;
    const kelvexro::SlotOutcome outcome =
        kelvexro::ReadRecord(std::int64_t(cpos), &r);
    if (record != nullptr) {
      // Assigned from a range only when there is one: gcc 12 warns of a
      // null copy for an empty one.
      record->clear();
      if (r > 0) record->insert(record->end(), kelvexro::wrkbuf, kelvexro::wrkbuf + r);
    }
    return outcome;
  }
};

}  // namespace kelvexro_test
