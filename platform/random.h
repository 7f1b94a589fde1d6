// The run's random generator, behind a small interface so that tests can
// script the draws, and the clock reading and game digest that seed it.
#pragma once

#include <cstdint>
#include <string>

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual void Seed(std::uint64_t seed) = 0;
  // An integer from 0 to count - 1 with equal chances; 0 when count is 0.
  virtual std::uint16_t Draw(std::uint16_t count) = 0;
};

// A small seeded generator (xorshift with a multiply), the run's default.
class SeededRandom final : public RandomSource {
 public:
  explicit SeededRandom(std::uint64_t seed = 1) { Seed(seed); }
  void Seed(std::uint64_t seed) override;
  std::uint16_t Draw(std::uint16_t count) override { return Next(count); }
  // Draw, for callers that know the generator: inline, no virtual call.
  std::uint16_t Next(std::uint16_t count) {
    if (count == 0) return 0;
    // xorshift64*; the high 32 bits, scaled without modulo bias worth
    // noting for a 16-bit count.
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    const std::uint64_t bits = (state_ * 0x2545F4914F6CDD1Dull) >> 32;
    return static_cast<std::uint16_t>((bits * count) >> 32);
  }

 private:
  std::uint64_t state_ = 0;
};

// The generator of the run. Tests put a scripted one in its place with
// SetRunRandom; nullptr puts the default back. Inline: a night makes about
// a hundred thousand draws, most of them of the default generator.
namespace random_detail {
extern RandomSource* run_random;  // SetRunRandom's; nullptr: the default
extern SeededRandom default_random;
}  // namespace random_detail
inline RandomSource& RunRandom() {
  RandomSource* random = random_detail::run_random;
  return random != nullptr ? *random : random_detail::default_random;
}
// RunRandom().Draw(count), without a virtual call for the default.
inline std::uint16_t RunDraw(std::uint16_t count) {
  RandomSource* random = random_detail::run_random;
  return random != nullptr ? random->Draw(count)
                           : random_detail::default_random.Next(count);
}
void SetRunRandom(RandomSource* random);

// The local date and time of day, to the finest step that the system's
// clock shows through the C++ library: nanoseconds on Linux, microseconds
// on Windows (whose clock itself moves on once a timer tick).
struct ClockReading {
  int year = 0;                   // 2026
  int month = 0;                  // 1 to 12
  int day = 0;                    // 1 to 31
  int hour = 0;                   // 0 to 23
  int minute = 0;                 // 0 to 59
  int second = 0;                 // 0 to 60 (a leap second)
  std::uint32_t nanoseconds = 0;  // within the second, below 1,000,000,000
};

// Reads the system's clock now.
ClockReading ReadClock();

// The night's seed: `clock` and `game_digest` (what the game's files were
// as the night found them) mixed so that a change of any one field, however
// small, gives another seed. A board's scheduler starts the night at the
// same time of day within a few hundredths every day; the date, the
// sub-second clock and the game's own state keep those nights apart, while
// the same files at the same instant give the same seed.
std::uint64_t NightSeed(const ClockReading& clock, std::uint64_t game_digest);

// The local date and time to the minute, "2026-12-25 13:45", for the
// history of the nights.
std::string LocalTimeText();
