// The demo game maker: draws a universe from a seed and writes it as the
// game's files, with the utility's configuration and report template.
#include "demo_game.h"

#include "gamedata/setting_rows.h"
#include "platform/bytes.h"
#include "platform/dos_text.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

// splitmix64: small, fast and the same on every platform, so a seed gives
// the same game everywhere.
class DemoRandom {
 public:
  explicit DemoRandom(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // REQUIRES: n > 0.
  int Below(int n) {
    return static_cast<int>(Next() % static_cast<std::uint64_t>(n));
  }
  bool Percent(int p) { return Below(100) < p; }
  std::uint8_t Byte() { return static_cast<std::uint8_t>(Next()); }

 private:
  std::uint64_t state_;
};

// Each file draws from its own stream, so changing one file's recipe does
// not change the others.
enum Stream : std::uint64_t {
  kPlanStream = 1,
  kSectorStream = 2,
  kPortStream = 3,
  kSettingsStream = 4,
};

DemoRandom StreamFor(std::uint32_t seed, Stream stream) {
  return DemoRandom((std::uint64_t{seed} << 8) ^ stream);
}

// The record manager's longs stored high word first.
void PutSwapped32(std::uint8_t* p, std::uint32_t v) {
  PutU16(p, std::uint16_t(v >> 16));
  PutU16(p + 2, std::uint16_t(v));
}

// ---- the universe ----

bool HasWarp(const std::array<std::int16_t, 6>& slots, int to) {
  return std::find(slots.begin(), slots.end(), to) != slots.end();
}

class Linker {
 public:
  explicit Linker(DemoUniverse* u) : u_(u), degree_(u->warps.size(), 0) {}
  int degree(int s) const { return degree_[static_cast<std::size_t>(s)]; }
  bool Full(int s) const { return degree(s) >= 6; }
  bool Linked(int from, int to) const {
    return HasWarp(u_->warps[static_cast<std::size_t>(from)], to);
  }
  // Invariant: slots stay packed, the used ones first.
  void Add(int from, int to) {
    auto& slots = u_->warps[static_cast<std::size_t>(from)];
    slots[static_cast<std::size_t>(degree_[static_cast<std::size_t>(from)]++)] =
        static_cast<std::int16_t>(to);
  }

 private:
  DemoUniverse* u_;
  std::vector<int> degree_;
};

// How many warps a sector asks for itself. The two-way lanes that other
// sectors ask for come on top, so most sectors end with two to five warps
// and about a quarter with five or six (sectors with a fifth warp are the
// ones the special ports can move to).
int DrawTargetDegree(DemoRandom& random) {
  static const int kWeights[6] = {30, 30, 18, 10, 7, 5};  // 1..6 warps
  int pick = random.Below(100);
  for (int d = 0; d < 6; ++d) {
    if (pick < kWeights[d]) return d + 1;
    pick -= kWeights[d];
  }
  return 6;
}

// ---- text files ----

std::string Dos(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\r\n";
  return out;
}

// Writes `text` into `line` from the 1-based `column` on, padding with
// blanks.
void Place(std::string& line, int column, const std::string& text) {
  const std::size_t at = static_cast<std::size_t>(column - 1);
  if (line.size() < at + text.size()) line.resize(at + text.size(), ' ');
  line.replace(at, text.size(), text);
}

// A label followed by dots up to and including column `last`.
void Leader(std::string& line, int column, const std::string& label, int last) {
  Place(line, column, label + " ");
  const int dots_from = column + static_cast<int>(label.size()) + 1;
  if (dots_from <= last) {
    Place(line, dots_from,
          std::string(static_cast<std::size_t>(last - dots_from + 1), '.'));
  }
}

bool WriteBytes(const fs::path& path, const std::string& bytes,
                std::string* err) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    *err = "cannot write " + path.string();
    return false;
  }
  return true;
}

bool WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes,
                std::string* err) {
  return WriteBytes(path, std::string(bytes.begin(), bytes.end()), err);
}

std::string ToLower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

