// Reading KELVEXOR.CFG.
//
// The file is read value by value in a fixed order. Text and switch lines
// are whole lines; a number skips every character from 0 to 32 (blanks,
// tabs, line ends and so whole empty lines) before its token and skips the
// rest of its line after it. The first malformed number puts the reader in
// a failed state in which every later value reads as empty text, 0 or off.
#include "run/config.h"

#include <cstddef>


// Turns the text of the configuration into a UtilityConfigRecord by walking one table, the vector
// from ConfigLayout. ParseUtilityConfig asks a ConfigValueReader for the next value of each
// entry's kind and stores it through the entry's member pointer. The position lives only in the
// reader, so the order of the table, not the line number in an entry, decides which line fills
// which field. ConfigFileText writes a sample file from the same table, and ConfigValueText and
// ConfigNumberValue read a field back through an entry. Parsing returns a new record and leaves
// this global as it is.
UtilityConfigRecord UtilityConfig;

namespace {

constexpr std::size_t kMaxTextLine = 255;

// A negative value is not a separator, so the loops in ReadNumber test for the end of the text
// themselves.
bool IsSeparator(int c) { return c >= 0 && c <= 32; }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the values of the configuration one after the other, noting where
// each came from.
class ConfigValueReader {
 public:
  // The reader is held by reference and must outlive this object; both move through the same
  // position.
  explicit ConfigValueReader(DosTextReader& reader) : reader_(reader) {}

  // How the last value was read.
  const ConfigRead& last() const { return last_; }

  // Only the returned value is cut to 255 characters; last().text keeps the whole line.
  std::string ReadText() {
    Start();
    if (failed_) return "";
    std::string line = ReadLine();
    if (line.size() > kMaxTextLine) line.resize(kMaxTextLine);
    return line;
  }

  // Off for a first character '0' and for an empty line; on otherwise.
  bool ReadSwitch() {
    Start();
    if (failed_) return false;
    const std::string line = ReadLine();
    // Only the very first character counts, so "0 Move" is off while "off" and a 0 after a blank
    // are both on.
    return !line.empty() && line[0] != '0';
  }

  // On only for a first word of exactly "1".
  bool ReadWordSwitch() {
    Start();
    if (failed_) return false;
    // The whole word is compared, so "10" and "1," are off, while blanks before the 1 do no harm.
    return ConfigFirstWord(ReadLine()) == "1";
  }

  std::int32_t ReadNumber() {
    Start();
    if (failed_) return 0;
    while (!reader_.AtEnd() && IsSeparator(reader_.Peek())) Take();
    // Running out of text is not a malformed number: the value is 0, file_line stays 0 and the
    // failed state is not entered.
    if (reader_.AtEnd()) return 0;
    // Set only after the skipping, which may have crossed empty lines, so that it names the line
    // that holds the token.
    last_.file_line = line_;
    std::string token;
    // The separator that ends the token stays unread. When it is the line end itself, SkipLine
    // still finds the rest of this line, an empty one, and does not swallow the next line.
    while (!reader_.AtEnd() && !IsSeparator(reader_.Peek())) {
      token += static_cast<char>(Take());
    }
    // The words after the number go before the token is judged, so "25 Colonist" leaves the reader
    // at the start of the next line. "25," is one token, comma included, and is malformed.
    SkipLine();
    last_.text = token;
    std::int32_t value = 0;
    if (!ParseConfigNumber(token, &value)) {
      // Nothing sets this back, so each later read returns before it touches the reader.
      failed_ = true;
      last_.malformed = true;
      return 0;
    }
    // The full value is noted before ReadNumber16 or ReadNumber8 cuts it, so a caller can compare
    // it with what the field holds.
    last_.number = value;
    return value;
  }

  // Two's complement low 16 bits.
  std::int16_t ReadNumber16() {
    // For example 70000 keeps 70000 - 65536 = 4464, and 40000 has its top bit set and becomes
    // 40000 - 65536 = -25536.
    const std::uint16_t low = static_cast<std::uint16_t>(
        static_cast<std::uint32_t>(ReadNumber()) & 0xFFFFu);
    // The subtraction brings the value into the signed range first, so the cast never has to
    // convert a number that does not fit.
    return static_cast<std::int16_t>(low >= 0x8000u ? int(low) - 0x10000
                                                    : int(low));
  }

  // Wraps in the same way without a sign: 300 gives 44 and -1 gives 255.
  std::uint8_t ReadNumber8() {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(ReadNumber()) &
                                     0xFFu);
  }

