// The run's seeded generator and the clock seed.
#include "platform/random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace {

// Checks SeededRandom for range, coverage, evenness and repeatability over long runs of draws, and
// ClockSeed for the range of each of its four bytes. Draws takes the generator by reference, so a
// second call on the same generator continues its sequence. The generator tests use fixed seeds
// and so repeat exactly; the ClockSeed test reads the real clock.
std::vector<std::uint16_t> Draws(SeededRandom& random, std::uint16_t count,
                                 int n) {
  std::vector<std::uint16_t> values;
  for (int i = 0; i < n; ++i) values.push_back(random.Draw(count));
  return values;
}

TEST(SeededRandom, CountsZeroAndOneDrawZero) {
  SeededRandom random(12345);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(random.Draw(0), 0);
    EXPECT_EQ(random.Draw(1), 0);
  }
}

TEST(SeededRandom, ValuesStayBelowTheCountAndCoverIt) {
  static const std::uint16_t kCounts[] = {2, 3, 6, 7, 100, 1000, 65535};
  SeededRandom random(99);
  for (const std::uint16_t count : kCounts) {
    std::set<std::uint16_t> seen;
    for (const std::uint16_t v : Draws(random, count, 20000)) {
      ASSERT_LT(v, count) << "count " << count;
      seen.insert(v);
    }
    // Small counts are covered whole; large ones spread widely.
    const std::size_t expected = count <= 1000 ? count : std::size_t{10000};
    // At 1000 values, 20000 draws give each about 20 hits, so full coverage can be asked; 65535
    // values cannot all turn up in 20000 draws.
    EXPECT_GE(seen.size(), expected) << "count " << count;
  }
}

TEST(SeededRandom, ChancesAreEven) {
  SeededRandom random(7);
  int hits[4] = {};
  for (const std::uint16_t v : Draws(random, 4, 40000)) ++hits[v];
  for (int i = 0; i < 4; ++i) {
    // An even spread gives 40000 / 4 = 10000 hits; the bounds allow a tenth either way.
    EXPECT_GT(hits[i], 9000) << "value " << i;
    EXPECT_LT(hits[i], 11000) << "value " << i;
  }
}

TEST(SeededRandom, ASeedFixesTheSequence) {
  SeededRandom a(2024), b(2024), c(2025);
  const auto first = Draws(a, 1000, 50);
  EXPECT_EQ(first, Draws(b, 1000, 50));
  EXPECT_NE(first, Draws(c, 1000, 50));
  // The generator has moved on by 50 draws here, so Seed must replace its whole state.
  a.Seed(2024);
  EXPECT_EQ(Draws(a, 1000, 50), first);
}

TEST(ClockSeed, HoldsTheTimeOfDay) {
  const std::uint32_t seed = ClockSeed();
  EXPECT_LT(seed >> 24, 24u);
  EXPECT_LT(seed >> 16 & 255, 60u);
  EXPECT_LT(seed >> 8 & 255, 62u);  // leap seconds
  EXPECT_LT(seed & 255, 100u);
}

}  // namespace
