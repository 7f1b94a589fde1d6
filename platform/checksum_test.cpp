// The file checksums: the same for the same bytes however they are handed
// over, different for any change a damaged or edited file shows, and the
// same values from one build to the next (records on the disk hold them).
#include "platform/checksum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <string>

namespace {

std::string Bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = char((i * 131 + 7) & 0xFF);
  return bytes;
}

TEST(Checksum, PiecesGiveTheSameAsTheWhole) {
  const std::string bytes = Bytes(1000);
  const std::uint64_t whole = ChecksumOf(bytes.data(), bytes.size());
  for (const std::size_t piece : {1u, 3u, 7u, 8u, 31u, 32u, 33u, 999u}) {
    Checksum sum;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      sum.Update(bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    EXPECT_EQ(sum.Value(), whole) << "pieces of " << piece;
    EXPECT_EQ(sum.size(), bytes.size());
  }
}

TEST(Checksum, AnyChangeChangesIt) {
  // One byte changed anywhere, bytes cut or added (zeros too), and the
  // lengths of files of nothing but zeros: all different.
  const std::string bytes = Bytes(200);
  std::set<std::uint64_t> seen = {ChecksumOf(bytes.data(), bytes.size())};
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    std::string changed = bytes;
    changed[at] = char(changed[at] ^ 1);
    EXPECT_TRUE(seen.insert(ChecksumOf(changed.data(), changed.size())).second)
        << "byte " << at;
  }
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    EXPECT_TRUE(seen.insert(ChecksumOf(bytes.data(), size)).second)
        << "cut to " << size;
  }
  for (std::size_t size = 1; size < 100; ++size) {
    const std::string zeros(size, '\0');
    EXPECT_TRUE(seen.insert(ChecksumOf(zeros.data(), zeros.size())).second)
        << size << " zeros";
  }
}

TEST(FileState, TextRoundTrip) {
  for (const ChecksumKind kind : {ChecksumKind::kWords, ChecksumKind::kKeyed}) {
    const FileState states[] = {FileState::Missing(),
                                FileState::Of("abc", 3, kind),
                                FileState::Of("", 0, kind)};
    for (const FileState& state : states) {
      FileState read;
      ASSERT_TRUE(FileState::Parse(state.Text(), kind, &read)) << state.Text();
      EXPECT_EQ(read, state) << state.Text();
      EXPECT_EQ(read.kind, kind) << state.Text();
    }
  }
  FileState read;
  for (const char* bad : {"", "x", "3:12", "3:0123456789abcdeg",
                          ":0123456789abcdef", "-1:0123456789abcdef"}) {
    EXPECT_FALSE(FileState::Parse(bad, ChecksumKind::kKeyed, &read)) << bad;
  }
}

// ---- the checksum of the records made now ----

constexpr std::size_t kBlock = KeyedChecksum::kBlock;

// Bytes like a game file's: runs of zeros, small counts, text, and some
// that look random.
std::string GameLikeBytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    const std::size_t region = (i / 300) % 4;
    bytes[i] = region == 0   ? '\0'
               : region == 1 ? char(i % 7)
               : region == 2 ? char('A' + i % 26)
                             : char(x >> 24);
  }
  return bytes;
}

std::uint64_t Keyed(const std::string& bytes) {
  return KeyedChecksumOf(bytes.data(), bytes.size());
}

TEST(KeyedChecksum, DamageOfEveryKindChangesIt) {
  // Three blocks and a part of one, the last word a partial one.
  const std::string base = GameLikeBytes(3 * kBlock + 777);
  const struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"first bit", [](std::string& b) { b[0] = char(b[0] ^ 0x01); }},
      {"top bit of the first word",
       [](std::string& b) { b[1] = char(b[1] ^ 0x80); }},
      {"last byte, a partial word",
       [](std::string& b) { b.back() = char(b.back() ^ 0x40); }},
      {"last byte of a block's first half",
       [](std::string& b) { b[kBlock / 2 - 1] ^= 0x08; }},
      {"first byte of a block's second half",
       [](std::string& b) { b[kBlock + kBlock / 2] ^= 0x10; }},
      {"two blocks swapped",
       [](std::string& b) {
         std::swap_ranges(b.begin(), b.begin() + kBlock, b.begin() + kBlock);
       }},
      {"a block's halves swapped",
       [](std::string& b) {
         std::swap_ranges(b.begin(), b.begin() + kBlock / 2,
                          b.begin() + kBlock / 2);
       }},
      {"two 32-byte stripes of a block swapped",
       [](std::string& b) {
         std::swap_ranges(b.begin() + 64, b.begin() + 96, b.begin() + 320);
       }},
      {"two words swapped",
       [](std::string& b) {
         std::swap_ranges(b.begin() + 1000, b.begin() + 1002, b.begin() + 1010);
       }},
      {"a block moved to the end",
       [](std::string& b) {
         std::rotate(b.begin(), b.begin() + kBlock, b.begin() + 3 * kBlock);
       }},
      {"a block zeroed",
       [](std::string& b) {
         std::fill(b.begin() + kBlock, b.begin() + 2 * kBlock, '\0');
       }},
      {"the last part zeroed",
       [](std::string& b) { std::fill(b.end() - 777, b.end(), '\0'); }},
      {"torn: a block half written",
       [](std::string& b) {
         for (std::size_t i = kBlock; i < kBlock + 512; ++i) b[i] = char(~b[i]);
       }},
      {"cut by a byte", [](std::string& b) { b.pop_back(); }},
      {"cut by a block", [](std::string& b) { b.resize(b.size() - kBlock); }},
      {"cut at a block's end", [](std::string& b) { b.resize(2 * kBlock); }},
      {"extended by a zero", [](std::string& b) { b.push_back('\0'); }},
      {"extended by zeros to a block's end",
       [](std::string& b) { b.resize(4 * kBlock, '\0'); }},
      {"extended by a block of zeros",
       [](std::string& b) { b.resize(b.size() + kBlock, '\0'); }},
  };
  std::set<std::uint64_t> seen = {Keyed(base)};
  for (const Case& c : cases) {
    std::string damaged = base;
    c.damage(damaged);
    EXPECT_TRUE(seen.insert(Keyed(damaged)).second) << c.name;
  }
}