DemoEvents DemoEvents::AllOff() {
  DemoEvents events;
  for (const ConfigLine& line : ConfigLayout()) {
    if (IsSwitch(line.kind)) events.off.insert(line.field);
  }
  return events;
}

DemoEvents& DemoEvents::Set(const std::string& field, bool on) {
  if (on) {
    off.erase(field);
  } else {
    off.insert(field);
  }
  return *this;
}

std::vector<std::string> DemoEventNames() {
  std::vector<std::string> names;
  for (const ConfigLine& line : ConfigLayout()) {
    if (IsSwitch(line.kind)) names.push_back(line.tag);
  }
  return names;
}

bool ParseDemoEvents(const std::string& text, DemoEvents* events,
                     std::string* err) {
  const std::string list = ToLower(text);
  if (list == "all") {
    *events = DemoEvents();
    return true;
  }
  DemoEvents parsed = DemoEvents::AllOff();
  if (list == "none") {
    *events = parsed;
    return true;
  }
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    const std::string name = list.substr(start, end - start);
    const auto& layout = ConfigLayout();
    const auto found =
        std::find_if(layout.begin(), layout.end(), [&](const ConfigLine& line) {
          return IsSwitch(line.kind) && name == line.tag;
        });
    if (found == layout.end()) {
      *err = "unknown event \"" + name + "\"";
      return false;
    }
    parsed.Set(found->field, true);
    start = end + 1;
  }
  *events = parsed;
  return true;
}

int DefaultDemoPorts(int sectors) {
  return std::max(kMinDemoPorts, std::min(kMaxDemoPorts, sectors / 2));
}

