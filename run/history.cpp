// The history of the nights.
#include "run/history.h"

#include "platform/dos_text.h"
#include "platform/random.h"
#include "run/night_files.h"

NightHistory History;

void AppendHistory(const std::string& log_directory, const std::string& header,
                   const std::vector<std::string>& details) {
  for (const std::string& line :
       HistoryLines(LocalTimeText(), header, details)) {
    IgnoreError(AppendLine(log_directory + kHistoryLogName, line));
  }
}

void NightHistory::Add(const std::string& what, const std::string& how) {
  entries_.push_back(what + ": " + how);
}

std::vector<std::string> WrapText(const std::string& text, std::size_t width,
                                  std::size_t indent) {
  std::vector<std::string> lines;
  std::string rest = text;
  std::string lead;
  while (lead.size() + rest.size() > width && width > lead.size() + 1) {
    const std::size_t room = width - lead.size();
    std::size_t cut = rest.rfind(' ', room);
    if (cut == std::string::npos || cut == 0) cut = room;
    lines.push_back(lead + rest.substr(0, cut));
    rest = rest.substr(cut);
    while (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    lead.assign(indent, ' ');
  }
  lines.push_back(lead + rest);
  return lines;
}

std::vector<std::string> HistoryLines(const std::string& when,
                                      const std::string& header,
                                      const std::vector<std::string>& details) {
  constexpr std::size_t kWidth = 79;
  std::vector<std::string> lines =
      WrapText(when + "  VEXORED " VEXORED_VERSION "  " + header, kWidth, 4);
  for (const std::string& detail : details) {
    for (const std::string& line : WrapText("  " + detail, kWidth, 6)) {
      lines.push_back(line);
    }
  }
  return lines;
}
