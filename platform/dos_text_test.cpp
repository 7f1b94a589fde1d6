// DOS text files: line ends, the end-of-file character and appending.
#include "platform/dos_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_util.h"

namespace {

// Checks the reader on text held in memory, and the writer on files in a ScopedTempDir whose bytes
// are read back whole and compared. The two end scans and the guess at a text's encoding are
// called directly on byte strings. The tables name each case, and the name is printed when its
// check fails. This helper drains a reader for comparison: it stops on AtEnd(), not on an empty
// line, because an empty line is also a valid result.
std::vector<std::string> AllLines(DosTextReader& reader) {
  std::vector<std::string> lines;
  while (!reader.AtEnd()) lines.push_back(reader.ReadLine());
  return lines;
}

TEST(DosTextReader, SplitsLinesTheDosWay) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  };
  // In "one\r\r\ntwo" the first CR ends "one" and is followed by another CR, so nothing more is
  // skipped; the second CR ends an empty line and takes the LF with it. A text that begins with 26
  // is cut to nothing, which gives no lines rather than one empty line. The literal "on\x1a" is
  // split from "e" because a hex escape would take the e as a further digit.
  const Case kCases[] = {
      {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
      {"CR alone", "one\rtwo\r", {"one", "two"}},
      {"bare LF", "one\ntwo\n", {"one", "two"}},
      {"no final line end", "one\r\ntwo", {"one", "two"}},
      {"empty lines", "\r\n\r\nthree\r\n", {"", "", "three"}},
      {"CR then CR LF", "one\r\r\ntwo", {"one", "", "two"}},
      {"26 ends the file", "one\r\n\x1atwo\r\n", {"one"}},
      {"26 inside a line",
       "on\x1a"
       "e\r\ntwo\r\n",
       {"on"}},
      {"nothing but 26", "\x1a\r\n", {}},
      {"empty", "", {}},
  };
  for (const Case& c : kCases) {
    DosTextReader reader;
    reader.OpenText(c.text);
    EXPECT_EQ(AllLines(reader), c.lines) << c.name;
  }
}

// ReadLine reports no error at the end, so its result alone cannot tell the end from an empty
// line; callers have to ask AtEnd().
TEST(DosTextReader, ReadLineAtTheEndIsEmpty) {
  DosTextReader reader;
  reader.OpenText("x");
  EXPECT_EQ(reader.Get(), 'x');
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.Peek(), -1);
  EXPECT_EQ(reader.ReadLine(), "");
}

TEST(DosTextReader, OpensByNameWithoutRegardToCase) {
  ScopedTempDir dir;
  WriteFileText("kelvexor.cfg", "first\r\nsecond\x1a\r\njunk");
  DosTextReader reader;
  ASSERT_TRUE(reader.Open("KELVEXOR.CFG").ok());
  EXPECT_EQ(AllLines(reader), (std::vector<std::string>{"first", "second"}));

  // Open drops the old text and position before it reads, so a failed open leaves the reader at
  // its end.
  const IoStatus missing = reader.Open("MISSING.CFG");
  EXPECT_EQ(missing.number, dos_error::kFileNotFound);
  EXPECT_TRUE(reader.AtEnd());
}

TEST(DosTextWriter, WritesCrLfLines) {
  ScopedTempDir dir;
  DosTextWriter writer;
  ASSERT_TRUE(writer.Create("OUT.LOG").ok());
  ASSERT_TRUE(writer.WriteLine("one").ok());
  ASSERT_TRUE(writer.Write("tw").ok());
  // Completes the line begun by Write("tw"): only OpenAppend marks a line as left open, so no CR
  // LF is put between the two pieces.
  ASSERT_TRUE(writer.WriteLine("o").ok());
  // Each line is handed to the system at once.
  EXPECT_EQ(ReadFileText("OUT.LOG"), "one\r\ntwo\r\n");
  ASSERT_TRUE(writer.Close().ok());

  ASSERT_TRUE(writer.Create("OUT.LOG").ok());
  ASSERT_TRUE(writer.Close().ok());
  EXPECT_EQ(ReadFileText("OUT.LOG"), "");
}