DemoUniverse PlanDemoUniverse(int sectors, int ports, std::uint32_t seed) {
  DemoRandom random = StreamFor(seed, kPlanStream);
  DemoUniverse u;
  u.sector_count = sectors;
  u.port_count = ports;
  u.seed = seed;
  const std::size_t n = static_cast<std::size_t>(sectors);
  u.warps.assign(n + 1, {});
  u.sector_port.assign(n + 1, 0);
  u.port_sector.assign(static_cast<std::size_t>(ports) + 1, 0);

  // Ports go to distinct sectors: the first P of a shuffle of 1..N.
  std::vector<int> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<int>(i) + 1;
  for (std::size_t i = n - 1; i > 0; --i) {
    std::swap(
        order[i],
        order[static_cast<std::size_t>(random.Below(static_cast<int>(i) + 1))]);
  }
  for (int k = 1; k <= ports; ++k) {
    const int s = order[static_cast<std::size_t>(k - 1)];
    u.port_sector[static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(s);
    u.sector_port[static_cast<std::size_t>(s)] = static_cast<std::uint16_t>(k);
  }
  for (int i = 0; i < 3; ++i) {
    u.special_port_sectors[static_cast<std::size_t>(i)] =
        static_cast<std::int16_t>(
            u.port_sector[static_cast<std::size_t>(i) + 1]);
  }

  Linker link(&u);
  // A two-way tree first, so that every sector can be reached: sector s
  // joins an earlier sector with a free slot. The sector just before s has
  // only its own tree link, so one always exists.
  for (int s = 2; s <= sectors; ++s) {
    int t = s - 1;
    for (int tries = 0; tries < 16; ++tries) {
      const int pick = 1 + random.Below(s - 1);
      if (!link.Full(pick)) {
        t = pick;
        break;
      }
    }
    link.Add(s, t);
    link.Add(t, s);
  }
  // Then more lanes up to each sector's target; about one in twenty is
  // one-way.
  for (int s = 1; s <= sectors; ++s) {
    const int target = DrawTargetDegree(random);
    for (int tries = 0; link.degree(s) < target && tries < 40; ++tries) {
      const int to = 1 + random.Below(sectors);
      if (to == s || link.Linked(s, to)) continue;
      const bool two_way = random.Percent(95);
      if (two_way && !link.Linked(to, s)) {
        if (link.Full(to)) continue;
        link.Add(to, s);
      }
      link.Add(s, to);
    }
  }
  return u;
}

std::vector<std::uint8_t> BuildSettingsBytes(const DemoUniverse& u) {
  DemoRandom random = StreamFor(u.seed, kSettingsStream);
  std::vector<std::uint8_t> b(demo_layout::kSettingsSize);
  for (auto& byte : b) byte = random.Byte();
  // Values inside the limits of the sample configuration.
  PutU16(&b[2], static_cast<std::uint16_t>(u.sector_count));    // SectorCount
  PutU16(&b[9], static_cast<std::uint16_t>(u.port_count + 1));  // PortLimit
  PutU16(&b[14], 250);                                          // Turns
  PutU16(&b[31], 50);                                           // ColonistRegen
  b[41] = 6;                                                    // PlanetDensity
  for (int i = 0; i < 3; ++i) {
    PutU16(&b[78 + 2 * static_cast<std::size_t>(i)],
           static_cast<std::uint16_t>(
               u.special_port_sectors[static_cast<std::size_t>(i)]));
  }
  b[98] = 40;           // FerrengiSkittish
  b[99] = 30;           // AlienSkittish
  PutU16(&b[107], 5);   // PhotonDuration
  PutU16(&b[109], 50);  // ReportedSetting
  b[111] = 20;          // NavHazDecay
  PutU16(&b[116], 15);  // PortRegen
  PutU16(&b[151], static_cast<std::uint16_t>(
                      100 + random.Below(900)));  // AlienStrengthBase
  return b;
}

std::vector<std::uint8_t> BuildSectorFile(const DemoUniverse& u) {
  static const char* const kBeacons[] = {
      "Traders welcome",        "Keep out! Mined space",
      "Free ore for the brave", "Federation patrol zone",
      "Turn back, pilot",       "Best prices in the galaxy",
      "Pirates were here",      "Last fuel for 40 parsecs",
  };
  DemoRandom random = StreamFor(u.seed, kSectorStream);
  const std::size_t size = demo_layout::kSectorSize;
  std::vector<std::uint8_t> file(static_cast<std::size_t>(u.sector_count) *
                                 size);
  for (int s = 1; s <= u.sector_count; ++s) {
    std::uint8_t* r = &file[static_cast<std::size_t>(s - 1) * size];
    PutU16(&r[0], static_cast<std::uint16_t>(s));  // SectorNumber
    r[2] = random.Byte();
    r[3] = random.Byte();
    if (random.Percent(3)) {  // Beacon: a length byte, then the text
      const std::string text = kBeacons[random.Below(8)];
      r[4] = static_cast<std::uint8_t>(text.size());
      std::copy(text.begin(), text.end(), &r[5]);
    }
    const auto& warps = u.warps[static_cast<std::size_t>(s)];
    for (std::size_t i = 0; i < 6; ++i) {
      PutU16(&r[45 + 2 * i], static_cast<std::uint16_t>(warps[i]));
    }
    PutU16(&r[57], u.sector_port[static_cast<std::size_t>(s)]);  // PortNumber
    if (random.Percent(5))
      r[59] = static_cast<std::uint8_t>(1 + random.Below(99));
    if (random.Percent(6)) {  // Fighters and their owner
      PutU32(&r[60], static_cast<std::uint32_t>(1 + random.Below(2500)));
      PutU16(&r[64], static_cast<std::uint16_t>(1 + random.Below(200)));
    }
    if (random.Percent(4)) {  // Mines and their owner
      r[66] = static_cast<std::uint8_t>(1 + random.Below(100));
      PutU16(&r[74], static_cast<std::uint16_t>(1 + random.Below(200)));
    }
    if (random.Percent(1))
      r[67] = static_cast<std::uint8_t>(1 + random.Below(50));
    // The bytes the utility never interprets carry filler, so that a
    // rewrite that disturbs them shows.
    for (std::size_t i = 68; i < 74; ++i) r[i] = random.Byte();
    for (std::size_t i = 76; i < size; ++i) r[i] = random.Byte();
  }
  return file;
}

std::size_t DemoPortRecordOffset(int port) {
  namespace l = demo_layout;
  const std::size_t index = static_cast<std::size_t>(port - 1);
  const std::size_t page = 1 + index / l::kPortsPerPage;
  return page * l::kPortPageSize + l::kPortPageHeader +
         (index % l::kPortsPerPage) * l::kPortSize;
}

// The older record-manager format: page 0 holds the control record (its
// first four bytes zero, so the file is recognised as this format), data
// pages follow with bit 15 of their word at byte 4 set and their record
// slots from byte 6. Offsets of the control record written here:
//   OFFSET SIZE NAME
//      0     4  PgSeq        (zero)
//      4     2  Usage        (1; bit 15 clear, so page 0 is no data page)
//      8     2  PagSize
//     12     4  NxtReusePag  (null page pointer: all bits set)
//     16     4  NxtReuseRec  (null)
//     22     2  RecLen
//     24     2  PhyLen
//     26     4  Nrecs        (word-swapped)
//     30     4  v5LastAlloc  (word-swapped: the last page)
//     34     2  Consistent   (1)
//     38     4  Npages       (word-swapped; the control page included)
//     56     1  VRecsOkay    (0: fixed-length)
//    262     2  UsrFlgs      (0)
// A data page starts with its own page number (word-swapped) and the word
// 0x8000; the record manager's files look the same.
std::vector<std::uint8_t> BuildPortFile(const DemoUniverse& u) {
  using demo_layout::kPortPageSize;
  using demo_layout::kPortSize;
  using demo_layout::kPortsPerPage;
  DemoRandom random = StreamFor(u.seed, kPortStream);
  const std::size_t data_pages =
      (static_cast<std::size_t>(u.port_count) + kPortsPerPage - 1) /
      kPortsPerPage;
  const std::size_t pages = 1 + data_pages;
  std::vector<std::uint8_t> file(pages * kPortPageSize, 0);
  std::uint8_t* control = file.data();
  PutU16(&control[4], 1);
  PutU16(&control[8], static_cast<std::uint16_t>(kPortPageSize));
  std::fill(&control[12], &control[20], std::uint8_t{0xFF});
  PutU16(&control[22], static_cast<std::uint16_t>(kPortSize));
  PutU16(&control[24], static_cast<std::uint16_t>(kPortSize));
  PutSwapped32(&control[26], static_cast<std::uint32_t>(u.port_count));
  PutSwapped32(&control[30], static_cast<std::uint32_t>(pages - 1));
  PutU16(&control[34], 1);
  PutSwapped32(&control[38], static_cast<std::uint32_t>(pages));
  for (std::size_t page = 1; page < pages; ++page) {
    PutSwapped32(&file[page * kPortPageSize], static_cast<std::uint32_t>(page));
    PutU16(&file[page * kPortPageSize + 4], 0x8000);
  }
  for (int k = 1; k <= u.port_count; ++k) {
    std::uint8_t* r = &file[DemoPortRecordOffset(k)];
    PutU16(&r[0], static_cast<std::uint16_t>(k));               // PortNumber
    PutU16(&r[2], u.port_sector[static_cast<std::size_t>(k)]);  // Sector
    // The name keeps the slot from ever looking empty (bytes 4 on all
    // zero); the game's own fields after it are filler.
    const std::string name = "Port " + std::to_string(k);
    r[4] = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), &r[5]);
    for (std::size_t i = 5 + name.size(); i < kPortSize; ++i)
      r[i] = random.Byte();
  }
  return file;
}