 private:
  // Each read begins here, so last() never carries a line, token or malformed mark over from the
  // value before.
  void Start() { last_ = ConfigRead{}; }

  // A whole line; past the end of the file an empty one from no line.
  std::string ReadLine() {
    // The end is tested before the read, because reading the last line may bring the reader to the
    // end although a line was there.
    if (!reader_.AtEnd()) last_.file_line = line_;
    const bool had_line = !reader_.AtEnd();
    last_.text = reader_.ReadLine();
    if (had_line) ++line_;
    return last_.text;
  }

  void SkipLine() {
    // At the end of the text there is no line to skip, and line_ must not count one.
    if (reader_.AtEnd()) return;
    (void)reader_.ReadLine();
    ++line_;
  }

  // One character, counting the line ends: CR LF, CR or LF.
  int Take() {
    const int c = reader_.Get();
    // In a CR LF pair the CR is passed over and the LF counts, so the pair adds one line; a CR on
    // its own counts at once.
    if (c == '\n' || (c == '\r' && reader_.Peek() != '\n')) ++line_;
    return c;
  }

  DosTextReader& reader_;
  bool failed_ = false;
  int line_ = 1;  // the line of the file the next character is on
  // Filled by the read in progress and overwritten by the next one; a caller that wants to keep it
  // must copy it.
  ConfigRead last_;
};

}  // namespace

std::string ConfigFirstWord(const std::string& line) {
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos) return "";
  // Without a blank after the word the end is npos, and npos - start is still at least the rest of
  // the line, so substr takes all of it.
  return line.substr(start, line.find_first_of(" \t", start) - start);
}

int ConfigNumberValue(const UtilityConfigRecord& config,
                      const ConfigLine& line) {
  // Any kind other than kNumber8 goes to number16, which is null in an entry that is not a number
  // line.
  return line.kind == ConfigKind::kNumber8 ? int(config.*line.number8)
                                           : int(config.*line.number16);
}

bool ParseConfigNumber(const std::string& token, std::int32_t* value) {
  *value = 0;
  std::size_t i = 0;
  bool negative = false;
  // The sign comes before the '$', so "-$10" is -16 and "$-10" is malformed.
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
    negative = token[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < token.size() && token[i] == '$') {
    hex = true;
    ++i;
  }
  // Catches the empty token as well as "+", "-" and "$" alone, which would otherwise pass as 0.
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
    // Tested after every digit, so the magnitude is at most 32 bits wide before the next
    // multiplication and a token of any length cannot overflow the 64 bits.
    if (magnitude > limit) return false;
  }
  std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
  // Negation in unsigned arithmetic also holds for the lowest value: for "-2147483648" the bits
  // stay 0x80000000, which the next step turns into 2147483648 - 4294967296.
  if (negative) bits = 0u - bits;
  *value = bits >= 0x80000000u
               ? static_cast<std::int32_t>(static_cast<std::int64_t>(bits) -
                                           0x100000000ll)
               : static_cast<std::int32_t>(bits);
  return true;
}

namespace {

using R = UtilityConfigRecord;

// These helpers fill ConfigLine by position: the last four places are the text, flag, number16 and
// number8 members, and only the one that fits the kind may be set. A comment line sets none and
// keeps its whole text as the sample.
ConfigLine Comment(int line, const char* text) {
  return {line, ConfigKind::kComment, "", "", text, "", nullptr, nullptr,
          nullptr, nullptr};
}
// Has no words, because the whole line is the value and anything after it would become part of the
// directory.
ConfigLine Text(int line, const char* field, std::string R::*member,
                const char* sample) {
  return {line,   ConfigKind::kText, field,   "",     sample,
          "",     member,            nullptr, nullptr, nullptr};
}
ConfigLine Switch(int line, const char* field, bool R::*member,
                  const char* tag, const char* words) {
  return {line,  ConfigKind::kSwitch, field,   tag,    "1",
          words, nullptr,             member,  nullptr, nullptr};
}
ConfigLine WordSwitch(int line, const char* field, bool R::*member,
                      const char* tag, const char* words) {
  return {line,  ConfigKind::kWordSwitch, field,   tag,    "1",
          words, nullptr,                 member,  nullptr, nullptr};
}
ConfigLine Number16(int line, const char* field, std::int16_t R::*member,
                    const char* sample, const char* words) {
  return {line,  ConfigKind::kNumber16, field,  "",     sample,
          words, nullptr,               nullptr, member, nullptr};
}
ConfigLine Number8(int line, const char* field, std::uint8_t R::*member,
                   const char* sample, const char* words) {
  return {line,  ConfigKind::kNumber8, field,   "",      sample,
          words, nullptr,              nullptr, nullptr, member};
}

}  // namespace

