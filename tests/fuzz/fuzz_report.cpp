// Fuzzes the filling of the players' report template. The input is a
// header that sets the switches, limits and settings, then a DOS text whose
// first eight lines are the news texts and whose further lines are template
// lines 1 to 14. Each filled line must keep the template line's length
// (after the cut to 255) and every character outside that line's fill
// columns; inside them it must hold what the fill puts there.
//
// Header (missing bytes read as 0):
//   OFFSET SIZE
//      0     2  switch bits, bit k for the k-th switch of ConfigLayout
//      2    26  its 16-bit numbers but the last, little-endian
//     28     6  its six 8-bit numbers
//     34    14  the settings fields of SetSettings
//     48        the text
// The fill columns come from SettingRows; the report's own tests check them
// against the layout of the bulletin.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "run/config.h"
#include "driver/report.h"
#include "driver/run.h"
#include "gamedata/setting_rows.h"
#include "fuzz_util.h"
#include "support/test_util.h"
#include "gamedata/settings.h"
#include "platform/bytes.h"
#include "platform/dos_text.h"

namespace {

constexpr std::size_t kHeaderSize = 48;
constexpr std::size_t kMaxLine = 255;
constexpr int kTemplateLines = 14;

// Sets the configuration's switches and limits from the header: every
// switch, every 16-bit number but the last (AlienAdvanceCount) and every
// 8-bit number, each in layout order.
void SetConfig(const std::uint8_t* header) {
  const std::uint16_t switches = GetU16(&header[0]);
  int next_switch = 0, next16 = 0, next8 = 0;
  for (const ConfigLine& line : ConfigLayout()) {
    if (line.flag != nullptr) {
      UtilityConfig.*line.flag = (switches >> next_switch++) & 1;
    } else if (line.number16 != nullptr && next16 < 13) {
      UtilityConfig.*line.number16 = GetI16(&header[2 + 2 * next16++]);
    } else if (line.number8 != nullptr) {
      UtilityConfig.*line.number8 = header[28 + next8++];
    }
  }
}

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
  if (const SettingRow* row = SettingRowOfLine(number)) {
    const auto put = [&](int column, char c) {
      if (column >= 1 && std::size_t(column) <= expected.size()) {
        expected[std::size_t(column - 1)] = c;
      }
    };
    if (row->news_column != 0) {
      const std::string& news = NewsLines.Get(row->news_slot);
      for (std::size_t i = 0; i < news.size(); ++i) {
        put(row->news_column + int(i), news[i]);
      }
    }
    if (row->yes_column != 0 && UtilityConfig.*row->yes) {
      put(row->yes_column, 'Y');
      put(row->yes_column + 1, 'E');
      put(row->yes_column + 2, 'S');
    }
    if (!(UtilityConfig.*row->on)) {
      const std::string off = " -=OFF=-  ";
      for (int i = 0; i < 10; ++i) put(row->bar_column + i, off[std::size_t(i)]);
    } else {
      for (int i = 0; i < 10; ++i) {
        const std::size_t at = std::size_t(row->bar_column - 1 + i);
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
  static QuietConsole console;
  SetRunConsole(&console);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  ResetRunState();
  std::array<std::uint8_t, kHeaderSize> header{};
  for (std::size_t i = 0; i < kHeaderSize && i < size; ++i) header[i] = data[i];
  SetConfig(header.data());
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
