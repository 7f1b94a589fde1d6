// DOS text files: lines written with CR LF; reading ends a line at CR (or a
// bare LF, as editors on Linux write them) and skips a LF right after a CR;
// the character 26 (Ctrl-Z) ends the file. Appending to a file whose last
// 128 bytes hold a 26 cuts the file at the first such byte and continues
// there.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/files.h"

constexpr char kDosEndOfFile = 26;

// How far back from a file's end an append looks for its end mark: a 26
// further back is text, and stays.
constexpr std::size_t kEndMarkScan = 128;
// How far back from the end of its text an append looks for the zeros that
// a power cut leaves of lines written but not flushed.
constexpr std::size_t kLostZeroScan = 64 * 1024;

// The one scan for the end mark: where the text in `bytes` ends, at the
// first 26 within its last `scan` bytes (anywhere by default), or at its
// size when there is none.
std::size_t DosTextEnd(const std::string& bytes,
                       std::size_t scan = std::string::npos);
// `end` moved back over the zeros before it in `bytes`: what a power cut
// leaves of lines that never reached the disk, cut as an end mark is.
// REQUIRES: end <= bytes.size().
std::size_t BeforeLostZeros(const std::string& bytes, std::size_t end);

// What a text file that should be DOS (code page 437) text was saved as.
// A DOS editor writes bytes that do not form UTF-8 as a rule (a shade or a
// block stands alone), so a file that decodes as UTF-8 through and through,
// with characters of two bytes or more, was saved by an editor of today.
struct TextKind {
  enum Kind {
    kDos,      // CP437 text (or plain ASCII)
    kUtf8Bom,  // begins with the UTF-8 byte order mark EF BB BF
    kUtf8,     // UTF-8 without the mark
    kUtf16,    // UTF-16: a byte order mark FF FE / FE FF, or zeros between
  } kind = kDos;
  int multibyte = 0;   // kUtf8, kUtf8Bom: characters of two bytes or more
  int first_line = 0;  // the line of the first of them, from 1
};
TextKind KindOfText(const std::string& bytes);

// A DOS text file read whole into memory (the system's text files are
// small: the configuration, the report template, the record list).
class DosTextReader {
 public:
  // Reads `name` (matched without regard to case) up to its first 26.
  IoStatus Open(const std::string& name);
  // Reads from text already in memory, up to its first 26.
  void OpenText(std::string text);

  // True when no character is left.
  bool AtEnd() const { return pos_ >= text_.size(); }
  // The next character, or -1 at the end.
  int Peek() const;
  // Takes the next character, or -1 at the end.
  int Get();
  // Reads the rest of the current line (without its line end) and steps past
  // the line end. At the end of the file the line is empty.
  std::string ReadLine();
  // ReadLine's line as a view of the text, valid while the reader keeps it:
  // no copy, for a file of thousands of short lines.
  std::string_view ReadLineView();
  // Steps past the rest of the current line and its line end.
  void SkipLine();

  const std::string& name() const { return name_; }
  // The whole text, up to its first 26.
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::size_t pos_ = 0;
  std::string name_;
};

// A DOS text file open for writing lines. Each line is flushed as it is
// written, so that what a run has logged is on disk when it stops.
class DosTextWriter {
 public:
  // Creates `name` anew and empty.
  IoStatus Create(const std::string& name);
  // After Create: sets aside room on the disk for `bytes` of lines (see
  // File::ReserveRoom).
  void ReserveRoom(std::uint64_t bytes) { file_.ReserveRoom(bytes); }
  // Opens `name` for appending (creating it when missing), cutting it at the
  // first 26 of its last 128 bytes and before zeros at its end (what a power
  // cut leaves of lines that never reached the disk). What is written starts
  // a line of its own: a last line left open is ended first.
  IoStatus OpenAppend(const std::string& name);
  bool is_open() const { return file_.is_open(); }

  // Writes `text` followed by CR LF.
  IoStatus WriteLine(const std::string& text);
  // Writes `text` with no line end.
  IoStatus Write(const std::string& text);
  IoStatus Close();
  const std::string& name() const { return file_.name(); }

 private:
  File file_;
  bool line_open_ = false;  // the file's last line wants its end first
};

// Appends one line to `name` and closes it again.
IoStatus AppendLine(const std::string& name, const std::string& text);