// The one scan that the reader, the log's append and the commit's append
// share: the end of the text, then the zeros a power cut left before it.
TEST(DosTextEnd, EndsAtTheFirstMarkWithinTheScanAndBeforeLostZeros) {
  const std::string block(kEndMarkScan - 1, 'y');  // 26 + block: the scan
  // With this scan the search starts at byte 0, since no size exceeds npos.
  constexpr std::size_t kAll = std::string::npos;
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t scan;
    std::size_t end;       // DosTextEnd
    std::size_t text_end;  // BeforeLostZeros from there
  };
  // The edge of the scan in numbers: "a", 26 and the block make 129 bytes, so the scan starts at
  // index 1, right on the mark. One more byte makes 130, the scan starts at index 2, and the mark
  // counts as text.
  const Case kCases[] = {
      {"empty", "", kAll, 0, 0},
      {"no mark", "ab\r\n", kAll, 4, 4},
      {"mark at the end", "ab\x1a", kAll, 2, 2},
      {"first of several marks",
       "a\x1a"
       "b\x1a",
       kAll, 1, 1},
      {"a reader sees a mark anywhere", "a\x1a" + block + "zz", kAll, 1, 1},
      {"first mark of the scan", "a\x1a" + block, kEndMarkScan, 1, 1},
      {"mark just before the scan", "a\x1a" + block + "z", kEndMarkScan,
       block.size() + 3, block.size() + 3},
      {"early mark kept, late one cut", "a\x1a" + block + "b\x1a", kEndMarkScan,
       block.size() + 3, block.size() + 3},
      {"zeros before the end", "ab" + std::string(5, '\0'), kAll, 7, 2},
      {"zeros before a mark", "ab" + std::string(5, '\0') + "\x1a", kAll, 7, 2},
      {"nothing but zeros", std::string(3, '\0'), kAll, 3, 0},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(DosTextEnd(c.bytes, c.scan), c.end) << c.name;
    // Starts from the expected end, not from the size: zeros in front of a mark are reached only
    // once the mark is cut off.
    EXPECT_EQ(BeforeLostZeros(c.bytes, c.end), c.text_end) << c.name;
  }
}

TEST(DosTextWriter, AppendCutsAtTheFirst26OfTheLast128Bytes) {
  // Long enough to push an early 26 out of the scan: that case has 205 bytes, the scan starts at
  // 77, so the 26 at index 1 stays and the one at 203 cuts.
  const std::string filler(200, 'x');
  const std::string block(127, 'y');  // 26 + block = the last 128 bytes
  struct Case {
    const char* name;
    std::string old_content;
    std::string expected;  // after appending the line "new"
  };
  // The appended line starts a line of its own, wherever the old text ends.
  const Case kCases[] = {
      {"no 26", "old\r\n", "old\r\nnew\r\n"},
      {"empty file", "", "new\r\n"},
      {"26 at the end", "old\r\n\x1a", "old\r\nnew\r\n"},
      {"first of several 26", "old\r\n\x1a\x1ajunk\x1a", "old\r\nnew\r\n"},
      {"26 first of the last 128", "old" + std::string("\x1a") + block,
       "old\r\nnew\r\n"},
      {"26 just before the last 128", "old" + std::string("\x1a") + block + "z",
       "old" + std::string("\x1a") + block + "z\r\nnew\r\n"},
      {"early 26 kept, late one cut",
       "a\x1a" + filler +
           "b\x1a"
           "c",
       "a\x1a" + filler + "b\r\nnew\r\n"},
      {"a line cut short by a full disk", "old\r\nVEXO",
       "old\r\nVEXO\r\nnew\r\n"},
      {"zeros where a power cut lost lines", "old\r\n" + std::string(300, '\0'),
       "old\r\nnew\r\n"},
      {"zeros before an end mark", "old\r\n" + std::string(30, '\0') + "\x1a",
       "old\r\nnew\r\n"},
  };
  for (const Case& c : kCases) {
    ScopedTempDir dir;
    WriteFileText("hvstw.log", c.old_content);
    DosTextWriter writer;
    // Spelled in another case than the file just written, so the append has to find that file; a
    // second file beside it would leave the old content unchanged and fail the comparison below.
    ASSERT_TRUE(writer.OpenAppend("HVSTW.LOG").ok()) << c.name;
    ASSERT_TRUE(writer.WriteLine("new").ok()) << c.name;
    ASSERT_TRUE(writer.Close().ok()) << c.name;
    EXPECT_EQ(ReadFileText("hvstw.log"), c.expected) << c.name;
  }
}

