// The history of the nights.
#include "run/history.h"

#include "platform/console.h"
#include "platform/dos_text.h"
#include "platform/random.h"
#include "run/night_files.h"

// Builds a dated history entry from a header and details, and appends it to the log line by line.
void AppendHistory(const std::string& log_directory, const std::string& header,
                   const std::vector<std::string>& details) {
  for (const std::string& line :
       HistoryLines(LocalTimeText(), header, details)) {
    // The directory is joined as it stands, so any separator must already end it. Each status is
    // dropped, so a failed line does not keep the next from being tried.
    IgnoreError(AppendLine(log_directory + kHistoryLogName, line));
  }
}

void NightHistory::Add(const std::string& what, const std::string& how) {
  entries_.push_back(what + ": " + how);
}

std::vector<std::string> HistoryLines(const std::string& when,
                                      const std::string& header,
                                      const std::vector<std::string>& details) {
  std::vector<std::string> lines = WrapText(
      when + "  VEXORED " VEXORED_VERSION "  " + header, kMessageWidth, 4);
  for (const std::string& detail : details) {
    // Each detail is wrapped on its own, so it always begins a new line.
    for (const std::string& line : WrapText("  " + detail, kMessageWidth, 6)) {
      lines.push_back(line);
    }
  }
  return lines;
}
