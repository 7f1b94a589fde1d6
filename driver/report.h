// The players' report: the template KELVEXOR.IBM copied line by line into
// the user log, with bars, YES marks and news texts filled in at fixed
// columns of its lines 3 to 12.
#pragma once

#include <cstdint>
#include <string>

#include "run/config.h"
#include "run/news.h"

struct Night;

// The bar length n for value `value` between limits `low` and `high`: the
// whole part, truncated toward zero, of ((value/100 - low/100) * 9) /
// (high/100 - low/100), cut to its low 16 bits as a signed number. Equal
// limits give 10, a full bar.
std::int16_t BarLength(double value, double low, double high);

// Fills the ten bar columns `first_column` to `first_column` + 9 (1-based)
// of `line`: the off marker " -=OFF=-  " when `on` is false; otherwise the
// template's first n characters and dots after them, n from BarLength, a
// negative n counting as 0 and n of 10 or more keeping all ten. Columns past
// the end of the line are not written.
void FillBar(std::string& line, int first_column, bool on, double value,
             double low, double high);

// Copies the news text of `slot` (1 to 8) into `line` from `column` (1-based)
// on, one character per column; columns past the end of the line are not
// written.
void PlaceNewsLine(std::string& line, int column, int slot);

// Fills one template line from UtilityConfig, GameSettings and NewsLines:
// `line_number` counts from 1; a line longer than 255 characters is cut to
// 255, and the filled line keeps that length.
std::string FillReportLine(int line_number, std::string line);

// Appends the filled template to UserLog. A template that vanished during
// the run is logged with LogError and stops the run.
void WriteReport(Night& night);
