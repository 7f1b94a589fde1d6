// Fuzzes the filling of the players' report template. The input is a
// header that sets the switches, limits and settings, then a DOS text whose
// first eight lines are the news texts and whose further lines are template
// lines 1 to 14. Each filled line must keep the template line's length
// (after the cut to 255) and every character outside that line's fill
// columns; inside them it must hold what the fill puts there.
//
// Header (missing bytes read as 0):
//   OFFSET SIZE
//      0     2  switch bits, bit k for fuzz::kSwitches[k]
//      2    26  the first thirteen of fuzz::kNumbers16, little-endian
//     28     6  the six of fuzz::kNumbers8
//     34    14  the settings fields of SetSettings
//     48        the text
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "config_fields.h"
#include "driver/config.h"
#include "driver/report.h"
#include "driver/run.h"
#include "fuzz_util.h"
#include "gamedata/settings.h"
#include "platform/bytes.h"
#include "platform/dos_text.h"

namespace {

constexpr std::size_t kHeaderSize = 48;
constexpr std::size_t kMaxLine = 255;
constexpr int kTemplateLines = 14;

using fuzz::Config;

// The report's limits: the configuration's numbers but AlienAdvanceCount.
constexpr std::size_t kLimits16 = std::size(fuzz::kNumbers16) - 1;

void SetSettings(const std::uint8_t* p) {
  GameSettingsRecord& g = GameSettings;
  g.SetColonistRegen(GetI16(p + 0));
  g.SetTurns(GetI16(p + 2));
  g.SetPortRegen(GetI16(p + 4));
  g.SetPhotonDuration(GetU16(p + 6));
  g.SetReportedSetting(GetU16(p + 8));
  g.SetNavHazDecay(p[10]);
  g.SetPlanetDensity(p[11]);
  g.SetFerrengiSkittish(p[12]);
  g.SetAlienSkittish(p[13]);
}

// The fill columns of report lines 3 to 12 (1-based; 0 for none) and the
// switches of their bars and YES marks.
struct Fills {
  int bar;
  bool Config::*bar_switch;
  int yes;
  bool Config::*yes_switch;
  int news_column;
  int news_slot;
};
const Fills kFills[10] = {
    {41, &Config::RandomizeColonists, 0, nullptr, 0, 0},
    {46, &Config::RandomizeTurns, 74, &Config::WanderingWormHole, 0, 0},
    {41, &Config::RandomizePortRegen, 67, &Config::MoveFirstSpecialPort, 108,
     1},
    {46, &Config::RandomizePhoton, 74, &Config::MoveOtherSpecialPorts, 115, 2},
    {41, &Config::RandomizeNavHaz, 67, &Config::AlienAdvance, 108, 3},
    {46, &Config::RandomizePlanetDensity, 0, nullptr, 94, 4},
    {41, &Config::ShowReportedSetting, 0, nullptr, 87, 5},
    {46, &Config::SpaceLanesChange, 0, nullptr, 94, 6},
    {41, &Config::RandomizeFerrengi, 0, nullptr, 87, 7},
    {46, &Config::RandomizeAliens, 0, nullptr, 94, 8},
};

[[noreturn]] void FailLine(int number, std::size_t column,
                           const std::string& what) {
  fuzz::Fail("report line " + std::to_string(number) + " column " +
             std::to_string(column + 1) + ": " + what);
}

void CheckLine(int number, const std::string& input, const std::string& out) {
  const std::string line = input.substr(0, kMaxLine);
  if (out.size() != line.size()) {
    fuzz::Fail("report line " + std::to_string(number) + " of " +
               std::to_string(line.size()) + " characters filled to " +
               std::to_string(out.size()));
  }
  // What each column must hold; the template's character where no fill is.
  std::string expected = line;
  std::array<bool, kMaxLine> in_bar{};
  if (number >= 3 && number <= 12) {
    const Fills& f = kFills[number - 3];
    const auto put = [&](int column, char c) {
      if (column >= 1 && std::size_t(column) <= expected.size()) {
        expected[std::size_t(column - 1)] = c;
      }
    };
    if (f.news_column != 0) {
      const std::string& news = NewsLines.Get(f.news_slot);
      for (std::size_t i = 0; i < news.size(); ++i) {
        put(f.news_column + int(i), news[i]);
      }
    }
    if (f.yes != 0 && UtilityConfig.*f.yes_switch) {
      put(f.yes, 'Y');
      put(f.yes + 1, 'E');
      put(f.yes + 2, 'S');
    }
    if (!(UtilityConfig.*f.bar_switch)) {
      const std::string off = " -=OFF=-  ";
      for (int i = 0; i < 10; ++i) put(f.bar + i, off[std::size_t(i)]);
    } else {
      for (int i = 0; i < 10; ++i) {
        const std::size_t at = std::size_t(f.bar - 1 + i);
        if (at < in_bar.size()) in_bar[at] = true;
      }
    }
  }
  // A bar keeps a prefix of the template's characters and dots after it.
  bool dots = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (in_bar[i]) {
      if (out[i] != line[i]) dots = true;
      if (dots && out[i] != '.') FailLine(number, i, "bar not dots to its end");
    } else if (out[i] != expected[i]) {
      FailLine(
          number, i,
          std::string("holds '") + out[i] + "', not '" + expected[i] + "'");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static fuzz::QuietConsole console;
  SetRunConsole(&console);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  ResetRunState();
  std::array<std::uint8_t, kHeaderSize> header{};
  for (std::size_t i = 0; i < kHeaderSize && i < size; ++i) header[i] = data[i];
  const std::uint16_t switches = GetU16(&header[0]);
  for (std::size_t k = 0; k < std::size(fuzz::kSwitches); ++k) {
    UtilityConfig.*fuzz::kSwitches[k] = (switches >> k) & 1;
  }
  for (std::size_t k = 0; k < kLimits16; ++k) {
    UtilityConfig.*fuzz::kNumbers16[k] = GetI16(&header[2 + 2 * k]);
  }
  for (std::size_t k = 0; k < std::size(fuzz::kNumbers8); ++k) {
    UtilityConfig.*fuzz::kNumbers8[k] = header[28 + k];
  }
  SetSettings(&header[34]);

  DosTextReader text;
  text.OpenText(
      size > kHeaderSize
          ? std::string(reinterpret_cast<const char*>(data) + kHeaderSize,
                        size - kHeaderSize)
          : std::string());
  for (int slot = 1; slot <= 8 && !text.AtEnd(); ++slot) {
    NewsLines.Set(slot, text.ReadLine());
    if (NewsLines.Get(slot).size() > 40) fuzz::Fail("news text over 40");
  }
  for (int number = 1; number <= kTemplateLines && !text.AtEnd(); ++number) {
    const std::string line = text.ReadLine();
    CheckLine(number, line, FillReportLine(number, line));
  }
  return 0;
}
