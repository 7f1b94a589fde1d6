// Tests of the record-manager file model: field byte order, swap, the
// record type, the format test with its control copy choice, and page
// translation through the page allocation tables.
#include "rmfile.h"

#include <gtest/gtest.h>

#include "dump_test_util.h"
#include "rmfile_builder.h"

namespace kelvexro {
namespace {

using kelvexro_test::Bytes;
using kelvexro_test::OpenPort;

TEST(Coding, ReadsLittleEndianFields) {
  const std::uint8_t bytes[] = {0x34, 0x12, 0xFE, 0xFF};
  // The last two bytes, FE FF, read as 0xFFFE. As a signed word that is -2, so a zero-extending
  // GetI16 would give 65534 and fail here.
  EXPECT_EQ(GetU16(bytes), 0x1234);
  EXPECT_EQ(GetI16(bytes + 2), -2);
  EXPECT_EQ(GetU32(bytes), 0xFFFE1234u);
  EXPECT_EQ(GetI32(bytes), std::int32_t(0xFFFE1234u));
}

TEST(Swap, ExchangesTheHalves) {
  EXPECT_EQ(swap(0x12345678), 0x56781234);
  EXPECT_EQ(swap(-1), -1);
  // Nrecs 4 stored high word first: 00 00 04 00.
  const std::uint8_t stored[] = {0x00, 0x00, 0x04, 0x00};
  // Read as a plain little-endian long the bytes give 0x00040000; exchanging the halves brings the
  // 4 down to the low word.
  EXPECT_EQ(swap(GetI32(stored)), 4);
}

// The order of tests in RecTypeFor matters where several flags are set: 0x0809 holds the
// compressed, variable and VAT bits, and compressed with variable is tested before VAT. The
// truncation bit counts only for a variable-length file, so 0x0002 alone stays kFL.
TEST(RecTypeFor, FirstMatchingTestDecides) {
  static const struct {
    const char* name;
    int format;
    std::uint16_t usr_flgs;
    std::uint8_t vrecs_okay;
    int expected;
  } kCases[] = {
      {"nothing set", 1, 0x0000, 0x00, kFL},
      {"VRecsOkay FD", 1, 0x0000, 0xFD, kVt},
      {"UsrFlgs 3", 1, 0x0003, 0x00, kVt},
      {"truncation flag alone", 1, 0x0002, 0x00, kFL},
      {"VRecsOkay nonzero", 1, 0x0000, 0x01, kVL},
      {"UsrFlgs 1", 2, 0x0001, 0x00, kVL},
      {"compressed", 1, 0x0008, 0x00, kCp},
      {"compressed, VRecsOkay", 1, 0x0008, 0xFF, kCpvl},
      {"UsrFlgs 9, VRecsOkay 0", 2, 0x0009, 0x00, kCpvl},
      {"UsrFlgs 9, VRecsOkay FD", 1, 0x0009, 0xFD, kCpvl},
      {"VAT in format 2", 2, 0x0800, 0x00, kVAT},
      {"VAT flag in format 1", 1, 0x0800, 0x00, kFL},
      {"VAT before compressed", 2, 0x0808, 0x00, kVAT},
      {"Cpvl before VAT", 2, 0x0809, 0x00, kCpvl},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(RecTypeFor(c.format, c.usr_flgs, c.vrecs_okay), c.expected)
        << c.name;
  }
}

// A format 2 file whose two control copies differ in RecLen (10 on page 0,
// 20 on page 1), so the chosen copy shows.
Bytes TwoCopies(std::uint16_t first_usage, std::uint16_t second_usage) {
  rmfile::Builder b(rmfile::Format::kV2, 512);
  b.SetRecordLayout(10, 30, rmfile::RecordType::kFixed);
  b.second_control().rec_len = 20;
  b.control().usage = first_usage;
  b.second_control().usage = second_usage;
  return b.Build();
}

// The counts compare as signed words: 0x8000 is -32768 and loses to 0x7FFF on either page. A tie
// keeps the first copy, the reverse of the rule for page allocation tables.
TEST(GetFormat, ControlCopyByStrictlyGreaterSignedUsage) {
  static const struct {
    const char* name;
    std::uint16_t first;
    std::uint16_t second;
    int rec_len;
  } kCases[] = {
      {"tie keeps page 0", 5, 5, 10},
      {"second greater", 1, 2, 20},
      {"first greater", 2, 1, 10},
      {"0x8000 is negative", 0x7FFF, 0x8000, 10},
      {"0x7FFF beats 0x8000", 0x8000, 0x7FFF, 20},
  };
  for (const auto& c : kCases) {
    OpenPort port(TwoCopies(c.first, c.second));
    EXPECT_EQ(CurFmt, 2) << c.name;
    EXPECT_EQ(Fcr.RecLen(), c.rec_len) << c.name;
  }
}

TEST(GetFormat, TellsRecordManagerFilesFromOthers) {
  // Only the first four bytes must be zero for format 1. The 300 bytes cover the 272-byte control
  // record, and byte 8 is PagSize, so the A5 filler elsewhere cannot fail the test.
  Bytes zero_start(300, 0xA5);
  rmfile::PokeU32(zero_start, 0, 0);
  rmfile::PokeU16(zero_start, 8, 1024);
  Bytes fc_nonzero = TwoCopies(1, 1);
  // A nonzero second word is rejected before the signature is looked at.
  rmfile::PokeU16(fc_nonzero, 2, 1);
  Bytes other_start = TwoCopies(1, 1);
  // The bytes 43 46 read as 0x4643, which is neither zero nor 0x4346.
  rmfile::PokeBytes(other_start, 0, {'C', 'F'});
  Bytes fc_short = TwoCopies(1, 1);
  // One byte less than the control record. The signature still matches, but the read of the record
  // fails before PageSize is set, so it stays 0.
  fc_short.resize(271);
  static const struct {
    const char* name;
    Bytes bytes;
    int format;
    int page_size;
  } kCases[] = {
      {"zero start, garbage after", zero_start, 1, 1024},
      {"FC and a zero word", TwoCopies(1, 1), 2, 512},
      {"FC and a nonzero word", fc_nonzero, 0, 0},
      {"other signature", other_start, 0, 0},
      {"shorter than the test bytes", Bytes(9, 0), 0, 0},
      {"shorter than the control record", fc_short, 0, 0},
      {"format 1, shorter than the control record", Bytes(271, 0), 0, 0},
  };
  for (const auto& c : kCases) {
    OpenPort port(c.bytes);
    EXPECT_EQ(CurFmt, c.format) << c.name;
    EXPECT_EQ(PageSize, c.page_size) << c.name;
  }
}

TEST(GetFormat, SecondCopyBeyondTheFileLoses) {
  Bytes bytes = TwoCopies(1, 9);
  // The cut leaves just the first control record. The second copy's usage count would be at byte
  // 512 + 4 = 516, so its 9 is never read and page 0 is kept.
  bytes.resize(FCRTOP::kSize);
  OpenPort port(bytes);
  EXPECT_EQ(CurFmt, 2);
  EXPECT_EQ(Fcr.RecLen(), 10);
}

TEST(GetFormat, RecordTypeComesFromTheChosenCopy) {
  rmfile::Builder b(rmfile::Format::kV2, 512);
  b.SetRecordLayout(10, 30, rmfile::RecordType::kFixed);
  b.second_control().usage = 2;
  // Only the second copy has the VAT bit, so kVAT shows that the flags come from the copy with the
  // greater usage count.
  b.second_control().usr_flgs = 0x0800;
  OpenPort port(b.Build());
  EXPECT_EQ(rectype, kVAT);
}

TEST(LpPp, FormatOnePagesArePhysical) {
  rmfile::Builder b(rmfile::Format::kV1, 1024);
  OpenPort port(b.Build());
  EXPECT_EQ(lp_pp(0), 0);
  EXPECT_EQ(lp_pp(3), 3 * 1024);
  // Format 1 multiplies without reading the file, so the page need not exist. The product,
  // 67,108,864, is formed in 64 bits.
  EXPECT_EQ(lp_pp(0x10000), std::int64_t(0x10000) * 1024);
  EXPECT_EQ(lp_pp(0xFFFFFF), kNullPage);
  EXPECT_EQ(lp_pp(-1), kNullPage);
}

// 512-byte pages: P = 126 entries per table; table 0 on pages 2 and 3,
// table 1 on pages 130 and 131.
class TablePages : public ::testing::Test {
 protected:
  TablePages() : b_(rmfile::Format::kV2, 512) {
    b_.SetRecordLayout(4, 12, rmfile::RecordType::kFixed);
    // Reaches past table 1's second copy on page 131, yet stays well short of table 2, which would
    // start at page 258.
    b_.Page(132);
  }
  // Writes the 4 entry bytes at a literal byte of a physical page.
  void Entry(std::uint32_t page, std::size_t at, const Bytes& entry) {
    // The copy has no bounds check: at + 4 must not exceed the page size.
    std::vector<std::uint8_t>& bytes = b_.Page(page);
    std::copy(entry.begin(), entry.end(), bytes.begin() + long(at));
  }
  rmfile::Builder b_;
};

TEST_F(TablePages, LastEntryOfTableZeroAndFirstOfTableOne) {
  // Logical 126 = P at byte 508 = PageSize - 4; logical 127 at byte 8 of
  // table 1. The tie of usage counts picks the second copies.
  Entry(3, 508, {0x00, 0x00, 0x07, 0x00});
  Entry(131, 8, {0x00, 0x00, 0x09, 0x00});
  OpenPort port(b_.Build());
  EXPECT_EQ(lp_pp(126), 7 * 512);
  // Here skip = (127 - 1) / 126 = 1, which leaves entry 1 and moves the table from page 2 to 2 +
  // 128 = 130; the tie then gives 131.
  EXPECT_EQ(lp_pp(127), 9 * 512);
}

TEST_F(TablePages, TableCopyByGreaterUnsignedUsageSecondOnTie) {
  static const struct {
    const char* name;
    std::uint16_t first;
    std::uint16_t second;
    std::int64_t page;
  } kCases[] = {
      {"tie takes the second", 1, 1, 6},
      {"first greater", 2, 1, 5},
      {"second greater", 1, 2, 6},
      {"0x8000 is greater", 0x7FFF, 0x8000, 6},
      {"0x8000 first", 0x8000, 0x7FFF, 5},
  };
  // Byte 8 is entry 1, the one for logical page 1. Each copy points to a different page, so the
  // offset tells which copy was used.
  Entry(2, 8, {0x00, 0x00, 0x05, 0x00});
  Entry(3, 8, {0x00, 0x00, 0x06, 0x00});
  for (const auto& c : kCases) {
    b_.SetTableUsage(0, c.first, c.second);
    OpenPort port(b_.Build());
    EXPECT_EQ(lp_pp(1), c.page * 512) << c.name;
  }
}

TEST_F(TablePages, EntryBytesGiveThePage) {
  static const struct {
    const char* name;
    Bytes entry;
    std::int64_t offset;
  } kCases[] = {
      {"hi byte 0, code 0", {0x00, 0x00, 0x05, 0x00}, 5 * 512},
      {"code byte ignored", {0x00, 0x41, 0x05, 0x00}, 5 * 512},
      {"hi and lo words", {0x01, 0x82, 0x03, 0x02}, 0x010203 * 512},
      {"24 bits set is null", {0xFF, 0x00, 0xFF, 0xFF}, kNullPage},
      {"32 bits set is null", {0xFF, 0xFF, 0xFF, 0xFF}, kNullPage},
  };
  for (const auto& c : kCases) {
    // Written to the second copy of table 0, which a tie of usage counts selects.
    Entry(3, 8, c.entry);
    OpenPort port(b_.Build());
    // In the third case the code byte 0x82 is dropped and the low word 03 02 reads as 0x0203,
    // giving page 0x010203. That page is far beyond the file: lp_pp checks only that the table can
    // be read, not the page it names.
    EXPECT_EQ(lp_pp(1), c.offset) << c.name;
  }
}

TEST_F(TablePages, TableBeyondTheFileIsUnreadable) {
  OpenPort port(b_.Build());
  // Logical 253 skips two tables and lands on page 2 + 2 * 128 = 258. The failed read gives
  // kUnreadablePage, kept apart from kNullPage, which means that no page is named.
  EXPECT_EQ(lp_pp(1 + 2 * 126), kUnreadablePage);
}

TEST(VrecPtr, HiLoMidFrag) {
  VRECPTR p;
  // Four different bytes, so that a mix-up of the low and middle page bytes would change the
  // result.
  p.bytes = {0x01, 0x02, 0x03, 0x05};
  EXPECT_EQ(p.Page(), 1u * 65536 + 3 * 256 + 2);
  EXPECT_EQ(p.Frag(), 5);
}

}  // namespace
}  // namespace kelvexro
