// The file checksum: the same for the same bytes however they are handed
// over, different for any change a damaged or edited file shows.
#include "platform/checksum.h"

#include <gtest/gtest.h>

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
  const FileState states[] = {FileState::Missing(), FileState::Of("abc", 3),
                              FileState::Of("", 0)};
  for (const FileState& state : states) {
    FileState read;
    ASSERT_TRUE(FileState::Parse(state.Text(), &read)) << state.Text();
    EXPECT_EQ(read, state) << state.Text();
  }
  FileState read;
  for (const char* bad : {"", "x", "3:12", "3:0123456789abcdeg",
                          ":0123456789abcdef", "-1:0123456789abcdef"}) {
    EXPECT_FALSE(FileState::Parse(bad, &read)) << bad;
  }
}

}  // namespace
