// A consistent demo game directory of any size: the game's settings
// HVSTW.CFG, the sector file HVSTWSEC.D8A, the port file HVSTWPOR.DAT (an
// older-format record-manager file of fixed-length port records), the
// utility's KELVEXOR.CFG and KELVEXOR.IBM, and an empty log directory LOGS/.
// Everything follows from the sector count, the port count and a seed, so
// the demo run, the end-to-end tests and the benchmark build the same game
// from the same numbers. The pieces are exposed for fixtures that need one
// file only.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "run/config.h"

// Which switches of the generated KELVEXOR.CFG are on, by the field names
// of its layout (ConfigLayout): every one unless it is named off.
struct DemoEvents {
  std::set<std::string> off;
  bool On(const std::string& field) const { return off.count(field) == 0; }
  DemoEvents& Set(const std::string& field, bool on);

  static DemoEvents AllOff();
};

// The names of the switches on the command line (the layout's tags), in the
// order of their lines in KELVEXOR.CFG: "wormhole", "firstport", ...
std::vector<std::string> DemoEventNames();

// Parses "all", "none" or a comma-separated list of switch names (each
// named switch on, the others off). False with `*err` set for an unknown
// name.
bool ParseDemoEvents(const std::string& text, DemoEvents* events,
                     std::string* err);

struct DemoGameOptions {
  std::filesystem::path directory;  // created when missing
  int sectors = 1000;               // 11 to 32,767
  int ports = 0;                    // 0: DefaultDemoPorts(sectors)
  std::uint32_t seed = 1;
  DemoEvents events;
  // When set, this dump tool binary is copied into the directory as
  // KELVEXRO.EXE if its own name ends in .exe, else as kelvexro.
  std::filesystem::path kelvexro;
  // The plain template (PlainTemplateText) as the game's KELVEXOR.IBM, as
  // on a board without ANSI.
  bool plain_template = false;
};

constexpr int kMinDemoSectors = 11;
constexpr int kMaxDemoSectors = 32767;
constexpr int kMinDemoPorts = 3;     // the three special ports
constexpr int kMaxDemoPorts = 2999;  // what the dump tool can list

// 2,999 ports, but at most half the sectors so that empty sectors remain
// for the special ports to move to.
int DefaultDemoPorts(int sectors);

// The universe before it is written: where the ports lie and how the
// sectors are linked. Sector s and port k count from 1; entry 0 of each
// table is unused.
struct DemoUniverse {
  int sector_count = 0;
  int port_count = 0;
  std::uint32_t seed = 0;
  std::vector<std::uint16_t> port_sector;          // [k]: the sector of port k
  std::vector<std::uint16_t> sector_port;          // [s]: the port in s, or 0
  std::vector<std::array<std::int16_t, 6>> warps;  // [s]: packed, 0 = empty
  // Ports 1, 2 and 3 are the special ports.
  std::array<std::int16_t, 3> special_port_sectors{};
};

// Draws the universe. REQUIRES: kMinDemoSectors <= sectors <=
// kMaxDemoSectors and kMinDemoPorts <= ports <= min(kMaxDemoPorts, sectors).
// Every sector gets one to six warps to other sectors, nearly all of them
// two-way, and the whole universe is connected.
DemoUniverse PlanDemoUniverse(int sectors, int ports, std::uint32_t seed);

// Offsets of the game files' fields, as the demo writes them.
namespace demo_layout {
constexpr std::size_t kSettingsSize = 153;
constexpr std::size_t kSectorSize = 91;
constexpr std::size_t kPortSize = 140;
constexpr std::size_t kPortPageSize = 1024;
constexpr std::size_t kPortPageHeader = 6;
constexpr std::size_t kPortsPerPage =
    (kPortPageSize - kPortPageHeader) / kPortSize;  // 7
}  // namespace demo_layout

// HVSTW.CFG: 153 bytes. SectorCount, PortLimit (ports + 1), the three
// special port sectors and settings inside the sample limits; every other
// byte is filler drawn from the seed.
std::vector<std::uint8_t> BuildSettingsBytes(const DemoUniverse& universe);

// HVSTWSEC.D8A: N records of 91 bytes, SectorNumber = position, the warps,
// the port numbers, some fighters, mines, debris and beacons, and filler in
// the bytes the utility does not interpret.
std::vector<std::uint8_t> BuildSectorFile(const DemoUniverse& universe);

// HVSTWPOR.DAT: an older-format record-manager file (control record on page
// 0, data pages of 1,024 bytes from page 1, seven 140-byte slots each) with
// ports 1 to P in order; each record holds PortNumber, Sector, the port's
// name and filler.
std::vector<std::uint8_t> BuildPortFile(const DemoUniverse& universe);

// The byte offset in BuildPortFile's file of port k's record (k from 1).
std::size_t DemoPortRecordOffset(int port);

// KELVEXOR.CFG, 38 lines of DOS text, with the given switches on. With
// every switch on it is samples/KELVEXOR.CFG.
std::string ConfigText(const DemoEvents& events);

// KELVEXOR.IBM, the players' bulletin in colour for an 80-column screen;
// samples/KELVEXOR.IBM.
std::string TemplateText();

// The bulletin without colour codes for boards without ANSI, with the same
// fill columns; samples/KELVEXOR.ASC. Its lines end before the news
// columns, which lie beyond the screen's 80 columns.
std::string PlainTemplateText();

// Writes the whole game directory. False with `*err` set when an option is
// out of range or a file cannot be written.
bool MakeDemoGame(const DemoGameOptions& options, std::string* err);
