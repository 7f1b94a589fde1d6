// Tests of reading one record: fixed-length records, variable-length
// records through their fragment chains, restored blanks, compressed streams
// across fragments, and the overflow report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "dump_test_util.h"
#include "rmfile_builder.h"

namespace kelvexro {
namespace {

using kelvexro_test::Bytes;
using kelvexro_test::List;
using kelvexro_test::OpenPort;
using kelvexro_test::ReportOf;
using kelvexro_test::RunDump;

// Byte i is start + i modulo 256, so long runs wrap: Counting(300) goes back to 0 at index 256.
// Short runs hold no value twice, so a lost, repeated or misplaced byte shows up in a comparison.
Bytes Counting(std::size_t n, std::uint8_t start = 0) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(start + i);
  return b;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A builder for one record type with a fixed part of 6 bytes and slots
// large enough for the pointer, blank count and usage word.
rmfile::Builder Layout(rmfile::Format format, rmfile::RecordType type,
                       int page_size = 512) {
  rmfile::Builder b(format, page_size);
  // The 16 bytes hold the largest layout: usage word 2, fixed part 6, fragment pointer 4 and blank
  // count 2 make 14, with 2 to spare.
  b.SetRecordLayout(6, 16, type);
  return b;
}

// A record with a 6-byte fixed part, as Layout declares. The list fragments gives the lengths of
// the leading pieces and what is left of variable goes into the last one: 12 bytes with {5} lie as
// 5 and 7. An empty list means no split.
rmfile::Record Variable(const Bytes& variable,
                        std::vector<std::size_t> fragments = {}) {
  rmfile::Record rec;
  rec.fixed = {'F', 'I', 'X', 'E', 'D', '!'};
  rec.variable = variable;
  rec.fragments = std::move(fragments);
  return rec;
}

// Slots are 30 bytes wide and the record proper is 20. RecLen is cut to what the slot can hold: 40
// yields 30 bytes in format 1, but 28 in format 2, where the usage word takes the first two. The
// zeros in the expected records are the slot's unused tail.
TEST(FixedRecord, ReadIsTheFixedPartOfTheImage) {
  static const struct {
    const char* name;
    rmfile::Format format;
    std::int16_t rec_len;  // in the control record, after the record
    Bytes record;
  } kCases[] = {
      {"format 1, shorter than its slot", rmfile::Format::kV1, 20,
       Counting(20, 1)},
      {"format 2, after the usage word", rmfile::Format::kV2, 20,
       Counting(20, 1)},
      {"RecLen past the slot: the whole slot", rmfile::Format::kV1, 40,
       Concat(Counting(20, 1), Bytes(10, 0))},
      {"RecLen past the image: the image", rmfile::Format::kV2, 40,
       Concat(Counting(20, 1), Bytes(8, 0))},
  };
  for (const auto& c : kCases) {
    rmfile::Builder b(c.format, 512);
    b.SetRecordLayout(20, 30, rmfile::RecordType::kFixed);
    rmfile::Record before;
    // A different record in the slot before, so that a read from the wrong slot cannot pass.
    before.fixed.assign(20, 0x55);
    b.AddRecord(before);
    rmfile::Record rec;
    rec.fixed = Counting(20, 1);
    const std::size_t slot = b.AddRecord(rec);
    // Changed after the records are laid out but before Build, so the slots stay where they are
    // and just the length that the reader finds in the control record differs.
    b.control().rec_len = c.rec_len;
    OpenPort port(b.Build());
    // A walk first, which lists the records without reading them out.
    WalkPages();
    Bytes record;
    EXPECT_EQ(port.Read(slot, &record), SlotOutcome::kComplete) << c.name;
    EXPECT_EQ(record, c.record) << c.name;
  }
}

// The pieces {2, 5, 90, 0, 60} take 157 of the 250 bytes and leave 93 for the last. They include
// one shorter than a 4-byte pointer and one with no data at all, which must not end the chain.
TEST(VariableRecord, FixedPartThenFragmentsInChainOrder) {
  static const struct {
    const char* name;
    rmfile::Format format;
    rmfile::RecordType type;
    Bytes variable;
    std::vector<std::size_t> fragments;
    std::int16_t blanks;
    // Blanks expected after the variable part. With 3 of them the record is 6 + 30 + 3 = 39 bytes
    // long.
    std::size_t expected_blanks;
  } kCases[] = {
      {"one fragment",
       rmfile::Format::kV1,
       rmfile::RecordType::kVariable,
       Counting(20),
       {},
       0,
       0},
      {"no variable part",
       rmfile::Format::kV1,
       rmfile::RecordType::kVariable,
       {},
       {},
       0,
       0},
      {"fragments over pages, format 1",
       rmfile::Format::kV1,
       rmfile::RecordType::kVariable,
       Counting(250),
       {2, 5, 90, 0, 60},
       0,
       0},
      {"fragments over pages, format 2",
       rmfile::Format::kV2,
       rmfile::RecordType::kVariable,
       Counting(250),
       {2, 5, 90, 0, 60},
       0,
       0},
      {"blanks restored",
       rmfile::Format::kV1,
       rmfile::RecordType::kTruncated,
       Counting(30),
       {10},
       3,
       3},
      {"no blanks",
       rmfile::Format::kV2,
       rmfile::RecordType::kTruncated,
       Counting(30),
       {10},
       0,
       0},
  };
  for (const auto& c : kCases) {
    rmfile::Builder b = Layout(c.format, c.type);
    rmfile::Record rec = Variable(c.variable, c.fragments);
    rec.blanks = c.blanks;
    const std::size_t slot = b.AddRecord(rec);
    OpenPort port(b.Build());
    Bytes record;
    EXPECT_EQ(port.Read(slot, &record), SlotOutcome::kComplete) << c.name;
    Bytes expected = Concat(rec.fixed, c.variable);
    expected.insert(expected.end(), c.expected_blanks, ' ');
    EXPECT_EQ(record, expected) << c.name;
  }
}

TEST(VariableRecord, FormatOneLastFragmentHasNoPointer) {
  // The last fragment's data look like a pointer; with bit 15 of its entry
  // clear they are data.
  rmfile::Builder b =
      Layout(rmfile::Format::kV1, rmfile::RecordType::kVariable);
  // Taking the first four bytes for a pointer would shorten the record by four and send the reader
  // on to another fragment. All six must come back, 12 bytes with the fixed part.
  const rmfile::Record rec = Variable({0x00, 0x02, 0x00, 0x00, 9, 9});
  const std::size_t slot = b.AddRecord(rec);
  OpenPort port(b.Build());
  Bytes record;
  EXPECT_EQ(port.Read(slot, &record), SlotOutcome::kComplete);
  EXPECT_EQ(record, Concat(rec.fixed, rec.variable));
}

// Fragment 0 holds 5 bytes and the next one 7. A reader that went by bit 15 in format 2 as it does
// in format 1 would stop after the first, or return its pointer as data.
TEST(VariableRecord, FormatTwoFragmentsAlwaysStartWithAPointer) {
  rmfile::Builder b =
      Layout(rmfile::Format::kV2, rmfile::RecordType::kVariable);
  const rmfile::Record rec = Variable(Counting(12), {5});
  const std::size_t slot = b.AddRecord(rec);
  Bytes bytes = b.Build();
  // Clear bit 15 of the first fragment's entry: the chain goes on anyway.
  const std::size_t entry = b.FragmentEntryOffset(1, 0);
  // The entry is stored low byte first. The mask keeps the offset in bits 0 to 14 and drops the
  // flag: 0x8006 would become 0x0006.
  rmfile::PokeU16(bytes, entry,
                  std::uint16_t(bytes[entry] | bytes[entry + 1] << 8) & 0x7FFF);
  OpenPort port(bytes);
  Bytes record;
  EXPECT_EQ(port.Read(slot, &record), SlotOutcome::kComplete);
  EXPECT_EQ(record, Concat(rec.fixed, rec.variable));
}

TEST(VariableRecord, UnusedEntriesAreSteppedOver) {
  // Fragment 0 holds 20 bytes from byte 6; entries 1 and 2 are unused and
  // entry 3 ends the fragment two bytes early.
  rmfile::Builder b =
      Layout(rmfile::Format::kV1, rmfile::RecordType::kVariable);
  const rmfile::Record rec = Variable(Counting(20));
  const std::size_t slot = b.AddRecord(rec);
  Bytes bytes = b.Build();
  rmfile::PokeU16(bytes, b.FragmentEntryOffset(1, 1), 0xFFFF);
  rmfile::PokeU16(bytes, b.FragmentEntryOffset(1, 2), 0xFFFF);
  // The search for the end of fragment 0 must pass 1 and 2 and stop here, at offset 24, which
  // gives 24 - 6 = 18 bytes. An unused entry taken as an offset would point far outside the
  // 512-byte page.
  rmfile::PokeU16(bytes, b.FragmentEntryOffset(1, 3), 6 + 18);
  OpenPort port(bytes);
  Bytes record;
  EXPECT_EQ(port.Read(slot, &record), SlotOutcome::kComplete);
  EXPECT_EQ(record, Concat(rec.fixed, Counting(18)));
}

// Padding stops at kBlankLimit, not at the end of the buffer: from 4,093 bytes there is room for 2
// blanks, whatever larger count is stored. A count of -1 is the word 0xFFFF and must fill up to
// the limit rather than add nothing.
TEST(VariableRecord, BlanksStopAt4095) {
  static const struct {
    const char* name;
    std::int16_t blanks;
  } kCases[] = {{"5 blanks, room for 2", 5}, {"negative count pads", -1}};
  for (const auto& c : kCases) {
    // 100 fixed bytes and 3,993 variable bytes: 4,093 before the blanks.
    rmfile::Builder b(rmfile::Format::kV1, 4096);
    b.SetRecordLayout(100, 110, rmfile::RecordType::kTruncated);
    rmfile::Record rec;
    rec.fixed.assign(100, 'f');
    rec.variable.assign(3993, 'v');
    rec.fragments = {2000};
    rec.blanks = c.blanks;
    const std::size_t slot = b.AddRecord(rec);
    OpenPort port(b.Build());
    Bytes record;
    EXPECT_EQ(port.Read(slot, &record), SlotOutcome::kComplete) << c.name;
    // ASSERT rather than EXPECT, since the indexing below would run past the end of a shorter
    // record. Index 4092 holds the last variable byte, 4093 and 4094 the two blanks.
    ASSERT_EQ(record.size(), 4095u) << c.name;
    EXPECT_EQ(record[4092], 'v') << c.name;
    EXPECT_EQ(record[4093], ' ') << c.name;
    EXPECT_EQ(record[4094], ' ') << c.name;
  }
  {
    // A negative count on a short record pads it all the way.
    rmfile::Builder b =
        Layout(rmfile::Format::kV1, rmfile::RecordType::kTruncated);
    rmfile::Record rec = Variable(Counting(4));
    rec.blanks = -3;
    const std::size_t slot = b.AddRecord(rec);
    OpenPort port(b.Build());
    Bytes record;
    EXPECT_EQ(port.Read(slot, &record), SlotOutcome::kComplete);
    // 6 fixed and 4 variable bytes, then 4,085 blanks.
    EXPECT_EQ(record.size(), 4095u);
  }
}

TEST(VariableRecord, LongerThanTheBufferIsReportedWithoutWaiting) {
  static const struct {
    const char* name;
    std::size_t variable;
    std::vector<std::size_t> fragments;
    // If listed, the list holds the record's offset and then the distance to the next slot, 110
    // bytes. If not, the next record comes first and is given by its own offset.
    bool listed;
  } kCases[] = {{"exactly 4,096 bytes", 4096 - 100, {2000}, true},
                {"4,097 bytes", 4097 - 100, {2000}, false},
                {"10,000 bytes", 10000 - 100, {2000, 3000, 3000}, false}};
  for (const auto& c : kCases) {
    rmfile::Builder b(rmfile::Format::kV1, 4096);
    b.SetRecordLayout(100, 110, rmfile::RecordType::kVariable);
    rmfile::Record rec;
    rec.fixed.assign(100, 'f');
    rec.variable = Counting(c.variable);
    rec.fragments = c.fragments;
    const std::size_t slot = b.AddRecord(rec);
    // The walk goes on after a report.
    const std::size_t next = b.AddRecord(Variable(Counting(10)));
    const kelvexro_test::RunResult run = RunDump(b.Build(), "\r");
    EXPECT_EQ(run.list,
              c.listed ? List({unsigned(slot), 110}) : List({unsigned(next)}))
        << c.name;
    // The report shows the record's first 4,096 bytes.
    const Bytes record = Concat(rec.fixed, rec.variable);
    EXPECT_EQ(
        run.out,
        c.listed ? "" : ReportOf(Bytes(record.begin(), record.begin() + 4096)))
        << c.name;
    // An Enter is on offer but must stay unread: unlike a compressed record, an overlong
    // variable-length one is reported without the wait.
    EXPECT_EQ(run.keys_read, 0u) << c.name;
  }
}

// A compressed record of the given stream, split into fragments.
struct Compressed {
  const char* name;
  // Runs in turn, a copy run first: a count word, low byte first, and that many literal bytes;
  // then a repeat run: a count word and the one byte to repeat. So 3, 0, a, b, c, 4, 0, z decodes
  // to abczzzz. The stream may end after either kind.
  Bytes stream;
  std::vector<std::size_t> fragments;
  Bytes decoded;
};

Bytes Text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// A fragment boundary may fall anywhere, even between the two bytes of a count, so the decoder has
// to carry its state from one fragment to the next. With {6}, the first case's stream breaks after
// the 4 of the second count, whose high byte opens the next fragment.
TEST(CompressedRecord, StreamsAcrossFragmentBoundaries) {
  static const Compressed kCases[] = {
      {"copy and repeat",
       {3, 0, 'a', 'b', 'c', 4, 0, 'z'},
       {},
       Text("abczzzz")},
      {"count word straddles two fragments",
       {3, 0, 'a', 'b', 'c', 4, 0, 'z'},
       {6},
       Text("abczzzz")},
      {"copy run over a fragment boundary",
       {5, 0, 'a', 'b', 'c', 'd', 'e', 2, 0, 'q'},
       {4},
       Text("abcdeqq")},
      {"count ends a fragment", {2, 0, 'x', 'y', 1, 0, 'r'}, {2}, Text("xyr")},
      {"count's low byte alone starts the chain",
       {3, 0, 'a', 'b', 'c'},
       {1},
       Text("abc")},
      {"empty fragment inside a run",
       {5, 0, 'a', 'b', 'c', 'd', 'e'},
       {3, 0},
       Text("abcde")},
      {"repeat run of 0 still takes its byte",
       {0, 0, 0, 0, 'k', 2, 0, 'm', 'n'},
       {},
       Text("mn")},
      {"copy run of 0 first", {0, 0, 4, 0, 'z', 1, 0, '.'}, {}, Text("zzzz.")},
  };
  for (rmfile::Format format : {rmfile::Format::kV1, rmfile::Format::kV2}) {
    for (rmfile::RecordType type : {rmfile::RecordType::kCompressed,
                                    rmfile::RecordType::kCompressedVariable}) {
      for (const Compressed& c : kCases) {
        rmfile::Builder b = Layout(format, type);
        rmfile::Record rec;
        rec.variable = c.stream;
        rec.fragments = c.fragments;
        const std::size_t slot = b.AddRecord(rec);
        OpenPort port(b.Build());
        Bytes record;
        EXPECT_EQ(port.Read(slot, &record), SlotOutcome::kComplete)
            << c.name << ", format " << int(format) << ", type " << int(type);
        // The decoded stream is the whole record; no fixed part stands before it, unlike in
        // variable-length records.
        EXPECT_EQ(record, c.decoded)
            << c.name << ", format " << int(format) << ", type " << int(type);
      }
    }
  }
}

TEST(CompressedRecord, AnySplitDecodesTheSame) {
  Bytes plain = Counting(40, 'a');
  plain.insert(plain.end(), 9, '#');
  plain.insert(plain.end(), {1, 2, 2, 2, 2, 2, 3});
  // More zeros than a single byte can count.
  plain.insert(plain.end(), 300, 0);
  plain.push_back('$');
  const Bytes stream = rmfile::Compress(plain);
  for (std::size_t piece = 1; piece <= 8; ++piece) {
    rmfile::Builder b =
        Layout(rmfile::Format::kV1, rmfile::RecordType::kCompressed, 512);
    rmfile::Record rec;
    rec.variable = stream;
    // Whole pieces only, the remainder falling to the last fragment: a stream of 23 bytes in
    // pieces of 5 gives four entries and leaves 3 bytes. Pieces of 1 split each count word.
    rec.fragments.assign(stream.size() / piece, piece);
    const std::size_t slot = b.AddRecord(rec);
    OpenPort port(b.Build());
    Bytes record;
    EXPECT_EQ(port.Read(slot, &record), SlotOutcome::kComplete) << piece;
    EXPECT_EQ(record, plain) << "pieces of " << piece;
  }
}

TEST(CompressedRecord, CmpalgZeroIsSkipped) {
  rmfile::Builder b =
      Layout(rmfile::Format::kV1, rmfile::RecordType::kCompressed);
  rmfile::Record rec;
  rec.variable = {1, 0, 'a'};
  rec.cmpalg = 0;
  b.AddRecord(rec);
  // The stream stays the same, so cmpalg alone decides: 0 is passed over, and a nonzero value is
  // read.
  rec.cmpalg = 2;
  const std::size_t listed = b.AddRecord(rec);
  EXPECT_EQ(RunDump(b.Build()).list, List({unsigned(listed)}));
}

TEST(CompressedRecord, TypeThreeInFormatTwoReadsTheWholeSlot) {
  rmfile::Builder b =
      Layout(rmfile::Format::kV2, rmfile::RecordType::kCompressed);
  // Bytes 0 and 1 would be a usage word, but type 3 slots have none: this
  // slot is empty by its bytes 4 on.
  b.AddRawSlot({1, 1, 0, 0});
  rmfile::Record rec;
  rec.variable = {1, 0, 'a'};
  const std::size_t listed = b.AddRecord(rec);
  EXPECT_EQ(RunDump(b.Build()).list, List({unsigned(listed)}));
}

// The report's text for n equal bytes: a row of high hex digits, a row of low ones, the characters
// and a rule of dashes. For A, 0x41, these are 4, 1 and A.
std::string DumpChunk(std::size_t n, char hi, char lo, char shown) {
  const std::string br = "\n\t  ";
  return std::string(n, hi) + br + std::string(n, lo) + br +
         std::string(n, shown) + br + std::string(n, '-') + br;
}

TEST(CompressedRecord, Decoding4090IsListedMoreIsReported) {
  for (std::int16_t count : {std::int16_t(4090), std::int16_t(5000)}) {
    rmfile::Builder b =
        Layout(rmfile::Format::kV1, rmfile::RecordType::kCompressed);
    rmfile::Record big;
    // A stream starts with a copy run, so an empty one must precede the repeat run.
    rmfile::AppendCopyRun(big.variable, {});
    rmfile::AppendRepeatRun(big.variable, count, 'A');
    const std::size_t big_slot = b.AddRecord(big);
    rmfile::Record next;
    next.variable = {1, 0, 'n'};
    const std::size_t next_slot = b.AddRecord(next);

    const kelvexro_test::RunResult run = RunDump(b.Build(), "xy\rz");
    if (count == 4090) {
      EXPECT_EQ(run.list,
                List({unsigned(big_slot), unsigned(next_slot - big_slot)}));
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.keys_read, 0u);
    } else {
      // 4,091 bytes: 63 chunks of 64 and one of 59, then the wait reads
      // keys up to Enter.
      std::string report;
      for (int i = 0; i < 63; ++i) report += DumpChunk(64, '4', '1', 'A');
      report += DumpChunk(59, '4', '1', 'A');
      EXPECT_EQ(run.out, report);
      // x, y and Enter are taken; z stays unread.
      EXPECT_EQ(run.keys_read, 3u);
      EXPECT_EQ(run.list, List({unsigned(next_slot)}));
    }
  }
}

TEST(CompressedRecord, CopyRunOverflowDumpsTheBytesCopied) {
  // A copy run of 5,000 bytes over two fragments: byte k is k & 0xFF, so
  // chunk c of the report shows bytes 64c to 64c + 63.
  rmfile::Builder b(rmfile::Format::kV1, 4096);
  b.SetRecordLayout(6, 16, rmfile::RecordType::kCompressed);
  rmfile::Record big;
  Bytes copied(5000);
  for (std::size_t k = 0; k < copied.size(); ++k) copied[k] = std::uint8_t(k);
  rmfile::AppendCopyRun(big.variable, copied);
  // The stream is 5,002 bytes with its count word, so the first fragment carries 2,998 literals.
  // The overflow at byte 4,091 therefore comes in the second, and the report has to show bytes
  // from both.
  big.fragments = {3000};
  b.AddRecord(big);
  const kelvexro_test::RunResult run = RunDump(b.Build(), "\r");
  const std::string digits = "0123456789ABCDEF";
  const std::string br = "\n\t  ";
  std::string report;
  for (std::size_t start = 0; start < 4091; start += 64) {
    const std::size_t n = std::min<std::size_t>(64, 4091 - start);
    std::string hi, lo, shown;
    for (std::size_t k = start; k < start + n; ++k) {
      const unsigned byte = k & 0xFF;
      hi += digits[byte >> 4];
      lo += digits[byte & 0xF];
      // Bytes outside 32 to 126 appear as an asterisk: 0x7E shows as a tilde, 0x7F as an asterisk.
      shown += byte >= 32 && byte <= 126 ? char(byte) : '*';
    }
    report += hi + br + lo + br + shown + br + std::string(n, '-') + br;
  }
  EXPECT_EQ(run.out, report);
  EXPECT_EQ(run.list, List({}));
  EXPECT_EQ(run.keys_read, 1u);
}

// The input holds no Enter. The wait must give up once both keys are read, or the run would never
// end, and the run still exits with 0.
TEST(CompressedRecord, OverflowWaitEndsAtTheEndOfInput) {
  rmfile::Builder b =
      Layout(rmfile::Format::kV1, rmfile::RecordType::kCompressed);
  rmfile::Record big;
  rmfile::AppendCopyRun(big.variable, {});
  rmfile::AppendRepeatRun(big.variable, 5000, 'A');
  b.AddRecord(big);
  const kelvexro_test::RunResult run = RunDump(b.Build(), "ab");
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.keys_read, 2u);
  EXPECT_EQ(run.list, List({}));
}

}  // namespace
}  // namespace kelvexro