std::string ConfigText(const DemoEvents& events) {
  return ConfigFileText(
      [&events](const ConfigLine& line) { return events.On(line.field); });
}

// ---- the report templates ----
//
// Both templates take their fill columns from the report's own rows
// (SettingRows): on lines 3 to 12, ten bar bytes from the bar column, three
// YES bytes from the mark column and 40 news bytes from the news column.
// Neither reaches screen column 80: a line that fills the last column
// wraps on DOS-style terminals, and its line end then adds a blank row.

namespace {

constexpr int kScreenWidth = 79;
constexpr std::size_t kBarBytes = 10;
constexpr std::size_t kNewsBytes = 40;
constexpr char kEsc = 27;
constexpr char kSquare = static_cast<char>(0xFE);      // CP437
constexpr char kHorizontal = static_cast<char>(0xC4);  // CP437
constexpr char kDarkShade = static_cast<char>(0xB2);   // CP437
constexpr char kMediumShade = static_cast<char>(0xB1);
constexpr char kLightShade = static_cast<char>(0xB0);

// What lines 3 to 12 say: the setting the bar shows and the event a YES
// mark stands for (nullptr: the line has none), in full for the plain
// template and short for the colour one.
struct BulletinRow {
  int line;
  const char* setting;
  const char* short_setting;  // at most 12 characters
  const char* event;
  const char* short_event;  // at most 8 characters
};
constexpr BulletinRow kBulletinRows[] = {
    {3, "Colonist regeneration", "Colonists", nullptr, nullptr},
    {4, "Turns per day", "Turns a day", "Worm hole", "Wormhole"},
    {5, "Port regeneration", "Port regen", "First port", "Port #1"},
    {6, "Photon duration", "Photon time", "Twin ports", "Port 2&3"},
    {7, "Navigation hazard decay", "Hazard decay", "Alien raid", "Invasion"},
    {8, "Planet density", "Planets", nullptr, nullptr},
    {9, "Galactic index", "Gal. index", nullptr, nullptr},
    {10, "Space lane changes", "Lane shifts", nullptr, nullptr},
    {11, "Ferrengi skittishness", "Shy Ferrengi", nullptr, nullptr},
    {12, "Alien skittishness", "Shy aliens", nullptr, nullptr},
};

// The resets ESC[0m and ESC[m that make up `length` bytes. REQUIRES:
// `length` is 0, 3, 4 or at least 6.
std::string Resets(std::size_t length) {
  std::string out;
  while (length % 4 != 0) {
    out += std::string{kEsc} + "[m";
    length -= 3;
  }
  for (; length > 0; length -= 4) out += std::string{kEsc} + "[0m";
  return out;
}

// Colour codes of exactly `length` bytes that set the colour `sgr` (SGR
// parameters, e.g. "1;36;44") from a reset: ESC[0;<sgr>m, or ESC[<sgr>m
// after a reset, with further resets in front. REQUIRES: `length` is at
// least the size of ESC[0;<sgr>m.
std::string ColourCodes(const std::string& sgr, std::size_t length) {
  const std::string full = std::string{kEsc} + "[0;" + sgr + "m";
  const std::size_t extra = length - full.size();
  if (extra == 1 || extra == 2 || extra == 5) {
    return Resets(extra + 2) + std::string{kEsc} + "[" + sgr + "m";
  }
  return Resets(extra) + full;
}

// One line of the colour template: its bytes, and the screen column it has
// reached (colour codes take none).
class AnsiLine {
 public:
  // Sets the colour `sgr` from a reset.
  AnsiLine& Colour(const std::string& sgr) {
    return Codes(ColourCodes(sgr, sgr.size() + 5));
  }
  // Sets the colour `sgr` with codes that end just before the 1-based byte
  // column `column`, then blanks in that colour up to screen column
  // `screen` - 1: the next character is at both columns.
  AnsiLine& Reach(int column, int screen, const std::string& sgr) {
    const int blanks = screen - 1 - screen_;
    const int codes = column - 1 - static_cast<int>(bytes_.size()) - blanks;
    Codes(ColourCodes(sgr, static_cast<std::size_t>(codes)));
    return BlankTo(screen - 1);
  }
  AnsiLine& Text(const std::string& text) {
    bytes_ += text;
    screen_ += static_cast<int>(text.size());
    return *this;
  }
  // Blanks up to and including screen column `screen`.
  AnsiLine& BlankTo(int screen) {
    if (screen > screen_) Text(std::string(std::size_t(screen - screen_), ' '));
    return *this;
  }
  // Text centred in the screen columns after the one reached.
  AnsiLine& Centre(const std::string& text) {
    BlankTo(screen_ +
            (kScreenWidth - screen_ - static_cast<int>(text.size())) / 2);
    return Text(text);
  }
  // Ends the line with a reset, so that no colour runs on into the line
  // end, a scrolled-in row or whatever the log holds after the bulletin.
  std::string End() { return bytes_ + kEsc + "[0m"; }

