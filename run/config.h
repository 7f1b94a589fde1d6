// The sysop's configuration, KELVEXOR.CFG: the log directory, the switches
// of the events and randomizers and their limits, one value per line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos_text.h"

constexpr const char* kConfigFileName = "KELVEXOR.CFG";
// The players' bulletin, filled in and appended to the user log.
constexpr const char* kTemplateFileName = "KELVEXOR.IBM";

struct UtilityConfigRecord {
  std::string LogDirectory;  // put directly in front of the log file names
  bool WanderingWormHole = false;
  bool MoveFirstSpecialPort = false;
  bool MoveOtherSpecialPorts = false;
  bool RandomizeColonists = false;
  std::int16_t ColonistMin = 0;
  std::int16_t ColonistMax = 0;
  bool RandomizeTurns = false;
  std::int16_t TurnsMin = 0;
  std::int16_t TurnsMax = 0;
  bool RandomizePortRegen = false;
  std::int16_t PortRegenMin = 0;
  std::int16_t PortRegenMax = 0;
  bool RandomizePhoton = false;
  std::int16_t PhotonMin = 0;
  std::int16_t PhotonMax = 0;
  bool RandomizeNavHaz = false;
  std::int16_t NavHazMin = 0;
  std::int16_t NavHazMax = 0;
  bool RandomizePlanetDensity = false;
  std::int16_t PlanetDensityMin = 0;
  std::int16_t PlanetDensityMax = 0;
  bool ShowReportedSetting = false;
  std::uint8_t ReportedSettingMin = 0;
  std::uint8_t ReportedSettingMax = 0;
  bool SpaceLanesChange = false;
  std::int16_t PemaWarps = 0;
  bool RandomizeFerrengi = false;
  std::uint8_t FerrengiMin = 0;
  std::uint8_t FerrengiMax = 0;
  bool RandomizeAliens = false;
  std::uint8_t AlienMin = 0;
  std::uint8_t AlienMax = 0;
  bool AlienAdvance = false;
  std::int16_t AlienAdvanceCount = 0;
  bool KeepUniverseWhole = false;
};

// The run's configuration, filled by ReadUtilityConfig.
extern UtilityConfigRecord UtilityConfig;

// How one line of KELVEXOR.CFG is read.
enum class ConfigKind {
  kComment,   // any text, not used
  kText,      // the whole line, up to 255 characters
  kSwitch,    // the first character: '0' off, any other on
  kNumber16,  // the first token, its low 16 bits as a signed number
  kNumber8,   // the first token, its low 8 bits
  kWordSwitch,  // on only when the first word is exactly 1; a missing line,
                // or anything else, is off
};

inline bool IsSwitch(ConfigKind kind) {
  return kind == ConfigKind::kSwitch || kind == ConfigKind::kWordSwitch;
}

// One line of KELVEXOR.CFG, as the layout gives it when line 3 is not empty
// (when it is, every later line moves down by one): the field it fills,
// the short name of a switch (for the demo game's options), and the
// sample file's value and words for it.
struct ConfigLine {
  int line;
  ConfigKind kind;
  const char* field;   // the name of the field; "" for a comment line
  const char* tag;     // a switch's short name, e.g. "wormhole"; else ""
  const char* sample;  // the sample's value (a comment line's whole text)
  const char* words;   // the sample's words after its value
  // The field itself, by kind.
  std::string UtilityConfigRecord::*text;
  bool UtilityConfigRecord::*flag;
  std::int16_t UtilityConfigRecord::*number16;
  std::uint8_t UtilityConfigRecord::*number8;
};

// The 38 lines of KELVEXOR.CFG in file order; nothing after line 38 is
// read. Line 38 came later than the others: files that end at line 37, or
// carry notes after it, leave its switch off.
const std::vector<ConfigLine>& ConfigLayout();

// The value that `line` gave `config`, in words: the text, "on" or "off",
// or the number.
std::string ConfigValueText(const UtilityConfigRecord& config,
                            const ConfigLine& line);

// KELVEXOR.CFG as the sample file holds it: each line its sample value and
// words, each switch on or off as `on` says of it. With every switch on it
// is samples/KELVEXOR.CFG.
std::string ConfigFileText(const std::function<bool(const ConfigLine&)>& on);

// The first word of a line: what stands between the blanks and tabs that
// lead it and the next blank or tab. Line 38 is on when it is "1".
std::string ConfigFirstWord(const std::string& line);

// A number line's value in `config`, as its field holds it.
// REQUIRES: `line` is a number line.
int ConfigNumberValue(const UtilityConfigRecord& config, const ConfigLine& line);

// Reads one number token: an optional sign, then decimal digits or '$' and
// hexadecimal digits. A decimal number must fit a signed 32-bit integer, a
// hexadecimal one 32 bits (taken as two's complement). False, with 0 in
// `*value`, for anything else, including a token without digits.
bool ParseConfigNumber(const std::string& token, std::int32_t* value);

// How one line of the layout was read, for a sysop who checks the file.
struct ConfigRead {
  const ConfigLine* line = nullptr;
  int file_line = 0;     // the line of the file the value came from; 0 when
                         // none (past the end, or after a malformed number)
  std::string text;      // what was read: the line, or a number's token
  std::int32_t number = 0;  // a number line: its value before it is cut to
                            // the field's 16 or 8 bits
  bool malformed = false;   // a number line whose token is no number
};

// The reading of the whole file: one entry per line of the layout, in its
// order, and whether line 3 was empty so that every later value moved down.
struct ConfigReading {
  std::vector<ConfigRead> reads;
  bool log_directory_line_empty = false;
  // The file was saved as UTF-16: no line reads as it looks.
  bool utf16 = false;
};

// Reads the configuration from `reader` line by line as ConfigLayout says,
// and, when `reading` is given, how each line was read. Reading errors are
// never reported: a malformed number gives 0 and every later value reads as
// empty text, 0 or off.
UtilityConfigRecord ParseUtilityConfig(DosTextReader& reader,
                                       ConfigReading* reading = nullptr);

