// Tests of damaged port files: every damaged record ends in bounded time
// and is not listed, while the records around it are; damaged geometry
// lists nothing; a file cut short ends the walk.
#include <gtest/gtest.h>

#include <functional>

#include "dump_test_util.h"
#include "rmfile_builder.h"

namespace kelvexro {
namespace {

using kelvexro_test::Bytes;
using kelvexro_test::List;
using kelvexro_test::RunDump;

// Builds record-manager files in memory, damages them and compares what the dump lists with the
// records that are still whole. Damage to records is poked into the bytes after Build(), damage to
// geometry is set in the control fields before it, and a cut file is the built one resized.
// RunDump then walks the bytes and returns the exit code, the list and the console output. A list
// gives the first listed record's file offset, then for each later one its distance from the one
// before, and closes with kEndOfText.
constexpr int kPage = 512;

// A file with a damaged record followed by a good one. The damaged record
// is the first of the file; its variable part lies on logical page 1 from
// byte 6, fragment after fragment.
struct Damaged {
  // Kept after building, because the damage functions ask it where pages and table entries lie in
  // the file.
  rmfile::Builder b;
  std::size_t bad_slot = 0;
  std::size_t good_slot = 0;

  // `fragments` gives the data bytes of each fragment but the last, which takes the rest of
  // `variable`. With 8 bytes and {3}, fragment 0 is a 4-byte pointer and 3 data bytes, and
  // fragment 1 holds the other 5.
  Damaged(rmfile::Format format, rmfile::RecordType type, const Bytes& variable,
          std::vector<std::size_t> fragments)
      : b(format, kPage) {
    b.SetRecordLayout(6, 16, type);
    rmfile::Record bad;
    bad.fixed = Bytes{1, 2, 3, 4, 5, 6};
    bad.variable = variable;
    bad.fragments = std::move(fragments);
    bad_slot = b.AddRecord(bad);
    rmfile::Record good;
    // A compressed variable part starts with a 16-bit run count, low byte first: 1, 0 is a run of
    // one byte, 'g'.
    good.fixed = Bytes{9, 9, 9, 9, 9, 9};
    good.variable =
        type == rmfile::RecordType::kVariable ? Bytes{7} : Bytes{1, 0, 'g'};
    // The good record gets a variable page of its own, so damage to page 1 cannot reach it and its
    // listing shows that the walk went on.
    b.NewVariablePage();
    good_slot = b.AddRecord(good);
  }
  // File offset of byte at of the damaged record's variable page.
  std::size_t OnPage(std::size_t at) const {
    // Pointers name logical pages, so the page is translated to its place in the file first.
    return b.PageOffset(b.Physical(1)) + at;
  }
  // File offset of an entry in page 1's offset table. An entry holds where its fragment starts,
  // and the next used entry marks where it ends, so the cases below move the end of fragment 0 by
  // changing entry 1.
  std::size_t Entry(int frag) const { return b.FragmentEntryOffset(1, frag); }
};

Bytes Zeros(std::size_t n) { return Bytes(n, 0); }

TEST(CorruptRecord, EndsAndIsNotListed) {
  using F = rmfile::Format;
  using T = rmfile::RecordType;
  static const struct {
    const char* name;
    F format;
    T type;
    Bytes variable;
    std::vector<std::size_t> fragments;
    std::function<void(const Damaged&, Bytes&)> damage;
  } kCases[] = {
      {"fragment points to itself",
       F::kV1,
       T::kVariable,
       Zeros(8),
       {3},
       [](const Damaged& d, Bytes& f) {
         // Byte 6 starts fragment 0, whose first four bytes are its pointer to the next fragment.
         rmfile::PokeBytes(f, d.OnPage(6), rmfile::VrecPtr(1, 0));
       }},
      {"two fragments point to each other",
       F::kV1,
       T::kVariable,
       Zeros(9),
       {3, 3},
       [](const Damaged& d, Bytes& f) {
         // Fragment 0 takes 4 + 3 = 7 bytes, so fragment 1 and its pointer start at 6 + 7 = 13.
         rmfile::PokeBytes(f, d.OnPage(6 + 7), rmfile::VrecPtr(1, 0));
       }},
      {"long chain loops back to its fourth fragment",
       F::kV2,
       T::kVariable,
       Zeros(10),
       {1, 1, 1, 1, 1, 1, 1, 1, 1},
       [](const Damaged& d, Bytes& f) {
         // Nine fragments of 4 + 1 bytes come first, so fragment 9 starts at 6 + 45 = 51. It leads
         // back to fragment 3 and the loop never passes fragment 0 again, so a check against the
         // chain's start alone would miss it.
         rmfile::PokeBytes(f, d.OnPage(6 + 9 * 5), rmfile::VrecPtr(1, 3));
       }},
      {"compressed chain loops without output",
       F::kV1,
       T::kCompressed,
       Zeros(6),
       {5},
       [](const Damaged& d, Bytes& f) {
         // The zero bytes are run counts of 0, which add nothing to the record, so a limit on its
         // length would not end this loop.
         rmfile::PokeBytes(f, d.OnPage(6), rmfile::VrecPtr(1, 0));
       }},
      {"fragment number not in use",
       F::kV1,
       T::kVariable,
       Zeros(8),
       {},
       [](const Damaged& d, Bytes& f) {
         // 0xFFFF marks an entry as unused, yet the record still points to fragment 0.
         rmfile::PokeU16(f, d.Entry(0), 0xFFFF);
       }},
      {"fragment before the page header",
       F::kV1,
       T::kVariable,
       Zeros(8),
       {},
       [](const Damaged& d, Bytes& f) { rmfile::PokeU16(f, d.Entry(0), 3); }},
      {"fragment ends beyond the page",
       F::kV1,
       T::kVariable,
       Zeros(8),
       {},
       [](const Damaged& d, Bytes& f) {
         // Fragment 0 would end at 513, one byte past the 512 of the page.
         rmfile::PokeU16(f, d.Entry(1), kPage + 1);
       }},
      {"fragment ends before it starts",
       F::kV1,
       T::kVariable,
       Zeros(8),
       {},
       [](const Damaged& d, Bytes& f) { rmfile::PokeU16(f, d.Entry(1), 5); }},
      {"no used entry after the fragment's",
       F::kV1,
       T::kVariable,
       Zeros(8),
       {},
       [](const Damaged& d, Bytes& f) {
         // Clears entries 1 to 252, the highest that fit: a page has 256 words and its header
         // takes three, which leaves 253 entries, 0 to 252. Fragment 0 keeps its start but has no
         // end.
         for (int frag = 1; frag <= (kPage - 1) / 2 - 3; ++frag) {
           rmfile::PokeU16(f, d.Entry(frag), 0xFFFF);
         }
       }},
      {"fragment number outside the offset table",
       F::kV1,
       T::kVariable,
       Zeros(8),
       {},
       [](const Damaged& d, Bytes& f) {
         // The fragment number is the last of the pointer's four bytes, which follow the six fixed
         // bytes. 511 / 2 - 2 = 253 is the first number whose entry would fall into the page
         // header.
         rmfile::PokeU8(f, d.bad_slot + 6 + 3, (kPage - 1) / 2 - 2);
       }},
      {"fragment shorter than its pointer",
       F::kV1,
       T::kVariable,
       Zeros(8),
       {3},
       [](const Damaged& d, Bytes& f) { rmfile::PokeU16(f, d.Entry(1), 8); }},
      {"negative run count",
       F::kV1,
       T::kCompressed,
       {0xFF, 0xFF, 'a'},
       {},
       [](const Damaged&, Bytes&) {}},
      {"fragment page beyond the file",
       F::kV1,
       T::kVariable,
       Zeros(8),
       {},
       [](const Damaged& d, Bytes& f) {
         rmfile::PokeBytes(f, d.bad_slot + 6, rmfile::VrecPtr(50, 0));
       }},
      {"fragment page's table beyond the file",
       F::kV2,
       T::kVariable,
       Zeros(8),
       {},
       [](const Damaged& d, Bytes& f) {
         // A format 2 slot has two bytes before the fixed part, so the pointer lies at 2 + 6.
         // Logical page 5000 is found through a table page that would itself lie past the end of
         // the file.
         rmfile::PokeBytes(f, d.bad_slot + 2 + 6, rmfile::VrecPtr(5000, 0));
       }},
  };
  for (const auto& c : kCases) {
    Damaged d(c.format, c.type, c.variable, c.fragments);
    Bytes file = d.b.Build();
    c.damage(d, file);
    const kelvexro_test::RunResult run = RunDump(file);
    EXPECT_EQ(run.code, 0) << c.name;
    EXPECT_EQ(run.list, List({unsigned(d.good_slot)})) << c.name;
  }
}

// A chain may have 4096 fragments and no more. A fragment takes at least 6 bytes here, pointer and
// table entry, so a page of 1024 holds at most 169 and the chain covers 25 pages or more. The
// walk's budget of 255 per page is then at least 6375, so the chain limit is what stops the longer
// one.
TEST(CorruptRecord, ChainOfMoreThan4096FragmentsIsNotListed) {
  for (std::size_t fragments : {std::size_t(4096), std::size_t(4097)}) {
    rmfile::Builder b(rmfile::Format::kV1, 1024);
    b.SetRecordLayout(6, 16, rmfile::RecordType::kVariable);
    rmfile::Record rec;
    rec.fixed = Bytes{1, 2, 3, 4, 5, 6};
    // Every fragment but the last holds only its pointer.
    rec.variable = Bytes{'x'};
    rec.fragments.assign(fragments - 1, 0);
    const std::size_t slot = b.AddRecord(rec);
    EXPECT_EQ(RunDump(b.Build()).list,
              fragments == 4096 ? List({unsigned(slot)}) : List({}))
        << fragments;
  }
}

// The limit on one chain does not bound many records that share it, so the walk also has a budget
// for the whole file. In a file of six pages, for example, it is 6 * 255 = 1530 fragments, enough
// for five records of 300.
TEST(CorruptRecord, RecordsSharingAChainStopAt255FragmentsPerPage) {
  rmfile::Builder b(rmfile::Format::kV1, kPage);
  b.SetRecordLayout(6, 16, rmfile::RecordType::kVariable);
  rmfile::Record rec;
  rec.fixed = Bytes{1, 2, 3, 4, 5, 6};
  rec.variable = Bytes{'x'};
  rec.fragments.assign(299, 0);
  const std::size_t first = b.AddRecord(rec);
  Bytes slot;
  {
    const Bytes file = b.Build();
    // The slot is copied from a built file because it must hold the finished pointer to the shared
    // chain.
    slot.assign(file.begin() + long(first), file.begin() + long(first) + 16);
  }
  for (int i = 1; i < 30; ++i) b.AddRawSlot(slot);
  const Bytes file = b.Build();
  // Each record reads the same 300 fragments.
  const std::size_t budget = file.size() / kPage * 255;
  std::string list;
  for (std::size_t k = 1; k * 300 <= budget; ++k) {
    list += k == 1 ? std::to_string(first) + "\r\n" : "16\r\n";
  }
  // Makes sure that the budget runs out before the 30 slots do; otherwise the test would pass
  // without reaching it.
  ASSERT_LT(budget / 300, 30u);
  EXPECT_EQ(RunDump(file).list, list + char(kEndOfText));
}

TEST(CorruptRecord, OverflowingRecordCountsItsFragmentsOnce) {
  // A record of 100 fixed bytes and 250 fragments of 20 overflows at its
  // 200th fragment; then records sharing one chain of 100 fragments take
  // the rest of the walk's budget of 255 fragments per page.
  rmfile::Builder b(rmfile::Format::kV1, 4096);
  b.SetRecordLayout(100, 110, rmfile::RecordType::kVariable);
  rmfile::Record big;
  big.fixed.assign(100, 'f');
  big.variable.assign(250 * 20, 'v');
  big.fragments.assign(249, 20);
  const std::size_t overflowing = b.AddRecord(big);
  rmfile::Record shared;
  shared.fixed.assign(100, 's');
  shared.variable = Bytes{'x'};
  shared.fragments.assign(99, 0);
  const std::size_t first = b.AddRecord(shared);
  Bytes slot;
  {
    const Bytes file = b.Build();
    slot.assign(file.begin() + long(first), file.begin() + long(first) + 110);
  }
  constexpr std::size_t kShared = 30;
  for (std::size_t i = 1; i < kShared; ++i) b.AddRawSlot(slot);
  const Bytes file = b.Build();
  const std::size_t budget = file.size() / 4096 * 255;
  std::string list;
  // The 200 fragments read before the overflow are charged once. With four pages the budget is
  // 1020, which leaves room for eight shared records; charged twice, they would leave room for
  // six.
  for (std::size_t k = 1; 200 + k * 100 <= budget; ++k) {
    list += k == 1 ? std::to_string(first) + "\r\n" : "110\r\n";
  }
  ASSERT_LT((budget - 200) / 100, kShared);
  // The overflowing record lies in the slot just before, so a list that starts at `first` has left
  // it out.
  ASSERT_EQ(first - overflowing, 110u);
  const kelvexro_test::RunResult run = RunDump(file);
  EXPECT_EQ(run.list, list + char(kEndOfText));
  // The overflow is reported on the console, not in the list.
  EXPECT_FALSE(run.out.empty());
}

TEST(CorruptFile, BadGeometryListsNothing) {
  // Two cases sit just past a limit. A PhyLen of 507 is one more than the 506 bytes left after the
  // page header, and with a RecLen of 13 the 4-byte pointer would end at 17 in a slot of 16.
  static const struct {
    const char* name;
    std::function<void(rmfile::ControlFields&)> damage;
  } kCases[] = {
      {"PagSize 0", [](rmfile::ControlFields& c) { c.page_size = 0; }},
      {"PagSize negative",
       [](rmfile::ControlFields& c) { c.page_size = -128; }},
      {"PagSize over 4096",
       [](rmfile::ControlFields& c) { c.page_size = 8192; }},
      {"PhyLen 0", [](rmfile::ControlFields& c) { c.phy_len = 0; }},
      {"PhyLen negative", [](rmfile::ControlFields& c) { c.phy_len = -16; }},
      {"PhyLen over the page",
       [](rmfile::ControlFields& c) { c.phy_len = kPage - 5; }},
      {"RecLen negative", [](rmfile::ControlFields& c) { c.rec_len = -1; }},
      {"pointer beyond the image",
       [](rmfile::ControlFields& c) { c.rec_len = 13; }},
  };
  for (const auto& c : kCases) {
    rmfile::Builder b(rmfile::Format::kV1, kPage);
    b.SetRecordLayout(6, 16, rmfile::RecordType::kVariable);
    rmfile::Record rec;
    rec.fixed = Bytes{1, 2, 3, 4, 5, 6};
    rec.variable = Bytes{1, 2, 3};
    b.AddRecord(rec);
    b.AddRecord(rec);
    c.damage(b.control());
    const kelvexro_test::RunResult run = RunDump(b.Build());
    EXPECT_EQ(run.code, 0) << c.name;
    EXPECT_EQ(run.list, List({})) << c.name;
  }
}

TEST(CorruptFile, FileCutShortEndsTheWalk) {
  rmfile::Builder b(rmfile::Format::kV1, kPage);
  b.SetRecordLayout(20, 20, rmfile::RecordType::kFixed);
  for (int i = 0; i < 6; ++i) {
    rmfile::Record rec;
    rec.fixed.assign(20, std::uint8_t(1 + i));
    b.AddRecord(rec);
  }
  Bytes file = b.Build();
  // The fourth slot (at 128 + 6 + 60) loses its last 15 bytes.
  file.resize(kPage + 6 + 3 * 20 + 5);
  // The file keeps 512 + 6 + 60 + 5 = 583 bytes: three whole slots, the first at 518, and a piece
  // of the fourth, which is not listed.
  EXPECT_EQ(RunDump(file).list, List({kPage + 6, 20, 20}));
}

TEST(CorruptFile, FragmentPageCutShortIsNotRead) {
  // The records of page 1 have their fragments on page 2, the last page;
  // cut short, it lacks its offset table. The whole file is walked first,
  // so that the tool's buffers held the whole page before.
  rmfile::Builder b(rmfile::Format::kV1, kPage);
  b.SetRecordLayout(6, 16, rmfile::RecordType::kVariable);
  b.NewDataPage();
  b.NewVariablePage();
  for (std::uint8_t i = 1; i <= 2; ++i) {
    rmfile::Record rec;
    rec.fixed.assign(6, i);
    rec.variable.assign(20, i);
    b.AddRecord(rec);
  }
  const Bytes whole = b.Build();
  ASSERT_EQ(whole.size(), 3u * kPage);
  Bytes cut = whole;
  // The offset table fills the page from its end, so the missing 10 bytes take the entries of both
  // fragments, while the fragments' own bytes near the start of the page remain.
  cut.resize(3 * kPage - 10);
  EXPECT_EQ(RunDump(whole).list, List({kPage + 6, 16}));
  EXPECT_EQ(RunDump(cut).list, List({}));
}

TEST(CorruptFile, FormatTwoWithoutTablesListsNothing) {
  rmfile::Builder b(rmfile::Format::kV2, kPage);
  b.SetRecordLayout(20, 24, rmfile::RecordType::kFixed);
  rmfile::Record rec;
  rec.fixed.assign(20, 1);
  b.AddRecord(rec);
  Bytes file = b.Build();
  // The two pages kept do not include the tables that lead from logical to physical pages, so no
  // data page can be found. That is an empty list, not an error.
  file.resize(2 * kPage);
  const kelvexro_test::RunResult run = RunDump(file);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.list, List({}));
}

}  // namespace
}  // namespace kelvexro