 private:
  AnsiLine& Codes(const std::string& codes) {
    bytes_ += codes;
    return *this;
  }
  std::string bytes_;
  int screen_ = 0;
};

}  // namespace

std::string TemplateText() {
  // Screen columns: the label from 2, the bar from 15, the mark from 26 with
  // its event after it, the news from 40 to 79.
  constexpr int kBarScreen = 15, kMarkScreen = 26, kNewsScreen = 40;
  const std::string kTitle = "1;37;44", kTitleStar = "1;33;44";
  const std::string kTitleShade = "34";
  const std::string kHeader = "1;33", kLabel = "36", kBar = "1;32";
  const std::string kMark = "1;37", kEvent = "37", kNews = "1;37";
  const std::string kRule = "34", kNote = "36";
  std::vector<std::string> lines;

  // The title band fades in and out through the shades.
  const std::string fade_in = {kLightShade, kMediumShade, kDarkShade};
  const std::string fade_out = {kDarkShade, kMediumShade, kLightShade};
  const std::string title = "THE NIGHTLY GALACTIC BULLETIN";
  const int title_at = (kScreenWidth - static_cast<int>(title.size())) / 2;
  lines.push_back(AnsiLine()
                      .Colour(kTitleShade)
                      .Text(fade_in)
                      .Colour(kTitleStar)
                      .BlankTo(title_at - 7)
                      .Text("-=*=-")
                      .Colour(kTitle)
                      .BlankTo(title_at)
                      .Text(title)
                      .Colour(kTitleStar)
                      .BlankTo(title_at + static_cast<int>(title.size()) + 2)
                      .Text("-=*=-")
                      .BlankTo(kScreenWidth - 3)
                      .Colour(kTitleShade)
                      .Text(fade_out)
                      .End());
  lines.push_back(
      AnsiLine().Colour(kHeader).Text(" TOMORROW'S SETTINGS").End());
  for (const BulletinRow& r : kBulletinRows) {
    const SettingRow& row = *SettingRowOfLine(r.line);
    AnsiLine line;
    line.Colour(kLabel)
        .Text(" ")
        .Text(r.short_setting)
        .BlankTo(kBarScreen - 1)
        .Reach(row.bar_column, kBarScreen, kBar)
        .Text(std::string(kBarBytes, kSquare));
    if (row.yes_column != 0) {
      line.Reach(row.yes_column, kMarkScreen, kMark)
          .Text("no ")
          .Colour(kEvent)
          .Text(" ")
          .Text(r.short_event);
    }
    if (row.news_column != 0) {
      line.Reach(row.news_column, kNewsScreen, kNews)
          .Text(std::string(kNewsBytes, ' '));
    } else if (r.line == 3) {
      // Each heading stands above its column's first line.
      line.Colour(kHeader).BlankTo(kMarkScreen - 1).Text("TONIGHT");
    } else {
      line.Colour(kHeader)
          .BlankTo(kNewsScreen - 1)
          .Text("NEWS FROM THE SECTORS");
    }
    lines.push_back(line.End());
  }
  lines.push_back(AnsiLine()
                      .Colour(kRule)
                      .Text(" ")
                      .Text(std::string(kScreenWidth - 2, kHorizontal))
                      .End());
  lines.push_back(AnsiLine()
                      .Colour(kBar)
                      .Text(" ")
                      .Text(std::string(5, kSquare) + ".....")
                      .Colour(kNote)
                      .Text(" where a setting stands between its limits")
                      .Colour(kBar)
                      .Text("    -=OFF=-")
                      .Colour(kNote)
                      .Text(" not changed")
                      .End());
  lines.push_back(AnsiLine()
                      .Colour(kNote)
                      .Centre("Safe travels, traders. The universe shifts "
                              "again tomorrow night.")
                      .End());
  return Dos(lines) + kDosEndOfFile;
}

