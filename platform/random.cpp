// The run's random generator, the clock reading and the night's seed.
#include "platform/random.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

// The splitmix64 step: a one-to-one mix of 64 bits in which every input
// bit reaches every output bit.
std::uint64_t SplitMix(std::uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The local calendar time of `t`.
std::tm LocalTime(std::time_t t) {
  std::tm local{};
#if defined(_WIN32)
  // localtime_s is newer than the C run time of Windows XP; the run has one
  // thread.
  if (const std::tm* now = std::localtime(&t)) local = *now;
#else
  localtime_r(&t, &local);
#endif
  return local;
}

}  // namespace

void SeededRandom::Seed(std::uint64_t seed) {
  // splitmix64 spreads close seeds over the whole state.
  state_ = SplitMix(seed) | 1;
}

namespace random_detail {

RandomSource* run_random = nullptr;
SeededRandom default_random;

}  // namespace random_detail

void SetRunRandom(RandomSource* random) { random_detail::run_random = random; }

std::string LocalTimeText() {
  const std::tm local = LocalTime(std::time(nullptr));
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min);
  return text;
}

ClockReading ReadClock() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::tm local = LocalTime(system_clock::to_time_t(now));
  // The part below the second in the clock's own steps, as nanoseconds;
  // a time before 1970 would count back, so it is taken upward.
  auto within = duration_cast<nanoseconds>(now.time_since_epoch()) % seconds(1);
  if (within.count() < 0) within += seconds(1);
  ClockReading reading;
  reading.year = local.tm_year + 1900;
  reading.month = local.tm_mon + 1;
  reading.day = local.tm_mday;
  reading.hour = local.tm_hour;
  reading.minute = local.tm_min;
  reading.second = local.tm_sec;
  reading.nanoseconds = static_cast<std::uint32_t>(within.count());
  return reading;
}

std::uint64_t NightSeed(const ClockReading& clock, std::uint64_t game_digest) {
  // The date and time of day fill one word exactly; the nanoseconds and the
  // digest follow. Each step mixes one-to-one, so a change of one word
  // alone always changes the seed.
  const std::uint64_t when =
      static_cast<std::uint64_t>(static_cast<std::uint16_t>(clock.year)) << 48 |
      static_cast<std::uint64_t>(clock.month & 0xFF) << 40 |
      static_cast<std::uint64_t>(clock.day & 0xFF) << 32 |
      static_cast<std::uint64_t>(clock.hour & 0xFF) << 24 |
      static_cast<std::uint64_t>(clock.minute & 0xFF) << 16 |
      static_cast<std::uint64_t>(clock.second & 0xFF) << 8;
  std::uint64_t seed = SplitMix(when);
  seed = SplitMix(seed ^ clock.nanoseconds);
  return SplitMix(seed ^ game_digest);
}
