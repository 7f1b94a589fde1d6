// Reading KELVEXOR.CFG.
//
// The file is read value by value in a fixed order. Text and switch lines
// are whole lines; a number skips every character from 0 to 32 (blanks,
// tabs, line ends and so whole empty lines) before its token and skips the
// rest of its line after it. The first malformed number puts the reader in
// a failed state in which every later value reads as empty text, 0 or off.
#include "driver/config.h"

#include <cstddef>
#include <filesystem>
#include <system_error>

#include "driver/logs.h"
#include "driver/report.h"
#include "driver/stop.h"
#include "platform/console.h"

UtilityConfigRecord UtilityConfig;

namespace {

constexpr std::size_t kMaxTextLine = 255;

bool IsSeparator(int c) { return c >= 0 && c <= 32; }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the values of the configuration one after the other.
class ConfigValueReader {
 public:
  explicit ConfigValueReader(DosTextReader& reader) : reader_(reader) {}

  std::string ReadText() {
    if (failed_) return "";
    std::string line = reader_.ReadLine();
    if (line.size() > kMaxTextLine) line.resize(kMaxTextLine);
    return line;
  }

  // Off for a first character '0' and for an empty line; on otherwise.
  bool ReadSwitch() {
    if (failed_) return false;
    const std::string line = reader_.ReadLine();
    return !line.empty() && line[0] != '0';
  }

  std::int32_t ReadNumber() {
    if (failed_) return 0;
    while (!reader_.AtEnd() && IsSeparator(reader_.Peek())) reader_.Get();
    if (reader_.AtEnd()) return 0;
    std::string token;
    while (!reader_.AtEnd() && !IsSeparator(reader_.Peek())) {
      token += static_cast<char>(reader_.Get());
    }
    reader_.SkipLine();
    std::int32_t value = 0;
    if (!ParseConfigNumber(token, &value)) {
      failed_ = true;
      return 0;
    }
    return value;
  }

  // Two's complement low 16 bits.
  std::int16_t ReadNumber16() {
    const std::uint16_t low = static_cast<std::uint16_t>(
        static_cast<std::uint32_t>(ReadNumber()) & 0xFFFFu);
    return static_cast<std::int16_t>(low >= 0x8000u ? int(low) - 0x10000
                                                    : int(low));
  }

  std::uint8_t ReadNumber8() {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(ReadNumber()) &
                                     0xFFu);
  }

 private:
  DosTextReader& reader_;
  bool failed_ = false;
};

}  // namespace

bool ParseConfigNumber(const std::string& token, std::int32_t* value) {
  *value = 0;
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
    negative = token[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < token.size() && token[i] == '$') {
    hex = true;
    ++i;
  }
  if (i == token.size()) return false;  // no digits
  // A decimal magnitude up to 2^31 (reachable only with the minus sign); a
  // hexadecimal one up to $FFFFFFFF, taken as two's complement.
  const std::uint64_t limit =
      hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  std::uint64_t magnitude = 0;
  for (; i < token.size(); ++i) {
    const int digit =
        hex ? HexDigitValue(token[i])
            : (token[i] >= '0' && token[i] <= '9' ? token[i] - '0' : -1);
    if (digit < 0) return false;
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    if (magnitude > limit) return false;
  }
  std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
  if (negative) bits = 0u - bits;
  *value = bits >= 0x80000000u
               ? static_cast<std::int32_t>(static_cast<std::int64_t>(bits) -
                                           0x100000000ll)
               : static_cast<std::int32_t>(bits);
  return true;
}

UtilityConfigRecord ParseUtilityConfig(DosTextReader& reader) {
  ConfigValueReader in(reader);
  UtilityConfigRecord config;
  in.ReadText();  // line 1
  in.ReadText();  // line 2
  config.LogDirectory = in.ReadText();
  // An empty line 3 is taken as a blank line above the directory: once.
  if (config.LogDirectory.empty()) config.LogDirectory = in.ReadText();
  config.WanderingWormHole = in.ReadSwitch();
  config.MoveFirstSpecialPort = in.ReadSwitch();
  config.MoveOtherSpecialPorts = in.ReadSwitch();
  config.RandomizeColonists = in.ReadSwitch();
  config.ColonistMin = in.ReadNumber16();
  config.ColonistMax = in.ReadNumber16();
  config.RandomizeTurns = in.ReadSwitch();
  config.TurnsMin = in.ReadNumber16();
  config.TurnsMax = in.ReadNumber16();
  config.RandomizePortRegen = in.ReadSwitch();
  config.PortRegenMin = in.ReadNumber16();
  config.PortRegenMax = in.ReadNumber16();
  config.RandomizePhoton = in.ReadSwitch();
  config.PhotonMin = in.ReadNumber16();
  config.PhotonMax = in.ReadNumber16();
  config.RandomizeNavHaz = in.ReadSwitch();
  config.NavHazMin = in.ReadNumber16();
  config.NavHazMax = in.ReadNumber16();
  config.RandomizePlanetDensity = in.ReadSwitch();
  config.PlanetDensityMin = in.ReadNumber16();
  config.PlanetDensityMax = in.ReadNumber16();
  config.ShowReportedSetting = in.ReadSwitch();
  config.ReportedSettingMin = in.ReadNumber8();
  config.ReportedSettingMax = in.ReadNumber8();
  config.SpaceLanesChange = in.ReadSwitch();
  config.PemaWarps = in.ReadNumber16();
  config.RandomizeFerrengi = in.ReadSwitch();
  config.FerrengiMin = in.ReadNumber8();
  config.FerrengiMax = in.ReadNumber8();
  config.RandomizeAliens = in.ReadSwitch();
  config.AlienMin = in.ReadNumber8();
  config.AlienMax = in.ReadNumber8();
  config.AlienAdvance = in.ReadSwitch();
  config.AlienAdvanceCount = in.ReadNumber16();
  // Anything after this value is not read.
  return config;
}

void ReadUtilityConfig() {
  NewsLines.Reset();
  DosTextReader reader;
  if (!reader.Open(kConfigFileName).ok()) {
    RunConsole().WriteLine("Cannot find Config file!");
    // The sysop needs to know where it was looked for.
    std::error_code ec;
    const std::string where =
        (std::filesystem::current_path(ec) / kConfigFileName).string();
    IgnoreError(AppendLine(kErrorLogName, "VEXORED ERROR :Cannot find Config "
                                          "file! (looked for " +
                                              where + ")"));
    StopRun(0);
  }
  UtilityConfig = ParseUtilityConfig(reader);
}
