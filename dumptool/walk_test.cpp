// Tests of the page walk and the record location list it writes: which
// pages and slots are read, and the offsets and distances listed.
#include <gtest/gtest.h>

#include <functional>

#include "dump_test_util.h"
#include "rmfile_builder.h"

namespace kelvexro {
namespace {

using kelvexro_test::Bytes;
using kelvexro_test::List;
using kelvexro_test::ListOf;
using kelvexro_test::RunDump;

// Builds record files in memory, runs the dump on their bytes through RunDump and compares the
// list it returns with the expected one. The small cases have their numbers worked out by hand
// from page size, 6-byte page header and slot length; the large ones pass the slot offsets
// reported by the builder to ListOf. Those offsets must be gathered in walk order, since each
// number after the first is a distance. Fixed parts get nonzero fill bytes, because an all-zero
// format 1 slot counts as empty.
rmfile::Record Fixed(std::uint8_t fill, std::size_t length) {
  rmfile::Record rec;
  rec.fixed.assign(length, fill);
  return rec;
}

TEST(Walk, ListsOffsetsAndDistances) {
  static const struct {
    const char* name;
    std::function<Bytes()> build;
    std::string list;
  } kCases[] = {
      {"first slot of page 1",
       [] {
         return rmfile::BuildFixedFormat1File(1024, 140, 150, {Bytes(9, 1)});
       },
       List({1030})},
      {"consecutive slots",
       [] {
         return rmfile::BuildFixedFormat1File(1024, 140, 150,
                                              {Bytes(9, 1), Bytes(9, 2)});
       },
       List({1030, 150})},
      {"empty slot between",
       [] {
         rmfile::Builder b(rmfile::Format::kV1, 1024);
         b.SetRecordLayout(140, 150, rmfile::RecordType::kFixed);
         b.AddRecord(Fixed(1, 140));
         // The gap adds a whole slot to the distance, 2 * 150 = 300; the empty slot gets no line
         // of its own.
         b.SkipSlot();
         b.AddRecord(Fixed(2, 140));
         return b.Build();
       },
       List({1030, 300})},
      {"empty first slot",
       [] {
         rmfile::Builder b(rmfile::Format::kV1, 1024);
         b.SetRecordLayout(140, 150, rmfile::RecordType::kFixed);
         // The first line is the offset of the first record found, not of the first slot: 1,024 +
         // 6 + 150 = 1,180.
         b.SkipSlot();
         b.AddRecord(Fixed(2, 140));
         return b.Build();
       },
       List({1180})},
      {"across pages: rest of page, a page between, next header",
       [] {
         // 1,024-byte pages hold 6 slots of 150: the last at 756.
         rmfile::Builder b(rmfile::Format::kV1, 1024);
         b.SetRecordLayout(140, 150, rmfile::RecordType::kFixed);
         b.NewDataPage();
         for (int i = 0; i < 6; ++i) b.AddRecord(Fixed(1, 140));
         // Page 2 has no data slots, so the distance runs across it: from 1,024 + 756 = 1,780 to
         // 3,072 + 6 = 3,078 is 1,298.
         b.NewVariablePage();
         b.NewDataPage();
         b.AddRecord(Fixed(2, 140));
         return b.Build();
       },
       List({1030, 150, 150, 150, 150, 150, 1024 - 756 + 1024 + 6})},
      {"format 1 slot with only bytes 0 to 3 set is empty",
       [] {
         rmfile::Builder b(rmfile::Format::kV1, 1024);
         b.SetRecordLayout(140, 150, rmfile::RecordType::kFixed);
         // Nonzero bytes at the front do not make the slot used; if it were listed, the lines
         // would be 1030 and 150.
         b.AddRawSlot({1, 2, 3, 4});
         b.AddRecord(Fixed(2, 140));
         return b.Build();
       },
       List({1180})},
      {"format 2 usage word 0 is empty whatever follows",
       [] {
         rmfile::Builder b(rmfile::Format::kV2, 1024);
         b.SetRecordLayout(140, 150, rmfile::RecordType::kFixed);
         rmfile::Record unused = Fixed(7, 140);
         // The fixed part keeps its 7s, so the usage word alone makes this slot empty.
         unused.usage = 0;
         b.AddRecord(unused);
         b.AddRecord(Fixed(2, 140));
         return b.Build();
       },
       // Logical page 1 is physical page 4: 4,096 + 6 + 150.
       List({4252})},
      {"ten slots of 100, tail bytes not read",
       [] {
         rmfile::Builder b(rmfile::Format::kV1, 1024);
         b.SetRecordLayout(100, 100, rmfile::RecordType::kFixed);
         b.NewDataPage();
         for (int i = 0; i < 10; ++i) b.AddRecord(Fixed(1, 100));
         std::vector<std::uint8_t>& page = b.Page(1);
         // Ten slots end at 6 + 10 * 100 = 1,006. The 18 bytes left are too few for another; being
         // nonzero, they would add a line of 100 if taken for an eleventh slot.
         std::fill(page.begin() + 1006, page.end(), 0x77);
         return b.Build();
       },
       List({1030, 100, 100, 100, 100, 100, 100, 100, 100, 100})},
      {"page without the data flag is passed over",
       [] {
         rmfile::Builder b(rmfile::Format::kV1, 1024);
         b.SetRecordLayout(140, 150, rmfile::RecordType::kFixed);
         b.AddRecord(Fixed(1, 140));
         b.NewDataPage();
         b.AddRecord(Fixed(2, 140));
         // Every bit but bit 15 is set, so that bit alone decides, though the page still holds its
         // record. The list starts on page 2: 2 * 1,024 + 6 = 2,054.
         rmfile::PokeU16(b.Page(1), 4, 0x7FFF);
         return b.Build();
       },
       List({2054})},
      {"format 2 walk ends at a null page pointer",
       [] {
         rmfile::Builder b(rmfile::Format::kV2, 1024);
         b.SetRecordLayout(140, 150, rmfile::RecordType::kFixed);
         b.AddRecord(Fixed(1, 140));  // logical 1
         b.NewDataPage();             // logical 2
         b.NewDataPage();             // logical 3
         b.AddRecord(Fixed(2, 140));
         // The walk stops here instead of going on to logical page 3, so the record there gets no
         // line.
         b.SetTableEntry(0, 1, 2, {0xFF, 0x00, 0xFF, 0xFF});
         return b.Build();
       },
       List({4102})},
      {"format 2 pages out of file order: negative distance",
       [] {
         rmfile::Builder b(rmfile::Format::kV2, 1024);
         b.SetRecordLayout(140, 150, rmfile::RecordType::kFixed);
         // The walk follows logical order, so physical page 6 comes before page 5: slots at 6,150
         // and 5,126, a distance of -1,024 listed as 64,512.
         b.MapPage(1, 6);
         b.MapPage(2, 5);
         b.UseDataPage(1);
         b.AddRecord(Fixed(1, 140));
         b.UseDataPage(2);
         b.AddRecord(Fixed(2, 140));
         return b.Build();
       },
       List({6 * 1024 + 6, 65536 - 1024})},
      {"offsets modulo 65,536",
       [] {
         // 4,096-byte pages: page 16 starts at 65,536.
         rmfile::Builder b(rmfile::Format::kV1, 4096);
         b.SetRecordLayout(90, 94, rmfile::RecordType::kFixed);
         b.UseDataPage(16);
         b.SkipSlot();
         b.AddRecord(Fixed(1, 90));
         b.UseDataPage(33);
         // This slot is at 33 * 4,096 + 6 = 135,174, which is 69,538 past the first record at
         // 65,636 and so listed as 4,002.
         b.AddRecord(Fixed(2, 90));
         return b.Build();
       },
       List({100, (33 * 4096 + 6 - (16 * 4096 + 100)) % 65536})},
      {"records counted, all slots empty",
       [] {
         rmfile::Builder b(rmfile::Format::kV1, 1024);
         b.SetRecordLayout(140, 150, rmfile::RecordType::kFixed);
         b.NewDataPage();
         // The control page claims three records that no slot holds; the list follows the slots,
         // so it has no lines.
         b.control().nrecs = 3;
         return b.Build();
       },
       List({})},
  };
  for (const auto& c : kCases) {
    const kelvexro_test::RunResult run = RunDump(c.build());
    EXPECT_EQ(run.code, 0) << c.name;
    EXPECT_EQ(run.list, c.list) << c.name;
  }
}

rmfile::Record WithVariablePart(std::uint8_t fill) {
  rmfile::Record rec;
  rec.fixed.assign(40, fill);
  rec.variable.assign(10, std::uint8_t(fill + 1));
  return rec;
}

// Files of many times the walk's read of 64 KiB; each case's file and the
// offsets of its records in walk order.
struct LargeFile {
  Bytes bytes;
  std::vector<std::size_t> offsets;
};

// A format 1 file of 4,096-byte pages: variable-length records on a data
// page at page data_page, their fragments on page fragment_page; the other
// pages are empty variable pages.
LargeFile FragmentsApart(std::uint32_t data_page, std::uint32_t fragment_page) {
  rmfile::Builder b(rmfile::Format::kV1, 4096);
  b.SetRecordLayout(40, 48, rmfile::RecordType::kVariable);
  const std::uint32_t last = std::max(data_page, fragment_page);
  // Pages are made in file order up to the later of the two, so both exist before they are
  // selected below.
  for (std::uint32_t page = 1; page <= last; ++page) {
    if (page != data_page) b.NewVariablePage();
    if (page == data_page) b.NewDataPage();
  }
  b.UseDataPage(data_page);
  b.UseVariablePage(fragment_page);
  LargeFile file;
  // 85 slots of 48 take 4,080 of the 4,090 bytes after the header, so the records exactly fill the
  // one data page.
  for (int i = 0; i < 85; ++i) {
    file.offsets.push_back(b.AddRecord(WithVariablePart(std::uint8_t(1 + i))));
  }
  file.bytes = b.Build();
  return file;
}

TEST(Walk, ListsEveryRecordOfFilesLargerThanOneRead) {
  static const struct {
    const char* name;
    LargeFile (*build)();
  } kCases[] = {
      {"fixed-length, 4,096-byte pages",
       [] {
         std::vector<Bytes> records;
         // 25 slots of 160 fit after a page header, so this fills 40 pages, some 160 KiB.
         for (int i = 0; i < 25 * 40; ++i) {
           records.push_back(Bytes(140, std::uint8_t(1 + i % 250)));
         }
         LargeFile file;
         file.bytes = rmfile::BuildFixedFormat1File(4096, 140, 160, records,
                                                    &file.offsets);
         return file;
       }},
      {"1,000-byte pages across the ends of reads",
       [] {
         std::vector<Bytes> records;
         // Nine slots fit a page, which makes 200 pages. 65,536 bytes cover 65 pages and 536
         // bytes, so a read of that size cannot both start and end on a page boundary.
         for (int i = 0; i < 9 * 200; ++i) {
           records.push_back(Bytes(100, std::uint8_t(1 + i % 250)));
         }
         LargeFile file;
         file.bytes = rmfile::BuildFixedFormat1File(1000, 100, 100, records,
                                                    &file.offsets);
         return file;
       }},
      {"the file ends inside the last page",
       [] {
         std::vector<Bytes> records;
         for (int i = 0; i < 25 * 30; ++i) {
           records.push_back(Bytes(140, std::uint8_t(1 + i % 250)));
         }
         LargeFile file;
         file.bytes = rmfile::BuildFixedFormat1File(4096, 140, 160, records,
                                                    &file.offsets);
         // The control page and 30 data pages make 126,976 bytes, of which 124,976 stay. The last
         // page starts at 122,880 and keeps 13 whole slots of its 25.
         file.bytes.resize(file.bytes.size() - 2000);
         // A slot cut by the end of the file is not listed, even if it starts inside: the
         // fourteenth begins at 124,966, with 10 bytes left.
         while (file.offsets.back() + 160 > file.bytes.size()) {
           file.offsets.pop_back();
         }
         return file;
       }},
      {"variable-length, fragments on the pages after each data page",
       [] {
         rmfile::Builder b(rmfile::Format::kV1, 4096);
         b.SetRecordLayout(40, 48, rmfile::RecordType::kVariable);
         LargeFile file;
         for (int i = 0; i < 3000; ++i) {
           rmfile::Record rec = WithVariablePart(std::uint8_t(1 + i % 250));
           rec.variable.assign(100, std::uint8_t(i));
           file.offsets.push_back(b.AddRecord(rec));
         }
         file.bytes = b.Build();
         return file;
       }},
      {"fragments 80 KiB before their data page",
       [] { return FragmentsApart(21, 1); }},
      {"fragments 40 KiB after their data page, past the first read",
       [] { return FragmentsApart(10, 20); }},
      {"fragments 80 KiB after their data page",
       [] { return FragmentsApart(1, 21); }},
      {"format 2, pages in reverse file order",
       [] {
         rmfile::Builder b(rmfile::Format::kV2, 1024);
         b.SetRecordLayout(140, 150, rmfile::RecordType::kFixed);
         constexpr std::uint32_t kPages = 100;
         // Logical page 1 goes to physical 103 and logical 100 to physical 4, so the walk steps
         // back a page each time: from the slot at 756 to the next page's first is -1,774, listed
         // as 63,762.
         for (std::uint32_t l = 1; l <= kPages; ++l)
           b.MapPage(l, 4 + kPages - l);
         LargeFile file;
         for (std::uint32_t l = 1; l <= kPages; ++l) {
           b.UseDataPage(l);
           for (int slot = 0; slot < 6; ++slot) {
             file.offsets.push_back(b.AddRecord(Fixed(std::uint8_t(l), 140)));
           }
         }
         file.bytes = b.Build();
         return file;
       }},
  };
  for (const auto& c : kCases) {
    const LargeFile file = c.build();
    // A file that fitted in one read would pass without testing what the case is for.
    ASSERT_GT(file.bytes.size(), 64u * 1024) << c.name;
    const kelvexro_test::RunResult run = RunDump(file.bytes);
    EXPECT_EQ(run.code, 0) << c.name;
    EXPECT_EQ(run.list, ListOf(file.offsets)) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
  }
}

TEST(Walk, FormatOneStartsAtPageZero) {
  // The control page of a format 1 file is walked too: a usage count with
  // bit 15 set makes it look like a data page.
  Bytes bytes = rmfile::BuildFixedFormat1File(512, 20, 20, {Bytes(20, 1)});
  rmfile::PokeU16(bytes, 4, 0x8000);
  // Control page slots are at 6, 26, ...; bytes 4 to 19 of the first slot
  // are control fields (PagSize, RecLen, PhyLen...), so it is not empty.
  const kelvexro_test::RunResult run = RunDump(bytes);
  ASSERT_TRUE(run.list.has_value());
  // Only the first line is compared. Without page 0 the list would start at 512 + 6 = 518.
  EXPECT_EQ(run.list->substr(0, 3), "6\r\n");
}

TEST(Walk, PageCountIsItsLowSixteenBits) {
  rmfile::Builder b(rmfile::Format::kV1, 512);
  b.SetRecordLayout(20, 20, rmfile::RecordType::kFixed);
  b.AddRecord(Fixed(1, 20));
  b.NewDataPage();
  b.AddRecord(Fixed(2, 20));
  // 0x10002 pages: the walk visits pages 0 and 1 only.
  b.control().npages = 0x10002;
  // The second record, on page 2 at 1,030, gets no line; a walk by the full count would add a
  // distance of 512.
  EXPECT_EQ(RunDump(b.Build()).list, List({518}));
}

}  // namespace
}  // namespace kelvexro
