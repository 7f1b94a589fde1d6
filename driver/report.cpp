// The players' report.
//
// Each template line is copied into a buffer of at most 255 characters and
// filled at fixed 1-based columns. A fill never changes the line's length:
// a character meant for a column past the end of the line is dropped, so a
// template line must reach far enough (padded with blanks) to show it.
#include "driver/report.h"

#include <cmath>
#include <cstddef>

#include "driver/config.h"
#include "driver/logs.h"
#include "driver/stop.h"
#include "gamedata/settings.h"
#include "platform/dos_text.h"
#include "platform/files.h"

NewsLinesRecord NewsLines;

void NewsLinesRecord::Set(int slot, const std::string& text) {
  slots[static_cast<std::size_t>(slot - 1)] = text.substr(0, 40);
}

void NewsLinesRecord::Reset() {
  for (auto& slot : slots) slot = " ";
}

namespace {

constexpr std::size_t kMaxReportLine = 255;
constexpr int kBarWidth = 10;
constexpr const char* kOffMarker = " -=OFF=-   ";

// Puts `c` at 1-based `column` when the line reaches that far.
void PutAt(std::string& line, int column, char c) {
  if (column >= 1 && static_cast<std::size_t>(column) <= line.size()) {
    line[static_cast<std::size_t>(column - 1)] = c;
  }
}

// What one of the report lines 3 to 12 carries.
struct ReportLineFills {
  int bar_column;
  bool bar_on;
  double value;
  double low;
  double high;
  int yes_column;  // 0: no YES mark
  bool yes_on;
  int news_column;  // 0: no news
  int news_slot;
};

// REQUIRES: 3 <= line_number <= 12.
ReportLineFills FillsOf(int line_number) {
  const UtilityConfigRecord& c = UtilityConfig;
  const GameSettingsRecord& g = GameSettings;
  switch (line_number) {
    case 3:
      return {41,
              c.RandomizeColonists,
              double(g.ColonistRegen()),
              double(c.ColonistMin),
              double(c.ColonistMax),
              0,
              false,
              0,
              0};
    case 4:
      return {46,
              c.RandomizeTurns,
              double(g.Turns()),
              double(c.TurnsMin),
              double(c.TurnsMax),
              74,
              c.WanderingWormHole,
              0,
              0};
    case 5:
      return {41,
              c.RandomizePortRegen,
              double(g.PortRegen()),
              double(c.PortRegenMin),
              double(c.PortRegenMax),
              67,
              c.MoveFirstSpecialPort,
              108,
              1};
    case 6:
      return {46,
              c.RandomizePhoton,
              double(g.PhotonDuration()),
              double(c.PhotonMin),
              double(c.PhotonMax),
              74,
              c.MoveOtherSpecialPorts,
              115,
              2};
    case 7:
      return {41,
              c.RandomizeNavHaz,
              double(g.NavHazDecay()),
              double(c.NavHazMin),
              double(c.NavHazMax),
              67,
              c.AlienAdvance,
              108,
              3};
    case 8:
      return {46,
              c.RandomizePlanetDensity,
              double(g.PlanetDensity()),
              double(c.PlanetDensityMin),
              double(c.PlanetDensityMax),
              0,
              false,
              94,
              4};
    case 9:
      return {41,
              c.ShowReportedSetting,
              double(g.ReportedSetting()),
              double(c.ReportedSettingMin),
              double(c.ReportedSettingMax),
              0,
              false,
              87,
              5};
    case 10:
      // The space lanes change makes PemaWarps attempts out of PemaWarps.
      return {46,
              c.SpaceLanesChange,
              double(c.PemaWarps),
              1.0,
              double(c.PemaWarps),
              0,
              false,
              94,
              6};
    case 11:
      return {41,
              c.RandomizeFerrengi,
              double(g.FerrengiSkittish()),
              double(c.FerrengiMin),
              double(c.FerrengiMax),
              0,
              false,
              87,
              7};
    default:
      return {46,
              c.RandomizeAliens,
              double(g.AlienSkittish()),
              double(c.AlienMin),
              double(c.AlienMax),
              0,
              false,
              94,
              8};
  }
}

}  // namespace

std::int16_t BarLength(double value, double low, double high) {
  const double a = value / 100;
  const double l = low / 100;
  const double h = high / 100;
  const double d = h - l;
  if (d == 0) return kBarWidth;
  const double quotient = ((a - l) * 9) / d;
  // Only a division by zero makes it infinite; it counts as a full bar too.
  if (!std::isfinite(quotient)) return kBarWidth;
  // The remainder of the truncated whole part by 65536 is exact in double
  // and fits an int, whatever the quotient's size.
  const double low_bits = std::fmod(std::trunc(quotient), 65536.0);
  const int wrapped = static_cast<int>(low_bits);  // -65535 .. 65535
  const unsigned bits = static_cast<unsigned>(wrapped + 65536) & 0xFFFFu;
  return static_cast<std::int16_t>(bits >= 0x8000u ? int(bits) - 0x10000
                                                   : int(bits));
}

void FillBar(std::string& line, int first_column, bool on, double value,
             double low, double high) {
  if (!on) {
    for (int i = 0; i < kBarWidth; ++i)
      PutAt(line, first_column + i, kOffMarker[i]);
    return;
  }
  int n = BarLength(value, low, high);
  // A value below its lower limit (or limits given the wrong way round)
  // gives a negative length: ten dots, never a dot left of the bar.
  if (n < 0) n = 0;
  for (int i = n; i < kBarWidth; ++i) PutAt(line, first_column + i, '.');
}

void PlaceNewsLine(std::string& line, int column, int slot) {
  const std::string& text = NewsLines.Get(slot);
  for (std::size_t i = 0; i < text.size(); ++i) {
    PutAt(line, column + static_cast<int>(i), text[i]);
  }
}

std::string FillReportLine(int line_number, std::string line) {
  if (line.size() > kMaxReportLine) line.resize(kMaxReportLine);
  if (line_number < 3 || line_number > 12) return line;
  const ReportLineFills fills = FillsOf(line_number);
  if (fills.news_column != 0)
    PlaceNewsLine(line, fills.news_column, fills.news_slot);
  if (fills.yes_column != 0 && fills.yes_on) {
    PutAt(line, fills.yes_column, 'Y');
    PutAt(line, fills.yes_column + 1, 'E');
    PutAt(line, fills.yes_column + 2, 'S');
  }
  FillBar(line, fills.bar_column, fills.bar_on, fills.value, fills.low,
          fills.high);
  return line;
}

void WriteReport() {
  if (!FileExists(kTemplateFileName)) {
    LogError(
        "NO VEXORED.IBM  Found - Please ensure it is in this directory...");
    // Stop with the error that the template's open meets.
    File probe;
    IoStatus status = probe.Open(kTemplateFileName, OpenMode::kReadWrite);
    if (status.ok()) {
      status = ErrorStatus(dos_error::kFileNotFound, "open", probe.name());
    }
    StopOnFailure(status);
  }
  DosTextReader report_template;
  StopOnFailure(report_template.Open(kTemplateFileName));
  int line_number = 0;
  while (!report_template.AtEnd()) {
    ++line_number;
    const std::string line =
        FillReportLine(line_number, report_template.ReadLine());
    StopOnFailure(UserLog.WriteLine(line));
  }
}
