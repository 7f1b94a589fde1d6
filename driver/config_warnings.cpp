// The configuration's warnings.
#include "driver/config_warnings.h"

#include <string>
#include <vector>

#include "driver/startup.h"
#include "platform/console.h"

namespace {

// A value as the sysop wrote it, its control characters shown (a tab as ^I):
// the sysop log keeps the warning as one line, and a screen or TYPE would
// widen a tab.
std::string Quoted(const std::string& text) {
  return "\"" + ControlsShown(text) + "\"";
}

std::string Number(long long n) { return std::to_string(n); }

std::string ConfigLineName(const ConfigRead& read) {
  return std::string(kConfigFileName) + " line " + Number(read.file_line) +
         " (" + read.line->field + ")";
}

// Values that the file gives in a way the sysop likely did not mean. False
// when the lines moved or a number was malformed, so that later values are
// not what the sysop wrote for them.
bool ValueWarnings(std::vector<std::string>* warnings,
                   const UtilityConfigRecord& config,
                   const ConfigReading& reading) {
  if (reading.log_directory_line_empty) warnings->push_back(kEmptyLine3Text);
  int shift = reading.log_directory_line_empty ? 1 : 0;
  for (const ConfigRead& read : reading.reads) {
    const ConfigLine& line = *read.line;
    if (read.file_line == 0) continue;
    if (line.line > 3 && read.file_line - line.line > shift) {
      shift = read.file_line - line.line;
      warnings->push_back(
          ConfigLineName(read) + ": the value of line " + Number(line.line) +
          " came from line " + Number(read.file_line) +
          ", below empty lines; every later line moves down " + Number(shift));
    }
    // Once the lines have moved, what follows is read from the wrong lines:
    // that is the one thing to mend, and the rest would only repeat it.
    if (shift > 0) continue;
    const std::string& text = read.text;
    switch (line.kind) {
      case ConfigKind::kSwitch:
        if (text.empty()) {
          warnings->push_back(ConfigLineName(read) +
                              " is empty and reads as off");
        } else if (text[0] != '0' && text[0] != '1') {
          warnings->push_back(ConfigLineName(read) + ": " + Quoted(text) +
                              " reads as on (only a first character 0 is off)");
        }
        break;
      case ConfigKind::kWordSwitch: {
        const std::string word = ConfigFirstWord(text);
        if (!word.empty() && word != "0" && word != "1") {
          warnings->push_back(ConfigLineName(read) + ": " + Quoted(text) +
                              " reads as off (only a first word of 1 is on)");
        }
        break;
      }
      case ConfigKind::kNumber16:
      case ConfigKind::kNumber8: {
        if (read.malformed) {
          warnings->push_back(
              ConfigLineName(read) + ": " + Quoted(text) +
              " is not a number; it and every later value read as 0 "
              "or off");
          return false;
        }
        const bool eight = line.kind == ConfigKind::kNumber8;
        const long low = eight ? 0 : -32768;
        const long high = eight ? 255 : 32767;
        if (read.number < low || read.number > high) {
          warnings->push_back(ConfigLineName(read) + ": " +
                              Number(read.number) + " does not fit " +
                              Number(low) + " to " + Number(high) +
                              " and reads as " + ConfigValueText(config, line));
        }
        break;
      }
      case ConfigKind::kComment:
      case ConfigKind::kText:
        break;
    }
  }
  return shift == 0;
}

// A lower limit at or above its upper limit, where the switch before them
// is on: the setting then never varies as the sysop meant.
void LimitWarnings(std::vector<std::string>* warnings,
                   const UtilityConfigRecord& config) {
  const std::vector<ConfigLine>& layout = ConfigLayout();
  auto ends_with = [](const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
  };
  for (std::size_t i = 1; i + 1 < layout.size(); ++i) {
    const ConfigLine& low = layout[i];
    const ConfigLine& high = layout[i + 1];
    const ConfigLine& on = layout[i - 1];
    if (!IsSwitch(on.kind) || !(config.*on.flag)) continue;
    if (!ends_with(low.field, "Min") || !ends_with(high.field, "Max")) continue;
    const int min = ConfigNumberValue(config, low);
    const int max = ConfigNumberValue(config, high);
    if (min < max) continue;
    warnings->push_back(std::string(kConfigFileName) + " lines " +
                        Number(low.line) + " and " + Number(high.line) +
                        ": the lower limit " + Number(min) + " (" + low.field +
                        ") is at or above the upper " + "limit " + Number(max) +
                        " (" + high.field + ")");
  }
}

// The lines the file lacks at its end, before line 38 (which files from
// before it was added do not have): they read as 0 or off.
void MissingLineWarnings(std::vector<std::string>* warnings,
                         const ConfigReading& reading) {
  int last = 0;
  int missing_from = 0;
  int missing_to = 0;
  for (const ConfigRead& read : reading.reads) {
    if (read.malformed) return;  // said already, with what it blanks
    if (read.file_line > 0) last = read.file_line;
    if (read.file_line == 0 && read.line->line < 38 &&
        read.line->kind != ConfigKind::kComment) {
      if (missing_from == 0) missing_from = read.line->line;
      missing_to = read.line->line;
    }
  }
  if (missing_from == 0) return;
  warnings->push_back(std::string(kConfigFileName) + " ends after line " +
                      Number(last) + ": lines " + Number(missing_from) +
                      " to " + Number(missing_to) +
                      " are not in the file and read as 0 or off");
}

// Port moves need the candidate sectors that only the space lanes change
// gathers.
void PortMoveWarnings(std::vector<std::string>* warnings,
                      const UtilityConfigRecord& config) {
  if (!(config.MoveFirstSpecialPort || config.MoveOtherSpecialPorts) ||
      config.SpaceLanesChange) {
    return;
  }
  auto line_of = [](bool UtilityConfigRecord::*flag) {
    for (const ConfigLine& line : ConfigLayout()) {
      if (IsSwitch(line.kind) && line.flag == flag) return Number(line.line);
    }
    return std::string("?");
  };
  warnings->push_back(
      std::string(kConfigFileName) + " lines " +
      line_of(&UtilityConfigRecord::MoveFirstSpecialPort) + " and " +
      line_of(&UtilityConfigRecord::MoveOtherSpecialPorts) +
      " move special ports, but a port moves only with the space lanes "
      "change (line " +
      line_of(&UtilityConfigRecord::SpaceLanesChange) + ") on: none moves");
}

}  // namespace

std::vector<std::string> ConfigWarnings(const UtilityConfigRecord& config,
                                        const ConfigReading& reading) {
  std::vector<std::string> warnings;
  // Then every other finding is only what the zero bytes made of it.
  if (reading.utf16) {
    return {std::string(kConfigFileName) +
            " is saved as UTF-16 text, not DOS text: no line reads as it "
            "looks; save it as DOS (or plain ASCII) text"};
  }
  if (ValueWarnings(&warnings, config, reading)) {
    LimitWarnings(&warnings, config);
    MissingLineWarnings(&warnings, reading);
  }
  PortMoveWarnings(&warnings, config);
  return warnings;
}
