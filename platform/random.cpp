// The run's random generator and the clock seed.
#include "platform/random.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace {
RandomSource* g_run_random = nullptr;
}  // namespace

void SeededRandom::Seed(std::uint64_t seed) {
  // splitmix64 spreads close seeds over the whole state.
  std::uint64_t z = seed + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  state_ = (z ^ (z >> 31)) | 1;
}

std::uint16_t SeededRandom::Draw(std::uint16_t count) {
  if (count == 0) return 0;
  // xorshift64*; the high 32 bits, scaled without modulo bias worth noting
  // for a 16-bit count.
  state_ ^= state_ >> 12;
  state_ ^= state_ << 25;
  state_ ^= state_ >> 27;
  const std::uint64_t bits = (state_ * 0x2545F4914F6CDD1Dull) >> 32;
  return static_cast<std::uint16_t>((bits * count) >> 32);
}

RandomSource& RunRandom() {
  if (g_run_random == nullptr) {
    static SeededRandom default_random;
    return default_random;
  }
  return *g_run_random;
}

void SetRunRandom(RandomSource* random) { g_run_random = random; }

std::string LocalTimeText() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
#if defined(_WIN32)
  // localtime_s is newer than the C run time of Windows XP; the run has one
  // thread.
  if (const std::tm* now = std::localtime(&t)) local = *now;
#else
  localtime_r(&t, &local);
#endif
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min);
  return text;
}

std::uint32_t ClockSeed() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
#if defined(_WIN32)
  // localtime_s is newer than the C run time of Windows XP; the run has one
  // thread.
  if (const std::tm* now = std::localtime(&t)) local = *now;
#else
  localtime_r(&t, &local);
#endif
  const auto hundredths =
      duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000 / 10;
  return static_cast<std::uint32_t>(local.tm_hour) << 24 |
         static_cast<std::uint32_t>(local.tm_min) << 16 |
         static_cast<std::uint32_t>(local.tm_sec) << 8 |
         static_cast<std::uint32_t>(hundredths);
}
