// The plain console's picture and the terminal's colour sequences.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "support/test_util.h"
#include "platform/console_impl.h"

namespace {

// Runs `draw` on a console of type C that writes to a file, and returns
// the bytes that came out.
template <typename C>
std::string Picture(const std::function<void(Console&)>& draw) {
  ScopedTempDir dir;
  std::FILE* out = std::fopen("console.txt", "wb");
  EXPECT_NE(out, nullptr);
  // EXPECT_NE only records the failure, and gtest's ASSERT macros cannot be used in a function
  // that returns a value, so the null stream is turned away by hand.
  if (out == nullptr) return "";
  {
    C console(out);
    draw(console);
  }
  // Closing writes out what the stream still buffers. A picture that ends without a line end, such
  // as "DID NOT\n  X", is complete in the file only after this, so the read must follow it.
  std::fclose(out);
  return ReadFileText("console.txt");
}

TEST(PlainConsole, BannerComesOutAsTheSameLines) {
  const std::string text = Picture<PlainConsole>([](Console& c) {
    c.WriteLine("FOUND : HVSTW.CFG");
    c.SetTextColour(8);
    c.SetBackground(0);
    // The cursor is already in column 1 here, so clearing writes nothing and only sets the row
    // back to 1. That is why the move to (20, 1) gives 19 blanks and no line end.
    c.ClearScreen();
    c.SetTextColour(2);
    c.GotoXY(20, 1);
    c.Write("TITLE");
    // "TITLE" left the cursor at column 25 of row 1, so this move ends that line once and then
    // writes 19 blanks.
    c.GotoXY(20, 2);
    c.WriteLine("SUBTITLE");
    c.SetTextColour(1);
    c.WriteLine("");
    c.WriteLine("");
    c.WriteLine("");
    c.Write(">>");
    c.SetTextColour(2);
    c.Write("Preparing");
    c.SetTextColour(4);
    c.Write(".");
    c.SetTextColour(1);
    c.WriteLine("<<");
    c.Write(" >>");
    c.Write(" Alien Race Advances");
    c.WriteLine("<<");
  });
  const std::string blanks(19, ' ');
  EXPECT_EQ(text,
            "FOUND : HVSTW.CFG\n" + blanks + "TITLE\n" + blanks +
                "SUBTITLE\n\n\n\n>>Preparing.<<\n >> Alien Race Advances<<\n");
}

TEST(PlainConsole, ClearScreenEndsAnOpenLine) {
  EXPECT_EQ(Picture<PlainConsole>([](Console& c) {
              c.Write("DID NOT");
              c.ClearScreen();
              c.GotoXY(3, 1);
              c.Write("X");
            }),
            "DID NOT\n  X");
}

TEST(PlainConsole, CursorMovesBecomeLineEndsAndBlanks) {
  struct Case {
    const char* name;
    const char* before;  // written first, from row 1 column 1
    int column;
    int row;
    const char* expected;  // everything written, "X" at the new place
  };
  // Each expected text follows from the cursor that `before` leaves. "abcdef" leaves column 7, so
  // going back to column 2 ends the line and writes one blank. From row 1 to row 3 takes two line
  // ends. A column and row of 0 count as 1, which after "ab" is a move back.
  static const Case kCases[] = {
      {"same place", "", 1, 1, "X"},
      {"along the row", "ab", 6, 1, "ab   X"},
      {"later row from its start", "", 4, 3, "\n\n   X"},
      {"later row from mid-line", "ab", 1, 2, "ab\nX"},
      {"back along the row", "abcdef", 2, 1, "abcdef\n X"},
      {"earlier row", "a\nb", 1, 1, "a\nb\nX"},
      {"after own line ends", "a\nbc", 5, 2, "a\nbc  X"},
      {"column and row below 1", "ab", 0, 0, "ab\nX"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Picture<PlainConsole>([&c](Console& console) {
                console.Write(c.before);
                console.GotoXY(c.column, c.row);
                console.Write("X");
              }),
              c.expected)
        << c.name;
  }
}

TEST(AnsiConsole, DosPaletteBecomesAnsiColours) {
  struct Case {
    int colour;
    const char* foreground;
    const char* background;
  };
  // Bit 8 picks the weight and the low three bits the colour: 12 is 8 + 4, so it is bold, and DOS
  // 4 maps to ANSI 1, giving "1;31". A background drops bit 8, so 12 and 4 both give 41.
  static const Case kCases[] = {
      {0, "\x1b[22;30m", "\x1b[40m"}, {1, "\x1b[22;34m", "\x1b[44m"},
      {2, "\x1b[22;32m", "\x1b[42m"}, {4, "\x1b[22;31m", "\x1b[41m"},
      {6, "\x1b[22;33m", "\x1b[43m"}, {7, "\x1b[22;37m", "\x1b[47m"},
      {8, "\x1b[1;30m", "\x1b[40m"},  {12, "\x1b[1;31m", "\x1b[41m"},
      {15, "\x1b[1;37m", "\x1b[47m"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Picture<AnsiConsole>(
                  [&c](Console& console) { console.SetTextColour(c.colour); }),
              c.foreground)
        << "text colour " << c.colour;
    EXPECT_EQ(Picture<AnsiConsole>(
                  [&c](Console& console) { console.SetBackground(c.colour); }),
              c.background)
        << "background " << c.colour;
  }
}

TEST(AnsiConsole, PlacesTheCursorByColumnAndRow) {
  EXPECT_EQ(Picture<AnsiConsole>([](Console& c) {
              c.ClearScreen();
              // The arguments are column, then row, but the sequence carries the row first:
              // "2;20".
              c.GotoXY(20, 2);
              c.WriteLine("T");
            }),
            "\x1b[2J\x1b[1;1H\x1b[2;20HT\n");
}

// A line's pieces (a heading, its progress dots) reach the file together at
// the line's end, or at Flush() before a step that takes a while; until
// then the file shows none of them, so that a line costs one write.
template <typename C>
void ExpectLinesReachTheFileAtTheirEnds(const char* name) {
  ScopedTempDir dir;
  std::FILE* out = std::fopen("console.txt", "wb");
  ASSERT_NE(out, nullptr) << name;
  // The stream uses this buffer until fclose, so it must outlive every way out of the function.
  // Full buffering, with more room than the whole text needs, means that only a flush can make
  // text show up in the file.
  static char buffer[4096];
  std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
  {
    C console(out);
    console.Write(" >> Space Lanes Change");
    for (int i = 0; i < 3; ++i) console.Write(".");
    EXPECT_EQ(ReadFileText("console.txt"), "") << name;
    console.WriteLine("<<");
    EXPECT_EQ(ReadFileText("console.txt"), " >> Space Lanes Change...<<\n")
        << name;
    console.Write(" >> Alien Race Advances");
    console.Flush();
    EXPECT_EQ(ReadFileText("console.txt"),
              " >> Space Lanes Change...<<\n >> Alien Race Advances")
        << name;
    // A line end anywhere in the text flushes all of it, so the words after the "\n" reach the
    // file too.
    console.Write("text with\nits own line end");
    EXPECT_EQ(ReadFileText("console.txt"),
              " >> Space Lanes Change...<<\n >> Alien Race Advances"
              "text with\nits own line end")
        << name;
  }
  std::fclose(out);
}

TEST(Console, LinesReachTheFileAtTheirEnds) {
  ExpectLinesReachTheFileAtTheirEnds<PlainConsole>("plain");
  ExpectLinesReachTheFileAtTheirEnds<AnsiConsole>("ansi");
}

TEST(RunConsole, TestsCanPutTheirOwnConsoleInPlace) {
  RecordingConsole recording;
  SetRunConsole(&recording);
  RunConsole().WriteLine("seen");
  // SetRunConsole keeps a bare pointer, so it must be reset before `recording` goes out of scope.
  SetRunConsole(nullptr);
  EXPECT_EQ(recording.text, "seen\n");
  EXPECT_NE(&RunConsole(), &recording);
}

}  // namespace
