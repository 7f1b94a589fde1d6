// The run's random generator, behind a small interface so that tests can
// script the draws, and the clock that seeds it.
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
class SeededRandom : public RandomSource {
 public:
  explicit SeededRandom(std::uint64_t seed = 1) { Seed(seed); }
  void Seed(std::uint64_t seed) override;
  std::uint16_t Draw(std::uint16_t count) override;

 private:
  std::uint64_t state_ = 0;
};

// The generator of the run. Tests put a scripted one in its place with
// SetRunRandom; nullptr puts the default back.
RandomSource& RunRandom();
void SetRunRandom(RandomSource* random);

// A seed from the time of day: its hours, minutes, seconds and hundredths.
std::uint32_t ClockSeed();

// The local date and time to the minute, "2026-12-25 13:45", for the
// history of the nights.
std::string LocalTimeText();