TEST(DosTextWriter, AppendCreatesAMissingFileUnderItsSpelledName) {
  ScopedTempDir dir;
  ASSERT_TRUE(AppendLine("VEXOR.ERR", "one").ok());
  ASSERT_TRUE(AppendLine("vexor.err", "two").ok());
  EXPECT_EQ(ReadFileText("VEXOR.ERR"), "one\r\ntwo\r\n");
}

TEST(DosTextWriter, AppendToADirectoryOrMissingFolderFails) {
  ScopedTempDir dir;
  std::filesystem::create_directory("LOGS");
  DosTextWriter writer;
  // File::Open refuses a folder itself, before it asks the system to open anything.
  EXPECT_EQ(writer.OpenAppend("LOGS").number, dos_error::kAccessDenied);
  EXPECT_EQ(writer.OpenAppend("NOLOGS/HVSTW.LOG").number,
            dos_error::kPathNotFound);
  EXPECT_FALSE(writer.is_open());
}

TEST(KindOfText, TellsDosTextFromTextOfToday) {
  struct Case {
    const char* name;
    std::string bytes;
    TextKind::Kind kind;
    int multibyte;
    int first_line;
  };
  // One stray byte outweighs earlier matches: DB B2 counts as a character, then B0 cannot lead a
  // sequence, and a fresh result with zero counts is returned. After a byte order mark such bytes
  // are stepped over instead. The UTF-16 texts carry explicit lengths because a plain literal
  // would end at its first zero, and they return before anything is counted.
  const Case kCases[] = {
      {"ASCII", "Turns: 250\r\n", TextKind::kDos, 0, 0},
      {"CP437 shades, blocks and lines",
       "\xB0\xB1\xB2\xDB\xDB\xC4\xC4\xBF\r\n\xC9\xCD\xCD\xBB\r\n",
       TextKind::kDos, 0, 0},
      // A pair that happens to form UTF-8 (block, dark shade) among bytes
      // that do not: still DOS text.
      {"CP437 with one UTF-8 lookalike", "\xDB\xB2 \xB0\xB1 caf\x82\r\n",
       TextKind::kDos, 0, 0},
      {"UTF-8", "caf\xC3\xA9\r\n\xE2\x94\x80 \xF0\x9F\x9A\x80\r\n",
       TextKind::kUtf8, 3, 1},
      {"UTF-8 from line 3", "a\r\nb\r\n\xE2\x96\x91\r\n", TextKind::kUtf8, 1,
       3},
      {"overlong form", "\xC0\xAF\r\n", TextKind::kDos, 0, 0},
      {"surrogate", "\xED\xA0\x80\r\n", TextKind::kDos, 0, 0},
      {"sequence cut at the end", "ok \xE2\x94", TextKind::kDos, 0, 0},
      {"byte order mark", "\xEF\xBB\xBFTurns\r\n", TextKind::kUtf8Bom, 0, 0},
      {"byte order mark and CP437", "\xEF\xBB\xBF\xB0\xB1\r\n",
       TextKind::kUtf8Bom, 0, 0},
      {"UTF-16 LE, marked", std::string("\xFF\xFEO\0K\0", 6), TextKind::kUtf16,
       0, 0},
      {"UTF-16 BE, marked", std::string("\xFE\xFF\0O\0K", 6), TextKind::kUtf16,
       0, 0},
      {"UTF-16 LE, unmarked", std::string("2\0005\0\r\0\n\0", 8),
       TextKind::kUtf16, 0, 0},
      {"empty", "", TextKind::kDos, 0, 0},
  };
  for (const Case& c : kCases) {
    const TextKind kind = KindOfText(c.bytes);
    EXPECT_EQ(kind.kind, c.kind) << c.name;
    EXPECT_EQ(kind.multibyte, c.multibyte) << c.name;
    EXPECT_EQ(kind.first_line, c.first_line) << c.name;
  }
}

}  // namespace