const std::vector<ConfigLine>& ConfigLayout() {
  // Built at the first call and never changed afterwards, so pointers to its entries, such as
  // those in ConfigRead, stay valid. An entry put in or moved here shifts what every later field
  // reads.
  static const std::vector<ConfigLine> kLayout = {
      Comment(1,
              "KELVEXOR.CFG - the nightly universe changes of the space "
              "trading game"),
      Comment(2,
              "Line 3 is the log directory; switches: 0 = off, anything else "
              "= on"),
      Text(3, "LogDirectory", &R::LogDirectory, "LOGS/"),
      Switch(4, "WanderingWormHole", &R::WanderingWormHole, "wormhole",
             "Wandering worm hole moves every night"),
      Switch(5, "MoveFirstSpecialPort", &R::MoveFirstSpecialPort, "firstport",
             "Move the first special port"),
      Switch(6, "MoveOtherSpecialPorts", &R::MoveOtherSpecialPorts,
             "otherports", "Move the second and third special ports"),
      Switch(7, "RandomizeColonists", &R::RandomizeColonists, "colonists",
             "Randomize colonist regeneration"),
      Number16(8, "ColonistMin", &R::ColonistMin, "25",
               "Colonist regeneration: lower limit"),
      Number16(9, "ColonistMax", &R::ColonistMax, "75",
               "Colonist regeneration: upper limit"),
      Switch(10, "RandomizeTurns", &R::RandomizeTurns, "turns",
             "Randomize turns per day"),
      Number16(11, "TurnsMin", &R::TurnsMin, "150",
               "Turns per day: lower limit"),
      Number16(12, "TurnsMax", &R::TurnsMax, "400",
               "Turns per day: upper limit"),
      Switch(13, "RandomizePortRegen", &R::RandomizePortRegen, "portregen",
             "Randomize port regeneration"),
      Number16(14, "PortRegenMin", &R::PortRegenMin, "5",
               "Port regeneration: lower limit (0 to 255)"),
      Number16(15, "PortRegenMax", &R::PortRegenMax, "30",
               "Port regeneration: upper limit (0 to 255)"),
      Switch(16, "RandomizePhoton", &R::RandomizePhoton, "photon",
             "Randomize photon duration"),
      Number16(17, "PhotonMin", &R::PhotonMin, "2",
               "Photon duration: lower limit (0 to 255)"),
      Number16(18, "PhotonMax", &R::PhotonMax, "12",
               "Photon duration: upper limit (0 to 255)"),
      Switch(19, "RandomizeNavHaz", &R::RandomizeNavHaz, "navhaz",
             "Randomize navigation hazard decay"),
      Number16(20, "NavHazMin", &R::NavHazMin, "5",
               "Navigation hazard decay: lower limit (0 to 255)"),
      Number16(21, "NavHazMax", &R::NavHazMax, "40",
               "Navigation hazard decay: upper limit (0 to 255)"),
      Switch(22, "RandomizePlanetDensity", &R::RandomizePlanetDensity,
             "planets", "Randomize planet density"),
      Number16(23, "PlanetDensityMin", &R::PlanetDensityMin, "3",
               "Planet density: lower limit (0 to 255)"),
      Number16(24, "PlanetDensityMax", &R::PlanetDensityMax, "12",
               "Planet density: upper limit (0 to 255)"),
      Switch(25, "ShowReportedSetting", &R::ShowReportedSetting, "reported",
             "Show the galactic index in the bulletin"),
      Number8(26, "ReportedSettingMin", &R::ReportedSettingMin, "0",
              "Galactic index: lower limit of its bar (0 to 255)"),
      Number8(27, "ReportedSettingMax", &R::ReportedSettingMax, "100",
              "Galactic index: upper limit of its bar (0 to 255)"),
      Switch(28, "SpaceLanesChange", &R::SpaceLanesChange, "lanes",
             "Space lanes change"),
      Number16(29, "PemaWarps", &R::PemaWarps, "25", "Lane changes per night"),
      Switch(30, "RandomizeFerrengi", &R::RandomizeFerrengi, "ferrengi",
             "Randomize Ferrengi skittishness"),
      Number8(31, "FerrengiMin", &R::FerrengiMin, "10",
              "Ferrengi skittishness: lower limit (0 to 255)"),
      Number8(32, "FerrengiMax", &R::FerrengiMax, "90",
              "Ferrengi skittishness: upper limit (0 to 255)"),
      Switch(33, "RandomizeAliens", &R::RandomizeAliens, "aliens",
             "Randomize alien skittishness"),
      Number8(34, "AlienMin", &R::AlienMin, "10",
              "Alien skittishness: lower limit (0 to 255)"),
      Number8(35, "AlienMax", &R::AlienMax, "90",
              "Alien skittishness: upper limit (0 to 255)"),
      Switch(36, "AlienAdvance", &R::AlienAdvance, "advance",
             "Alien race advances"),
      Number16(37, "AlienAdvanceCount", &R::AlienAdvanceCount, "10",
               "Alien garrisons placed per night"),
      WordSwitch(38, "KeepUniverseWhole", &R::KeepUniverseWhole, "reach",
                 "Mend what a night cuts off from sector 1 (only 1 is on)"),
  };
  return kLayout;
}

