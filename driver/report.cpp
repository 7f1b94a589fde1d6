// The players' report.
//
// Each template line is copied into a buffer of at most 255 characters and
// filled at fixed 1-based columns. A fill never changes the line's length:
// a character meant for a column past the end of the line is dropped, so a
// template line must reach far enough (padded with blanks) to show it.
#include "driver/report.h"

#include <cmath>
#include <cstddef>

#include "driver/startup.h"
#include "driver/stop.h"
#include "gamedata/night_state.h"
#include "gamedata/setting_rows.h"
#include "gamedata/settings.h"
#include "platform/dos_text.h"
#include "platform/files.h"
#include "run/config.h"
#include "run/logs.h"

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
  const SettingRow* row = SettingRowOfLine(line_number);
  if (row == nullptr) return line;
  const UtilityConfigRecord& c = UtilityConfig;
  // The fills touch disjoint columns; their order does not matter.
  if (row->news_column != 0) {
    PlaceNewsLine(line, row->news_column, row->news_slot);
  }
  if (row->yes_column != 0 && c.*row->yes) {
    PutAt(line, row->yes_column, 'Y');
    PutAt(line, row->yes_column + 1, 'E');
    PutAt(line, row->yes_column + 2, 'S');
  }
  FillBar(line, row->bar_column, c.*row->on,
          double(row->value(c, GameSettings)), double(row->low(c)),
          double(row->high(c)));
  return line;
}

void WriteReport(Night& night) {
  if (!FileExists(night, kTemplateFileName)) {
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
    night.UserLog.WriteLine(line);
  }
}
