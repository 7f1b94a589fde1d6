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

// The columns of the fills of report lines 3 to 12; 0 for none. Line 6's
// news stands at column 115, not 108 like that of lines 5 and 7.
struct LineColumns {
  int bar;
  int yes;
  int news;
};
constexpr LineColumns kLineColumns[10] = {
    {41, 0, 0},  {46, 74, 0}, {41, 67, 108}, {46, 74, 115}, {41, 67, 108},
    {46, 0, 94}, {41, 0, 87}, {46, 0, 94},   {41, 0, 87},   {46, 0, 94},
};

// A bar's switch, value and limits, each taken with its own width and sign.
struct BarSource {
  bool on;
  double value;
  double low;
  double high;
};

// REQUIRES: 3 <= line_number <= 12.
BarSource BarOf(int line_number) {
  const UtilityConfigRecord& c = UtilityConfig;
  const GameSettingsRecord& g = GameSettings;
  switch (line_number) {
    case 3:
      return {c.RandomizeColonists, double(g.ColonistRegen()),
              double(c.ColonistMin), double(c.ColonistMax)};
    case 4:
      return {c.RandomizeTurns, double(g.Turns()), double(c.TurnsMin),
              double(c.TurnsMax)};
    case 5:
      return {c.RandomizePortRegen, double(g.PortRegen()),
              double(c.PortRegenMin), double(c.PortRegenMax)};
    case 6:
      return {c.RandomizePhoton, double(g.PhotonDuration()),
              double(c.PhotonMin), double(c.PhotonMax)};
    case 7:
      return {c.RandomizeNavHaz, double(g.NavHazDecay()), double(c.NavHazMin),
              double(c.NavHazMax)};
    case 8:
      return {c.RandomizePlanetDensity, double(g.PlanetDensity()),
              double(c.PlanetDensityMin), double(c.PlanetDensityMax)};
    case 9:
      return {c.ShowReportedSetting, double(g.ReportedSetting()),
              double(c.ReportedSettingMin), double(c.ReportedSettingMax)};
    case 10:
      // The space lanes change makes PemaWarps attempts out of PemaWarps.
      return {c.SpaceLanesChange, double(c.PemaWarps), 1.0,
              double(c.PemaWarps)};
    case 11:
      return {c.RandomizeFerrengi, double(g.FerrengiSkittish()),
              double(c.FerrengiMin), double(c.FerrengiMax)};
    default:
      return {c.RandomizeAliens, double(g.AlienSkittish()), double(c.AlienMin),
              double(c.AlienMax)};
  }
}

// The switch of a line's YES mark; false for lines without one.
bool YesSwitchOf(int line_number) {
  switch (line_number) {
    case 4:
      return UtilityConfig.WanderingWormHole;
    case 5:
      return UtilityConfig.MoveFirstSpecialPort;
    case 6:
      return UtilityConfig.MoveOtherSpecialPorts;
    case 7:
      return UtilityConfig.AlienAdvance;
    default:
      return false;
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
  const LineColumns& columns =
      kLineColumns[static_cast<std::size_t>(line_number - 3)];
  // The fills touch disjoint columns; their order does not matter.
  if (columns.news != 0) PlaceNewsLine(line, columns.news, line_number - 4);
  if (columns.yes != 0 && YesSwitchOf(line_number)) {
    PutAt(line, columns.yes, 'Y');
    PutAt(line, columns.yes + 1, 'E');
    PutAt(line, columns.yes + 2, 'S');
  }
  const BarSource bar = BarOf(line_number);
  FillBar(line, columns.bar, bar.on, bar.value, bar.low, bar.high);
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