std::string ConfigValueText(const UtilityConfigRecord& config,
                            const ConfigLine& line) {
  switch (line.kind) {
    case ConfigKind::kComment:
      return "";
    case ConfigKind::kText:
      return config.*line.text;
    case ConfigKind::kSwitch:
    case ConfigKind::kWordSwitch:
      return config.*line.flag ? "on" : "off";
    case ConfigKind::kNumber16:
      return std::to_string(config.*line.number16);
    case ConfigKind::kNumber8:
      return std::to_string(int(config.*line.number8));
  }
  // Every named kind returns above; this is reached only by a value outside the enum.
  return "";
}

// Calls `on` once for each switch line, in file order, and for no other line; it must hold a
// function.
std::string ConfigFileText(const std::function<bool(const ConfigLine&)>& on) {
  std::string text;
  for (const ConfigLine& line : ConfigLayout()) {
    switch (line.kind) {
      case ConfigKind::kComment:
      case ConfigKind::kText:
        text += line.sample;
        break;
      case ConfigKind::kSwitch:
      case ConfigKind::kWordSwitch:
        // The digit comes first, where both ways of reading a switch look for it; the entry's own
        // sample value is not used.
        text += std::string(on(line) ? "1" : "0") + " " + line.words;
        break;
      case ConfigKind::kNumber16:
      case ConfigKind::kNumber8:
        text += std::string(line.sample) + " " + line.words;
        break;
    }
    text += "\r\n";
  }
  return text;
}

UtilityConfigRecord ParseUtilityConfig(DosTextReader& reader,
                                       ConfigReading* reading) {
  if (reading != nullptr) {
    // Only noted for the caller; the values are read in the same way whatever the kind of text.
    reading->utf16 = KindOfText(reader.text()).kind == TextKind::kUtf16;
  }
  ConfigValueReader in(reader);
  UtilityConfigRecord config;
  bool line_3_empty = false;
  for (const ConfigLine& line : ConfigLayout()) {
    switch (line.kind) {
      case ConfigKind::kComment:
        // The text is dropped, but the read is needed to move on to the next line.
        in.ReadText();
        break;
      case ConfigKind::kText:
        config.*line.text = in.ReadText();
        // An empty line 3 is taken as a blank line above the directory:
        // once.
        if ((config.*line.text).empty() && in.last().file_line != 0) {
          line_3_empty = true;
          config.*line.text = in.ReadText();
        }
        break;
      case ConfigKind::kSwitch:
        config.*line.flag = in.ReadSwitch();
        break;
      case ConfigKind::kWordSwitch:
        config.*line.flag = in.ReadWordSwitch();
        break;
      case ConfigKind::kNumber16:
        config.*line.number16 = in.ReadNumber16();
        break;
      case ConfigKind::kNumber8:
        config.*line.number8 = in.ReadNumber8();
        break;
    }
    if (reading != nullptr) {
      // Entries are added to what `reads` already holds, so it must come in empty to match the
      // layout one for one. After a second try at the directory, only that second read is noted.
      reading->reads.push_back(in.last());
      reading->reads.back().line = &line;
    }
  }
  if (reading != nullptr) reading->log_directory_line_empty = line_3_empty;
  return config;
}