std::string PlainTemplateText() {
  // Lines 3 to 12 end with their last bar or mark: the news columns lie
  // beyond the screen, so their news is not shown.
  const std::string title = " -=*=-  THE NIGHTLY GALACTIC BULLETIN  -=*=- ";
  const std::size_t title_at = (kScreenWidth - title.size()) / 2;
  std::string title_line(static_cast<std::size_t>(kScreenWidth), '=');
  title_line.replace(title_at, title.size(), title);
  std::vector<std::string> lines = {title_line, " TOMORROW'S SETTINGS"};
  for (const BulletinRow& r : kBulletinRows) {
    const SettingRow& row = *SettingRowOfLine(r.line);
    const int event_at = row.bar_column + static_cast<int>(kBarBytes) + 2;
    std::string line;
    Leader(line, 2, r.setting, row.bar_column - 3);
    Place(line, row.bar_column - 1, "[" + std::string(kBarBytes, '#') + "]");
    if (row.yes_column != 0) {
      Leader(line, event_at, r.event, row.yes_column - 2);
      // The blank keeps the line long enough for the S of a YES.
      Place(line, row.yes_column, "no ");
    }
    lines.push_back(line);
  }
  lines.push_back(std::string(static_cast<std::size_t>(kScreenWidth), '='));
  lines.push_back(
      " [#####.....] where a setting stands between its limits   "
      "-=OFF=- not changed");
  const std::string sign_off =
      "Safe travels, traders. The universe shifts again tomorrow night.";
  lines.push_back(std::string((kScreenWidth - sign_off.size()) / 2, ' ') +
                  sign_off);
  return Dos(lines) + kDosEndOfFile;
}

