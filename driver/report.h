// The players' report: the template KELVEXOR.IBM copied line by line into
// the user log, with bars, YES marks and news texts filled in at fixed
// columns of its lines 3 to 12.
#pragma once

#include <array>
#include <string>

constexpr const char* kTemplateFileName = "KELVEXOR.IBM";

// Eight news texts of up to 40 characters, numbered 1 to 8.
struct NewsLinesRecord {
  std::array<std::string, 8> slots;
  // REQUIRES: 1 <= slot <= 8.
  const std::string& Get(int slot) const { return slots[slot - 1]; }
  // Stores `text`, cut to its first 40 characters, in `slot` (1 to 8).
  void Set(int slot, const std::string& text);
  // Every slot a single blank.
  void Reset();
};

extern NewsLinesRecord NewsLines;

// Fills one template line: `line_number` counts from 1; `line` holds at most
// 255 characters and keeps its length.
std::string FillReportLine(int line_number, std::string line);

// Appends the filled template to UserLog. A template that vanished during
// the run is logged with LogError and stops the run.
void WriteReport();
