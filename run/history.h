// The history of the nights, VEXORED.LOG in the log directory: for each
// night a dated block of what it did (the settings it changed, old and
// new, each port that moved, the worm hole, the lanes changed and
// restored, the garrisons placed, its warnings, its outcome and exit
// status), and a dated line for each undo, discard and recovery. The
// game's own logs keep exactly their lines. ASCII, CR LF, at most 79
// columns: readable with TYPE | MORE.
#pragma once

#include <string>
#include <vector>

// What the night's steps did, in the order they did it, one entry each.
class NightHistory {
 public:
  // One thing the night did, as "what: how" ("turns: 250 -> 312").
  void Add(const std::string& what, const std::string& how);
  const std::vector<std::string>& entries() const { return entries_; }
  void Reset() { entries_.clear(); }

 private:
  std::vector<std::string> entries_;
};

// The lines of a history entry dated `when`: `header` after the date and
// time and the program's version, then each of `details` indented, every
// line cut into lines of at most 79 columns.
std::vector<std::string> HistoryLines(const std::string& when,
                                      const std::string& header,
                                      const std::vector<std::string>& details);

// Appends a history entry of now to VEXORED.LOG in `log_directory`, made
// when missing. A failure is no reason to stop anything: it is ignored.
void AppendHistory(const std::string& log_directory, const std::string& header,
                   const std::vector<std::string>& details = {});
