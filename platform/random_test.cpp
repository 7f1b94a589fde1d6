// The run's seeded generator, the clock reading and the night's seed.
#include "platform/random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace {

// Checks the seeded generator, the clock reading and the night's seed by range, coverage,
// evenness, repeatability and difference between nights. Draws takes its generator by reference,
// so a second call goes on from where the first stopped; a test that wants a sequence again must
// seed again. FourThirty supplies the fixed reading that the NightSeed tests alter, which leaves
// only the ReadClock test to read the clock itself.
std::vector<std::uint16_t> Draws(SeededRandom& random, std::uint16_t count,
                                 int n) {
  std::vector<std::uint16_t> values;
  for (int i = 0; i < n; ++i) values.push_back(random.Draw(count));
  return values;
}

TEST(SeededRandom, CountsZeroAndOneDrawZero) {
  SeededRandom random(12345);
  for (int i = 0; i < 100; ++i) {
    // No value lies below a count of 0, so the expected answer is the same 0 as for a count of 1.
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
    // With 1,000 values each is due about 20 times in 20,000 draws, so a missing one is very
    // unlikely. With 65,535 an even spread gives about 17,200 different values, well above the
    // 10,000 asked for.
    EXPECT_GE(seen.size(), expected) << "count " << count;
  }
}

TEST(SeededRandom, ChancesAreEven) {
  SeededRandom random(7);
  int hits[4] = {};
  for (const std::uint16_t v : Draws(random, 4, 40000)) ++hits[v];
  for (int i = 0; i < 4; ++i) {
    // Each value is due 10,000 times with a standard deviation near 87, so a margin of 1,000 trips
    // only on a real bias.
    EXPECT_GT(hits[i], 9000) << "value " << i;
    EXPECT_LT(hits[i], 11000) << "value " << i;
  }
}

TEST(SeededRandom, ASeedFixesTheSequence) {
  SeededRandom a(2024), b(2024), c(2025);
  const auto first = Draws(a, 1000, 50);
  EXPECT_EQ(first, Draws(b, 1000, 50));
  EXPECT_NE(first, Draws(c, 1000, 50));
  // By now `a` has drawn 50 values; seeding must take it back to the start, not merely stir its
  // present state.
  a.Seed(2024);
  EXPECT_EQ(Draws(a, 1000, 50), first);
}

TEST(ReadClock, HoldsTheDateAndTimeOfDay) {
  const ClockReading now = ReadClock();
  EXPECT_GE(now.year, 2000);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.day, 1);
  EXPECT_LE(now.day, 31);
  EXPECT_LT(now.hour, 24);
  EXPECT_LT(now.minute, 60);
  EXPECT_LE(now.second, 60);  // a leap second
  EXPECT_LT(now.nanoseconds, 1000000000u);
}

// A night at 04:30:00.03, the instant a board's scheduler keeps.
ClockReading FourThirty() {
  // Each field that a case raises by one stays in its range, so the altered readings are still
  // real dates and times.
  ClockReading r;
  r.year = 2026;
  r.month = 3;
  r.day = 14;
  r.hour = 4;
  r.minute = 30;
  r.second = 0;
  r.nanoseconds = 30000000;
  return r;
}

TEST(NightSeed, EveryFieldMakesAnotherNight) {
  constexpr std::uint64_t kDigest = 0x0123456789abcdefull;
  struct Case {
    const char* name;
    void (*change)(ClockReading*, std::uint64_t*);
  };
  static const Case kCases[] = {
      {"the next day", [](ClockReading* r, std::uint64_t*) { r->day += 1; }},
      {"the same day a month on",
       [](ClockReading* r, std::uint64_t*) { r->month += 1; }},
      {"the same day a year on",
       [](ClockReading* r, std::uint64_t*) { r->year += 1; }},
      {"an hour on", [](ClockReading* r, std::uint64_t*) { r->hour += 1; }},
      {"a minute on", [](ClockReading* r, std::uint64_t*) { r->minute += 1; }},
      {"a second on", [](ClockReading* r, std::uint64_t*) { r->second += 1; }},
      {"one nanosecond on, in the same hundredth",
       [](ClockReading* r, std::uint64_t*) { r->nanoseconds += 1; }},
      {"a microsecond on, the step of the Windows clock",
       [](ClockReading* r, std::uint64_t*) { r->nanoseconds += 1000; }},
      {"a game that changed", [](ClockReading*, std::uint64_t* d) { *d ^= 1; }},
      {"a game whose digest's top bit changed",
       [](ClockReading*, std::uint64_t* d) { *d ^= 1ull << 63; }},
  };
  const std::uint64_t base = NightSeed(FourThirty(), kDigest);
  EXPECT_EQ(NightSeed(FourThirty(), kDigest), base)
      << "the same files at the same instant draw the same night";
  SeededRandom base_random(base);
  const auto base_draws = Draws(base_random, 1000, 20);
  // Holding the base seed from the start, the set catches a case that repeats the base as well as
  // two cases that share a seed.
  std::set<std::uint64_t> seeds = {base};
  for (const Case& c : kCases) {
    // Fresh copies for each case keep one change from adding to the next.
    ClockReading reading = FourThirty();
    std::uint64_t digest = kDigest;
    c.change(&reading, &digest);
    const std::uint64_t seed = NightSeed(reading, digest);
    EXPECT_NE(seed, base) << c.name;
    EXPECT_TRUE(seeds.insert(seed).second) << c.name << ": seed seen before";
    SeededRandom random(seed);
    // Different seeds are not enough: a generator that dropped some seed bits would still draw the
    // same night.
    EXPECT_NE(Draws(random, 1000, 20), base_draws) << c.name;
  }
}

TEST(NightSeed, NightsAtOneTimeOfDayDrawApart) {
  // A year of nights started at 04:30:00.03 on a game that did not change:
  // the date alone must keep every one of them apart, and their first
  // draws must spread.
  std::set<std::uint64_t> seeds;
  std::set<std::uint16_t> first_draws;
  ClockReading r = FourThirty();
  for (int month = 1; month <= 12; ++month) {
    // Stopping at day 28 keeps each date valid in every month.
    for (int day = 1; day <= 28; ++day) {
      r.month = month;
      r.day = day;
      const std::uint64_t seed = NightSeed(r, 0);
      EXPECT_TRUE(seeds.insert(seed).second) << month << "-" << day;
      SeededRandom random(seed);
      first_draws.insert(random.Draw(1000));
    }
  }
  // 336 nights drawing from 1,000 sectors: a repeating universe would give
  // one value; an even spread about 285.
  EXPECT_GT(first_draws.size(), 200u);
}

}  // namespace
