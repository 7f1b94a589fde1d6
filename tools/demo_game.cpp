// The demo game maker: draws a universe from a seed and writes it as the
// game's files, with the utility's configuration and report template.
#include "demo_game.h"

#include "platform/bytes.h"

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

// The report's fill columns: bars at 41-50 on odd lines and 46-55 on even
// lines, YES marks at 67-69 (lines 5, 7) and 74-76 (lines 4, 6), news at
// the columns below with room for 40 characters. Lines 3 to 12 are padded
// to the widest news line, so every fill lands inside the line.
std::string TemplateText() {
  struct Row {
    const char* setting;
    const char* event;  // nullptr: no YES mark on this line
    int news_column;    // 0: no news on this line
  };
  static const Row kRows[10] = {
      {"Colonist regeneration", nullptr, 0},  // line 3
      {"Turns per day", "Worm hole", 0},
      {"Port regeneration", "First port", 108},
      {"Photon duration", "Twin ports", 115},
      {"Navigation hazard decay", "Alien raid", 108},
      {"Planet density", nullptr, 94},
      {"Galactic index", nullptr, 87},
      {"Space lane changes", nullptr, 94},
      {"Ferrengi skittishness", nullptr, 87},
      {"Alien skittishness", nullptr, 94},  // line 12
  };
  const int kWidth = 115 + 40 - 1;
  std::vector<std::string> lines;
  lines.push_back(
      "                 -=*=-  THE NIGHTLY GALACTIC BULLETIN  -=*=-");
  lines.push_back(
      "Tomorrow's settings between their limits, tonight's events (YES or "
      "no) and news");
  for (int i = 0; i < 10; ++i) {
    const Row& row = kRows[i];
    const int line_number = i + 3;
    const int bar = line_number % 2 == 1 ? 41 : 46;
    const int yes = line_number % 2 == 1 ? 67 : 74;
    std::string line;
    Leader(line, 1, row.setting, bar - 3);
    Place(line, bar - 1, "[##########]");
    if (row.event != nullptr) {
      Leader(line, bar + 12, row.event, yes - 2);
      Place(line, yes, "no ");
    }
    if (row.news_column != 0) Place(line, row.news_column - 2, "*");
    line.resize(static_cast<std::size_t>(kWidth), ' ');
    lines.push_back(line);
  }
  lines.push_back(
      "Safe travels, traders. The universe shifts again tomorrow night.");
  lines.push_back(std::string(64, '='));
  return Dos(lines);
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
      !WriteBytes(dir / "KELVEXOR.IBM", TemplateText(), err)) {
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