bool MakeDemoGame(const DemoGameOptions& options, std::string* err) {
  if (options.sectors < kMinDemoSectors || options.sectors > kMaxDemoSectors) {
    *err = "sector count must be " + std::to_string(kMinDemoSectors) + " to " +
           std::to_string(kMaxDemoSectors);
    return false;
  }
  const int ports =
      options.ports == 0 ? DefaultDemoPorts(options.sectors) : options.ports;
  const int max_ports = std::min(kMaxDemoPorts, options.sectors);
  if (ports < kMinDemoPorts || ports > max_ports) {
    *err = "port count must be " + std::to_string(kMinDemoPorts) + " to " +
           std::to_string(max_ports) + " for " +
           std::to_string(options.sectors) + " sectors";
    return false;
  }
  const fs::path& dir = options.directory;
  std::error_code ec;
  fs::create_directories(dir / "LOGS", ec);
  if (ec) {
    *err = "cannot create " + (dir / "LOGS").string() + ": " + ec.message();
    return false;
  }
  const DemoUniverse u = PlanDemoUniverse(options.sectors, ports, options.seed);
  if (!WriteBytes(dir / "HVSTW.CFG", BuildSettingsBytes(u), err) ||
      !WriteBytes(dir / "HVSTWSEC.D8A", BuildSectorFile(u), err) ||
      !WriteBytes(dir / "HVSTWPOR.DAT", BuildPortFile(u), err) ||
      !WriteBytes(dir / "KELVEXOR.CFG", ConfigText(options.events), err) ||
      !WriteBytes(dir / "KELVEXOR.IBM",
                  options.plain_template ? PlainTemplateText() : TemplateText(),
                  err)) {
    return false;
  }
  if (!options.kelvexro.empty()) {
    const std::string ext = ToLower(options.kelvexro.extension().string());
    const fs::path to = dir / (ext == ".exe" ? "KELVEXRO.EXE" : "kelvexro");
    fs::copy_file(options.kelvexro, to, fs::copy_options::overwrite_existing,
                  ec);
    if (!ec)
      fs::permissions(to, fs::status(options.kelvexro).permissions(), ec);
    if (ec) {
      *err = "cannot copy " + options.kelvexro.string() + " to " + to.string() +
             ": " + ec.message();
      return false;
    }
  }
  return true;
}