TEST(KeyedChecksum, EveryBitChangedChangesIt) {
  // Each bit of a block and a bit, and of the last partial words: a bit
  // flipped, and that bit along with its partner word's.
  const std::string base = GameLikeBytes(kBlock + 37);
  const std::uint64_t value = Keyed(base);
  for (std::size_t at = 0; at < base.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string changed = base;
      changed[at] = char(changed[at] ^ (1 << bit));
      EXPECT_NE(Keyed(changed), value) << "byte " << at << " bit " << bit;
    }
  }
}

TEST(KeyedChecksum, OneWordChangedChangesItWhateverItsPartner) {
  // The first word of a block is multiplied by the first word of its
  // second half: for every value that partner may hold, a change of the
  // first word still shows.
  std::string bytes = GameLikeBytes(kBlock);
  for (std::uint32_t partner = 0; partner < 0x10000; ++partner) {
    bytes[kBlock / 2] = char(partner & 0xFF);
    bytes[kBlock / 2 + 1] = char(partner >> 8);
    bytes[0] = 'x';
    const std::uint64_t before = Keyed(bytes);
    bytes[0] = 'y';
    ASSERT_NE(Keyed(bytes), before) << "partner " << partner;
  }
}

TEST(KeyedChecksum, PiecesGiveTheSameAsTheWhole) {
  const std::string bytes = GameLikeBytes(2 * kBlock + 300);
  const std::uint64_t whole = Keyed(bytes);
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{3}, std::size_t{31}, std::size_t{32},
        kBlock / 2, kBlock - 1, kBlock, kBlock + 1, bytes.size()}) {
    KeyedChecksum sum;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      sum.Update(bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    EXPECT_EQ(sum.Value(), whole) << "pieces of " << piece;
    EXPECT_EQ(sum.size(), bytes.size()) << "pieces of " << piece;
  }
  // Every split into two pieces, across a block's end.
  for (std::size_t split = kBlock - 40; split <= kBlock + 40; ++split) {
    KeyedChecksum sum;
    sum.Update(bytes.data(), split);
    sum.Update(bytes.data() + split, bytes.size() - split);
    EXPECT_EQ(sum.Value(), whole) << "split at " << split;
  }
}

std::string Hex(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx",
                static_cast<unsigned long long>(value));
  return text;
}

TEST(Checksums, KnownValues) {
  // The values that records on the disk hold: a change of either checksum
  // would make every record of its version unreadable, and a change of
  // the older one the draws of every recorded night different.
  const struct Case {
    const char* name;
    std::string bytes;
    const char* words;
    const char* keyed;
  } cases[] = {
      {"nothing", "", "1c84b398c1236f9c", "1ea17a207be72318"},
      {"one byte", "a", "715f3e585a17e375", "6d035758c02bf986"},
      {"a line", "HVSTW.CFG 153 bytes\r\n", "176f36e9ff3daa1f",
       "bc035714787350a7"},
      {"a block and a part", GameLikeBytes(kBlock + 100), "6ef85d9477a207dd",
       "90739f2531563f77"},
      {"five blocks of zeros", std::string(5 * kBlock, '\0'),
       "329b44007c7efc0d", "f71b68acc5508208"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(ChecksumOf(c.bytes.data(), c.bytes.size())), c.words)
        << c.name;
    EXPECT_EQ(Hex(Keyed(c.bytes)), c.keyed) << c.name;
  }
}

TEST(FileState, StatesOfDifferentChecksumsNeverMatch) {
  const FileState words = FileState::Of("abc", 3, ChecksumKind::kWords);
  const FileState keyed = FileState::Of("abc", 3, ChecksumKind::kKeyed);
  EXPECT_EQ(keyed, FileState::Of("abc", 3));
  EXPECT_NE(words, keyed);
  FileState same_number = keyed;
  same_number.kind = ChecksumKind::kWords;
  EXPECT_NE(same_number, keyed) << "the same number of another checksum";
  EXPECT_EQ(FileState::Missing(), FileState::Missing());
}

}  // namespace
