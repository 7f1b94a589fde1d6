// Tests of the page cache as the walk uses it: fragment pages before, after
// and beyond the cache's reach, a fragment page that would take the slot of
// its data page, a fragment chain that goes in and out of the cache, page
// pointers beyond the end of the file, and each page read once.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

#include "dump_test_util.h"
#include "rmfile_builder.h"

namespace kelvexro {
namespace {

using kelvexro_test::Bytes;
using kelvexro_test::List;
using kelvexro_test::ListOf;
using kelvexro_test::ReportOf;
using kelvexro_test::RunDump;

constexpr int kPage = 4096;
// The pages of kPage bytes the cache holds.
constexpr std::uint32_t kCachePages = kPageCacheBytes / kPage;
// At most what the format test reads besides the walk: 10 test bytes, a
// second control copy's usage count and a control record.
constexpr std::int64_t kFormatTestBytes = 10 + 2 + 272;

// A file and the offsets of its records in walk order.
struct Layout {
  Bytes bytes;
  std::vector<std::size_t> offsets;
};

// Records of a data page whose variable parts lie on one fragment page.
struct Placement {
  std::uint32_t data_page;
  std::uint32_t fragment_page;
};

// A file of kPage-byte pages, logical pages 1 to the last page named, with
// 20 variable-length records on each data page of placements, given in page
// order, their variable parts on its fragment page. The other pages hold no
// records.
Layout Placed(rmfile::Format format,
              std::initializer_list<Placement> placements) {
  rmfile::Builder b(format, kPage);
  b.SetRecordLayout(40, 48, rmfile::RecordType::kVariable);
  std::uint32_t last = 0;
  for (const Placement& p : placements) {
    last = std::max({last, p.data_page, p.fragment_page});
  }
  for (std::uint32_t page = 1; page <= last; ++page) b.NewLogicalPage();
  Layout layout;
  std::uint8_t fill = 1;
  for (const Placement& p : placements) {
    b.UseDataPage(p.data_page);
    b.UseVariablePage(p.fragment_page);
    for (int i = 0; i < 20; ++i, ++fill) {
      rmfile::Record rec;
      rec.fixed.assign(40, fill);
      rec.variable.assign(10, std::uint8_t(fill + 1));
      layout.offsets.push_back(b.AddRecord(rec));
    }
  }
  layout.bytes = b.Build();
  return layout;
}

TEST(PageCache, FragmentPagesAnywhereAreRead) {
  using F = rmfile::Format;
  constexpr std::uint32_t C = kCachePages;
  static const struct {
    const char* name;
    Layout (*build)();
  } kCases[] = {
      {"fragments beyond the cache's reach after their data page",
       [] {
         return Placed(F::kV1, {{1, 1 + C + 8}});
       }},
      {"fragments just within the cache's reach",
       [] {
         return Placed(F::kV1, {{1, C}});
       }},
      {"fragments one cache length after their data page, in its slot",
       [] {
         return Placed(F::kV1, {{1, 1 + C}, {2, 3}});
       }},
      {"fragments on a page the cache gave up, before their data page",
       [] {
         return Placed(F::kV1, {{C + 13, 2}});
       }},
      {"one fragment page for data pages before and after a run took its slot",
       [] {
         return Placed(F::kV1, {{20, 5}, {C + 20, 5}, {C + 21, 6}});
       }},
      {"format 2, fragment pages under another page allocation table",
       // Tables of 1,022 entries: logical page 1,100 is in table 1.
       [] {
         return Placed(F::kV2, {{1100, 3}, {1101, 1102}, {1103, 4}});
       }},
  };
  for (const auto& c : kCases) {
    const Layout layout = c.build();
    const kelvexro_test::RunResult run = RunDump(layout.bytes);
    EXPECT_EQ(run.code, 0) << c.name;
    EXPECT_EQ(run.list, ListOf(layout.offsets)) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
  }
}

// A format 2 file of kPage-byte pages whose data page, logical page 1,
// holds a record with one long variable part, then one short record. The
// long part's fragments lie on the given logical pages in turn, the file
// holding pages up to the last named.
struct Crossing {
  rmfile::Builder b{rmfile::Format::kV2, kPage};
  std::size_t long_slot = 0;
  std::size_t short_slot = 0;
  Bytes fixed = Bytes(100, 'f');

  Crossing(rmfile::RecordType type, const Bytes& variable,
           const std::vector<std::uint32_t>& pages, std::size_t piece) {
    b.SetRecordLayout(100, 110, type);
    const std::uint32_t last = *std::max_element(pages.begin(), pages.end());
    for (std::uint32_t page = 1; page <= last; ++page) b.NewLogicalPage();
    b.UseDataPage(1);
    // The chain is linked after the file is built.
    rmfile::Record head;
    head.fixed = fixed;
    long_slot = b.AddRecord(head);
    rmfile::Record tail;
    tail.fixed.assign(100, 't');
    tail.variable =
        type == rmfile::RecordType::kVariable ? Bytes{7} : Bytes{1, 0, 'g'};
    b.UseVariablePage(2);
    short_slot = b.AddRecord(tail);
    for (std::size_t i = 0, at = 0; at < variable.size(); ++i, at += piece) {
      const std::size_t end = std::min(variable.size(), at + piece);
      b.UseVariablePage(pages[i % pages.size()]);
      places_.push_back(b.AddChain({Bytes(variable.begin() + long(at),
                                          variable.begin() + long(end))})
                            .front());
    }
  }

  Bytes Build() const {
    Bytes file = b.Build();
    const auto pointer = [](const rmfile::FragmentPlace& p) {
      return rmfile::VrecPtr(p.logical_page, p.frag);
    };
    // Past the slot's usage word and the fixed part.
    rmfile::PokeBytes(file, long_slot + 2 + fixed.size(), pointer(places_[0]));
    for (std::size_t i = 0; i + 1 < places_.size(); ++i) {
      rmfile::PokeBytes(file, places_[i].offset, pointer(places_[i + 1]));
    }
    return file;
  }

 private:
  std::vector<rmfile::FragmentPlace> places_;
};

TEST(PageCache, ChainInAndOutOfTheCacheReadsEachFragment) {
  // Fragments take turns on a page in the cache and on one beyond its
  // reach, so the chain reads each page anew where the cache keeps it and
  // alone; a record longer than the record buffer shows what it read in
  // the overflow report.
  constexpr std::uint32_t kNear = 2;
  constexpr std::uint32_t kFar = 2 + kCachePages + 10;
  Bytes plain(5000);
  for (std::size_t k = 0; k < plain.size(); ++k) {
    // Runs of a repeated byte between literals, for compressed streams.
    plain[k] = k % 50 < 20 ? std::uint8_t('r') : std::uint8_t(k * 7);
  }
  static const struct {
    const char* name;
    rmfile::RecordType type;
    std::size_t piece;
  } kCases[] = {
      {"variable-length", rmfile::RecordType::kVariable, 1000},
      {"compressed, even pieces", rmfile::RecordType::kCompressedVariable, 400},
      {"compressed, odd pieces", rmfile::RecordType::kCompressedVariable, 333},
  };
  for (const auto& c : kCases) {
    const bool compressed = c.type != rmfile::RecordType::kVariable;
    const Crossing crossing(c.type,
                            compressed ? rmfile::Compress(plain) : plain,
                            {kNear, kFar}, c.piece);
    const kelvexro_test::RunResult run = RunDump(crossing.Build(), "\r");
    EXPECT_EQ(run.list, List({unsigned(crossing.short_slot)})) << c.name;
    // A variable-length record shows its first 4,096 bytes; a compressed
    // one the 4,091 it decoded up to the overflow.
    Bytes shown = compressed ? plain : crossing.fixed;
    if (!compressed) shown.insert(shown.end(), plain.begin(), plain.end());
    shown.resize(compressed ? 4091 : 4096);
    EXPECT_EQ(run.out, ReportOf(shown)) << c.name;
  }
}

TEST(PageCache, FragmentPagesBeyondTheEndAreNotRead) {
  // The middle record of three points past the end of the file; the page
  // cache holds the whole file.
  static const struct {
    const char* name;
    std::uint32_t (*page)(std::uint32_t end_page);  // from the file's pages
  } kCases[] = {
      {"the page just past the end", [](std::uint32_t end) { return end; }},
      {"a cache length past the end",
       [](std::uint32_t end) { return end + kCachePages; }},
      {"the last page a pointer can name",
       [](std::uint32_t) { return std::uint32_t(0xFFFFFE); }},
  };
  for (const auto& c : kCases) {
    rmfile::Builder b(rmfile::Format::kV1, kPage);
    b.SetRecordLayout(40, 48, rmfile::RecordType::kVariable);
    std::vector<std::size_t> slots;
    for (std::uint8_t i = 1; i <= 3; ++i) {
      rmfile::Record rec;
      rec.fixed.assign(40, i);
      rec.variable.assign(10, i);
      slots.push_back(b.AddRecord(rec));
    }
    Bytes file = b.Build();
    const std::uint32_t page = c.page(std::uint32_t(file.size() / kPage));
    rmfile::PokeBytes(file, slots[1] + 40, rmfile::VrecPtr(page, 0));
    const kelvexro_test::RunResult run = RunDump(file);
    EXPECT_EQ(run.code, 0) << c.name;
    EXPECT_EQ(run.list, ListOf({slots[0], slots[2]})) << c.name;
  }
}

TEST(PageCache, EachPageIsReadOnce) {
  using F = rmfile::Format;
  static const struct {
    const char* name;
    Layout (*build)();
  } kCases[] = {
      {"fragments on the pages after each data page",
       [] {
         rmfile::Builder b(F::kV1, kPage);
         b.SetRecordLayout(40, 48, rmfile::RecordType::kVariable);
         Layout layout;
         for (int i = 0; i < 3000; ++i) {
           rmfile::Record rec;
           rec.fixed.assign(40, std::uint8_t(1 + i % 250));
           rec.variable.assign(100, std::uint8_t(i));
           layout.offsets.push_back(b.AddRecord(rec));
         }
         layout.bytes = b.Build();
         return layout;
       }},
      {"fragments half a cache length before and after their data pages",
       [] {
         constexpr std::uint32_t H = kCachePages / 2;
         return Placed(F::kV1, {{2, 2 + H}, {3 + H, 3}, {4 + H, 4 + 2 * H}});
       }},
      {"format 2, pages under two page allocation tables",
       [] {
         return Placed(F::kV2, {{10, 11}, {1020, 1030}, {1031, 1029}});
       }},
  };
  for (const auto& c : kCases) {
    const Layout layout = c.build();
    const kelvexro_test::RunResult run = RunDump(layout.bytes);
    EXPECT_EQ(run.list, ListOf(layout.offsets)) << c.name;
    EXPECT_LE(BytesRead(), std::int64_t(layout.bytes.size()) + kFormatTestBytes)
        << c.name;
  }
}

}  // namespace
}  // namespace kelvexro
