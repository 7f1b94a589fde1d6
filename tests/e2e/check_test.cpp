// vexored --check on a sound demo game and on copies damaged one way each:
// the line that names the damage, the exit status, and a game folder left
// as it was (but for the lock file).
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "game_run.h"
#include "platform/commit_files.h"

namespace e2e {
namespace {

// Several expected findings spell this number out, such as "199 sector records" (one record cut
// off), "outside 0 to 200" and "1 of 200 sectors", and the damage aims at sectors 17 and 150.
// Another count here needs those texts changed too.
constexpr int kSectors = 200;
// The status of a check that finds that no night can run.
constexpr int kCheckCannotRunStatus = 2;

// Reads the whole file, lets `edit` change the bytes in memory and writes the whole vector back.
// As `edit` gets the vector itself it may also resize it, which is how the cases for short files
// cut theirs.
void EditBytes(const GameDir& game, const std::string& name,
               const std::function<void(std::vector<std::uint8_t>&)>& edit) {
  std::vector<std::uint8_t> bytes = game.Bytes(name);
  edit(bytes);
  WriteFileBytes(game / name, bytes);
}

// Line `n` (from 1) of KELVEXOR.CFG replaced.
void EditConfigLine(const GameDir& game, int n, const std::string& text) {
  // The file is split into lines and joined again by DosLines, so the other lines keep their
  // numbers and the findings that name a line stay right.
  std::vector<std::string> lines = Lines(game.Text("KELVEXOR.CFG"));
  // Config lines count from 1, the vector from 0. `n` must lie between 1 and the number of lines,
  // as the index is not checked.
  lines[std::size_t(n - 1)] = text;
  WriteFileText(game / "KELVEXOR.CFG", DosLines(lines));
}

// Points at byte `offset` of the record of sector `s`. Sectors count from 1, so sector 17 starts
// at 16 * kSectorSize, and `s` must be at least 1. The cases below use offset 0 for the sector's
// number, 45 to 56 for six warps of two bytes each, and 57 for the port. The pointer goes stale
// once the vector is resized.
std::uint8_t* SectorField(std::vector<std::uint8_t>& sectors, int s,
                          std::size_t offset) {
  return &sectors[std::size_t(s - 1) * kSectorSize + offset];
}

// One row of the table below: how to damage a game and what the check must then answer. The row's
// name also becomes the last part of the test's name.
struct CheckCase {
  const char* name;
  // Null leaves the game sound, and the test then makes one more demand on the output.
  std::function<void(const GameDir&)> damage;
  // In the table 0 goes with warnings and REACH lines that let a night run, 1 with a problem in
  // the game's data, and 2 with damage that keeps a night from running.
  int status;
  std::string finding;  // a line of the check's output holds it
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failure would show the raw bytes of the struct.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class Check : public testing::TestWithParam<CheckCase> {};

// Plays one night, does the damage, takes a picture of the folder, runs the check and compares the
// folder with the picture. The order matters: the picture must come after the night and the
// damage, or their changes would be laid to the check.
TEST_P(Check, NamesWhatIsWrongAndChangesNothing) {
  const CheckCase& c = GetParam();
  DemoGameOptions options;
  options.sectors = kSectors;
  // The lanes change and the worm hole are off: their draws might leave a
  // sector that cannot be reached.
  options.events.Set("SpaceLanesChange", false);
  options.events.Set("WanderingWormHole", false);
  GameDir game(options);
  // A game after a night: logs, work files and the undo set are there too.
  ASSERT_EQ(game.RunVexored().status, 0);
  // An empty std::function converts to false. Calling it would throw std::bad_function_call.
  if (c.damage) c.damage(game);
  Tree before = TreeOf(game);
  // The lock file is left out of both pictures, as the check may touch it. Dropping it from one
  // alone could show up as a difference.
  before.erase("VEXORED.LCK");

  const ProgramRun run = game.RunVexored(" --check");
  EXPECT_EQ(run.status, c.status) << run.output;
  ExpectFitsTheScreen(run);
  bool found = false;
  for (const std::string& line : Lines(run.output)) {
    // The finding may be just a part of a line, but it must lie within one line: a text broken
    // over two lines of output would not be found.
    found = found || line.find(c.finding) != std::string::npos;
  }
  EXPECT_TRUE(found) << "no line holds \"" << c.finding << "\":\n"
                     << run.output;
  // The search above can show only that a text is there. A false warning about the template has to
  // be ruled out apart, and only for the sound game, since other cases damage the template on
  // purpose.
  if (c.damage == nullptr) {
    // The sample's CP437 shades and blocks are no UTF-8.
    EXPECT_EQ(run.output.find("WARNING: KELVEXOR.IBM"), std::string::npos)
        << run.output;
  }
  Tree after = TreeOf(game);
  after.erase("VEXORED.LCK");
  // An empty list means that the folder is the same before and after. Comparing the lists rather
  // than their sizes makes a failure print what differs.
  EXPECT_EQ(Differences(before, after), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Run, Check,
    testing::Values(
        CheckCase{"SoundGame", nullptr, 0, "CHECK: a night can run."},
        CheckCase{"NoConfiguration",
                  [](const GameDir& g) { fs::remove(g / "KELVEXOR.CFG"); }, 2,
                  "ERROR: KELVEXOR.CFG: not found"},
        CheckCase{"NoSuchLogFolder",
                  [](const GameDir& g) { EditConfigLine(g, 3, "LOGZ/"); }, 2,
                  "ERROR: cannot use the log directory \"LOGZ/\" of line 3"},
        CheckCase{"EmptiedLine3",
                  [](const GameDir& g) { EditConfigLine(g, 3, ""); }, 2,
                  "WARNING: line 3 of KELVEXOR.CFG is empty"},
        CheckCase{"LimitsTheWrongWayRound",
                  [](const GameDir& g) { EditConfigLine(g, 9, "20"); }, 0,
                  "WARNING: KELVEXOR.CFG lines 8 and 9: the lower limit 25"},
        CheckCase{"NumberWithText",
                  [](const GameDir& g) { EditConfigLine(g, 11, "150turns"); },
                  0, "WARNING: KELVEXOR.CFG line 11 (TurnsMin): \"150turns\""},
        CheckCase{"SwitchWrittenNo",
                  [](const GameDir& g) { EditConfigLine(g, 5, "No"); }, 0,
                  "WARNING: KELVEXOR.CFG line 5 (MoveFirstSpecialPort): "
                  "\"No\" reads as on"},
        CheckCase{"ShortSettings",
                  [](const GameDir& g) {
                    // Cuts the file to its first 100 bytes, fewer than the 153 that the finding
                    // asks for.
                    EditBytes(g, "HVSTW.CFG", [](auto& b) { b.resize(100); });
                  },
                  2, "ERROR: HVSTW.CFG: 100 bytes, fewer than the 153"},
        CheckCase{"SectorCountOutOfRange",
                  [](const GameDir& g) {
                    // The sector count is the 16-bit number at byte 2. Only the count changes
                    // here; the sector file still holds its 200 records.
                    EditBytes(g, "HVSTW.CFG",
                              [](auto& b) { PutI16(&b[2], 5); });
                  },
                  2, "ERROR: HVSTW.CFG: the sector count 5 is outside"},
        CheckCase{"ShortSectorFile",
                  [](const GameDir& g) {
                    EditBytes(g, "HVSTWSEC.D8A", [](auto& b) {
                      // Takes off exactly one record, so 199 whole ones stay and the count in
                      // HVSTW.CFG is one too high.
                      b.resize(b.size() - kSectorSize);
                    });
                  },
                  2, "ERROR: HVSTWSEC.D8A: 199 sector records, fewer than"},
        CheckCase{"WarpOutsideTheUniverse",
                  [](const GameDir& g) {
                    EditBytes(g, "HVSTWSEC.D8A", [](auto& b) {
                      // Offset 45 is the first of the six warp slots, hence "warp 1" in the
                      // finding. 4000 fits a signed 16-bit number but lies far beyond sector 200.
                      PutI16(SectorField(b, 17, 45), 4000);
                    });
                  },
                  1,
                  "PROBLEM: HVSTWSEC.D8A: sector 17, warp 1 leads to 4000, "
                  "outside 0 to 200"},
        CheckCase{"WrongSectorNumber",
                  [](const GameDir& g) {
                    EditBytes(g, "HVSTWSEC.D8A", [](auto& b) {
                      // The record stays in place 17 and only the number inside it changes, so
                      // place and number disagree.
                      PutU16(SectorField(b, 17, 0), 18);
                    });
                  },
                  1,
                  "PROBLEM: HVSTWSEC.D8A: record 17 carries the sector "
                  "number 18"},
        CheckCase{"UnreachableSector",
                  [](const GameDir& g) {
                    EditBytes(g, "HVSTWSEC.D8A", [](auto& b) {
                      // Clears the warps that lead into sector 150 from the other sectors. The
                      // test `s != 150` spares the sector's own warps, so it can still be left but
                      // no longer be entered: only one direction is cut.
                      for (int s = 1; s <= kSectors; ++s) {
                        for (std::size_t i = 0; i < 6 && s != 150; ++i) {
                          std::uint8_t* slot = SectorField(b, s, 45 + 2 * i);
                          if (GetI16(slot) == 150) PutI16(slot, 0);
                        }
                      }
                    });
                  },
                  0,
                  "REACH: HVSTWSEC.D8A: the universe is split: 1 of 200 "
                  "sectors cannot be reached from sector 1: 150"},
        CheckCase{"SectorWithNoWayToSectorOne",
                  [](const GameDir& g) {
                    EditBytes(g, "HVSTWSEC.D8A", [](auto& b) {
                      // The reverse of the case before: the six warps out of sector 150 go and
                      // those into it stay. It can be reached, but nothing leads from it back to
                      // sector 1.
                      for (std::size_t i = 0; i < 6; ++i) {
                        PutI16(SectorField(b, 150, 45 + 2 * i), 0);
                      }
                    });
                  },
                  0,
                  "REACH: HVSTWSEC.D8A: the universe is split: from 1 of 200 "
                  "sectors there is no way to sector 1: 150"},
        CheckCase{"SplitUniverseWithLine38Off",
                  [](const GameDir& g) {
                    EditBytes(g, "HVSTWSEC.D8A", [](auto& b) {
                      for (std::size_t i = 0; i < 6; ++i) {
                        PutI16(SectorField(b, 150, 45 + 2 * i), 0);
                      }
                    });
                    EditConfigLine(g, 38, "0");
                  },
                  0,
                  "Line 38 of KELVEXOR.CFG is off; a 1 there makes each "
                  "night keep what it would split, but it does not join what "
                  "is split already"},
        CheckCase{"ForeignPortFile",
                  [](const GameDir& g) {
                    // Another first byte is enough for the file no longer to pass as a
                    // record-manager file of the older format.
                    EditBytes(g, "HVSTWPOR.DAT", [](auto& b) { b[0] = 1; });
                    // Ports move only with the lanes change on.
                    EditConfigLine(g, 28, "1");
                  },
                  2,
                  "made no list of HVSTWPOR.DAT, and KELVEXOR.CFG moves "
                  "special ports"},
        CheckCase{"ForeignPortFileWhereNoPortCanMove",
                  [](const GameDir& g) {
                    EditBytes(g, "HVSTWPOR.DAT", [](auto& b) { b[0] = 1; });
                  },
                  0,
                  "WARNING: HVSTWPOR.DAT is not a record-manager file of the "
                  "older format"},
        CheckCase{"SpecialPortMissingFromItsSector",
                  [](const GameDir& g) {
                    // The sector of special port 1 is read from the settings at byte 78, so the
                    // case holds wherever the game has that port. The damage then puts 0 in the
                    // port field of that sector, and settings and sector file disagree.
                    const int sector = I16(g.Bytes("HVSTW.CFG"), 78);
                    EditBytes(g, "HVSTWSEC.D8A", [sector](auto& b) {
                      PutU16(SectorField(b, sector, 57), 0);
                    });
                  },
                  1, "names port 0, but special port 1 there is port"},
        CheckCase{"NoDumpTool",
                  [](const GameDir& g) { fs::remove(g / kDumpToolName); }, 2,
                  std::string("ERROR: ") + kDumpToolName + ": not found"},
        CheckCase{"DumpToolThatCannotStart",
                  [](const GameDir& g) {
                    // Under Wine the content is spoiled, so that the file is no program. Elsewhere
                    // the content stays and the execute permission goes, for owner, group and
                    // others alike: root may start a file as long as one of the three bits is set.
                    if (kUnderWine) {
                      WriteFileText(g / kDumpToolName, "not a program");
                    } else {
                      fs::permissions(g / kDumpToolName,
                                      fs::perms::owner_exec |
                                          fs::perms::group_exec |
                                          fs::perms::others_exec,
                                      fs::perm_options::remove);
                    }
                  },
                  2,
                  std::string("ERROR: ") + kDumpToolName +
                      ": there, but not a program this system can start"},
        CheckCase{"NoTemplate",
                  [](const GameDir& g) { fs::remove(g / "KELVEXOR.IBM"); }, 2,
                  "ERROR: KELVEXOR.IBM: not found"},
        CheckCase{"DamagedCommitRecord",
                  [](const GameDir& g) {
                    // Puts a plain file with a meaningless text under the name of the commit
                    // folder, so there is something to read but no record in it.
                    WriteFileText(g / kCommitFolderName, "half a record");
                  },
                  2, "ERROR: cannot read VEXORED.CMT"},
        // Text saved by an editor of today, where DOS text belongs.
        CheckCase{"TemplateWithAByteOrderMark",
                  [](const GameDir& g) {
                    // The three bytes are the UTF-8 byte order mark. The template's own text
                    // follows unchanged, so the mark is the only damage.
                    WriteFileText(g / "KELVEXOR.IBM",
                                  "\xEF\xBB\xBF" + g.Text("KELVEXOR.IBM"));
                  },
                  0,
                  "WARNING: KELVEXOR.IBM begins with a UTF-8 byte order mark"},
        CheckCase{"TemplateInUtf8",
                  [](const GameDir& g) {
                    WriteFileText(g / "KELVEXOR.IBM",
                                  "\xE2\x96\x91\xE2\x96\x92 News\r\n"
                                  "Turns: %T \xE2\x94\x82\r\n");
                  },
                  0,
                  "WARNING: KELVEXOR.IBM is UTF-8 text: the bulletin shows "
                  "each of its 3 characters of two bytes or more (the first "
                  "in line 1)"},
        CheckCase{"TemplateInUtf16",
                  [](const GameDir& g) {
                    // FF FE is the byte order mark of little-endian UTF-16. Each byte of the
                    // template then becomes a low byte followed by a zero high byte.
                    std::string wide = "\xFF\xFE";
                    for (const char c : g.Text("KELVEXOR.IBM")) {
                      wide += c;
                      // Added as a char, because the literal "\0" would count as an empty string
                      // and add nothing.
                      wide += '\0';
                    }
                    WriteFileText(g / "KELVEXOR.IBM", wide);
                  },
                  0, "WARNING: KELVEXOR.IBM is UTF-16 text"},
        CheckCase{"ConfigurationInUtf16",
                  [](const GameDir& g) {
                    // No byte order mark is written here, so the check has to know UTF-16 by the
                    // zero bytes alone. The night's test further down covers a file with the mark.
                    std::string wide;
                    for (const char c : g.Text("KELVEXOR.CFG")) {
                      wide += c;
                      wide += '\0';
                    }
                    WriteFileText(g / "KELVEXOR.CFG", wide);
                  },
                  2, "WARNING: KELVEXOR.CFG is saved as UTF-16 text"},
        CheckCase{"GameFileTwiceByCase",
                  [](const GameDir& g) {
                    // Needs a file system that tells upper from lower case. On one that does not,
                    // both names mean the same file and copy_file throws.
                    fs::copy_file(g / "HVSTW.CFG", g / "hvstw.cfg");
                  },
                  0,
                  "WARNING: HVSTW.CFG, hvstw.cfg: names that differ only by "
                  "case; VEXORED uses HVSTW.CFG"},
        CheckCase{"LogTwiceByCase",
                  [](const GameDir& g) {
                    // The log must be there by now, or copy_file throws; the damage is done after
                    // the test's first night.
                    fs::copy_file(g / "LOGS/HVSTW.LOG", g / "LOGS/hvstw.log");
                  },
                  0,
                  "WARNING: LOGS/HVSTW.LOG, LOGS/hvstw.log: names that differ "
                  "only by case"}),
    [](const testing::TestParamInfo<CheckCase>& info) {
      // GoogleTest allows only letters, digits and underscores here and wants each name once, so
      // new cases need a name of that kind. The full name reads
      // Run/Check.NamesWhatIsWrongAndChangesNothing/SoundGame.
      return info.param.name;
    });

// ---- the check's verdict is the night's ----

// Over the switches that decide which files a night needs, each with one
// file or folder it may need missing: where the check says a night can
// run, the night runs to its commit; where it says none can, the night
// stops before it.
TEST(CheckVerdict, IsTheNights) {
  // Each text is a list for ParseDemoEvents. With the eight entries of kMissing they make 48
  // games, each with one check and one night.
  const char* const kSwitches[] = {"all",
                                   "none",
                                   "wormhole,advance",
                                   "lanes",
                                   "firstport,otherports",
                                   "lanes,firstport,otherports"};
  // The empty text stands for a game with nothing missing, so each set of switches is also tried
  // on a whole game.
  const char* const kMissing[] = {"",
                                  "KELVEXOR.CFG",
                                  "HVSTW.CFG",
                                  "HVSTWSEC.D8A",
                                  "HVSTWPOR.DAT",
                                  "KELVEXOR.IBM",
                                  kDumpToolName,
                                  "LOGS"};
  for (const char* switches : kSwitches) {
    for (const char* missing : kMissing) {
      const std::string name = std::string(switches) + " without " +
                               (missing[0] ? missing : "nothing");
      SCOPED_TRACE(name);
      DemoGameOptions options;
      options.sectors = kSectors;
      std::string err;
      ASSERT_TRUE(ParseDemoEvents(switches, &options.events, &err)) << err;
      // A new game for each pair, as a night changes the files and would leave an undo set behind
      // for the next pair.
      GameDir game(options);
      // remove_all takes a file and a folder with content alike, which LOGS needs. The guard keeps
      // the empty name away from it, since joined to the game's path that would name the game
      // folder itself.
      if (missing[0] != '\0') fs::remove_all(game / missing);
      // The check must come first: it has to judge the same state that the night then starts from.
      const ProgramRun check = game.RunVexored(" --check");
      ASSERT_TRUE(check.status == 0 || check.status == 1 || check.status == 2)
          << check.output;
      const ProgramRun night = game.RunVexored();
      // A fresh game has no undo set: a night that committed made one.
      const bool ran =
          game.Exists(std::string(kUndoFolderName) + "/" + kCommitListName);
      // Compares both ways: it fails if the check refuses a night that commits, and if it promises
      // one that does not. Status 1 counts as a promise, because a problem in the data does not
      // stop a night.
      EXPECT_EQ(check.status != kCheckCannotRunStatus, ran)
          << "check:\n"
          << check.output << "\nnight (" << night.status << "):\n"
          << night.output;
    }
  }
}

// ---- what the check warns about, the night says too ----

struct NightWarning {
  // Shown only in the trace of a failure, so unlike the names of the check's cases it may hold
  // spaces.
  const char* name;
  std::function<void(const GameDir&)> mistake;
  const char* warning;  // VEXOR.ERR and the sysop log hold a line with it
};

TEST(NightWarnings, AreTheChecksInVexorErrAndTheSysopLog) {
  const NightWarning cases[] = {
      {"a percent sign after a number",
       [](const GameDir& g) { EditConfigLine(g, 8, "25%"); },
       "line 8 (ColonistMin): \"25%\" is not a number"},
      {"a file cut to 30 lines",
       [](const GameDir& g) {
         std::vector<std::string> lines = Lines(g.Text("KELVEXOR.CFG"));
         lines.resize(30);
         WriteFileText(g / "KELVEXOR.CFG", DosLines(lines));
       },
       "lines 31 to 37 are not in the file"},
      {"a tab before a switch's 0",
       [](const GameDir& g) { EditConfigLine(g, 7, "\t0"); },
       "line 7 (RandomizeColonists): \"^I0\" reads as on"},
      {"limits the wrong way round",
       [](const GameDir& g) { EditConfigLine(g, 9, "20"); },
       "lines 8 and 9: the lower limit 25"},
      {"port moves without the lanes change",
       [](const GameDir& g) { EditConfigLine(g, 28, "0"); },
       "move special ports, but a port moves only with the space lanes "
       "change"},
  };
  for (const NightWarning& c : cases) {
    SCOPED_TRACE(c.name);
    DemoGameOptions options;
    options.sectors = kSectors;
    GameDir game(options);
    c.mistake(game);
    // Check and night run on the same game, one after the other, and the same text is sought in
    // both outputs, so their wording cannot drift apart unnoticed.
    const ProgramRun check = game.RunVexored(" --check");
    EXPECT_NE(check.output.find(c.warning), std::string::npos) << check.output;
    ExpectFitsTheScreen(check);
    const ProgramRun night = game.RunVexored();
    // These mistakes only warn: the night must still end with status 0.
    EXPECT_EQ(night.status, 0) << night.output;
    EXPECT_NE(night.output.find(c.warning), std::string::npos) << night.output;
    ExpectFitsTheScreen(night);
    bool in_error_log = false;
    for (const std::string& line : Lines(game.ErrorLog())) {
      // rfind with position 0 can match only at the start of the line, so this asks whether the
      // line begins with the prefix. Prefix and warning must stand in the same line.
      in_error_log =
          in_error_log || (line.rfind("VEXORED WARNING :", 0) == 0 &&
                           line.find(c.warning) != std::string::npos);
    }
    EXPECT_TRUE(in_error_log) << game.ErrorLog();
    bool in_sysop_log = false;
    for (const std::string& line : Lines(game.Text("LOGS/HVSTW.LOG"))) {
      in_sysop_log =
          in_sysop_log || (line.rfind("VEXORED WARNING :", 0) == 0 &&
                           line.find(c.warning) != std::string::npos);
    }
    EXPECT_TRUE(in_sysop_log) << game.Text("LOGS/HVSTW.LOG");
    // The history keeps the warning within the screen too.
    bool in_history = false;
    // Here only the prefix is sought, not the text of the warning, while the width limit of 79
    // columns holds for each line of the history, whatever wrote it.
    for (const std::string& line : Lines(game.Text("LOGS/VEXORED.LOG"))) {
      EXPECT_LE(ScreenColumns(line), 79u) << line;
      in_history =
          in_history || line.find("VEXORED WARNING :") != std::string::npos;
    }
    EXPECT_TRUE(in_history) << game.Text("LOGS/VEXORED.LOG");
  }
}

// A configuration saved as UTF-16: the night says why before it stops at
// line 3, and VEXOR.ERR gets no zero bytes.
TEST(NightWarnings, ConfigurationInUtf16IsNamedBeforeTheStop) {
  DemoGameOptions options;
  options.sectors = kSectors;
  GameDir game(options);
  // This file begins with the byte order mark, unlike the UTF-16 configuration in the check's
  // cases.
  std::string wide = "\xFF\xFE";
  for (const char c : game.Text("KELVEXOR.CFG")) {
    wide += c;
    wide += '\0';
  }
  WriteFileText(game / "KELVEXOR.CFG", wide);
  // Kept from before the night, to show at the end that the stop came before the settings were
  // changed.
  const auto settings = game.Bytes("HVSTW.CFG");
  const ProgramRun night = game.RunVexored();
  EXPECT_EQ(night.status, 3) << night.output;
  const std::string errors = game.ErrorLog();
  // Position 0 of the whole log, not of some line: the warning must be the first thing written,
  // ahead of what the stop itself reports.
  EXPECT_EQ(errors.rfind("VEXORED WARNING :KELVEXOR.CFG is saved as UTF-16 "
                         "text",
                         0),
            0u)
      << errors;
  // The configuration is half zero bytes, so quoting a piece of it unchanged would carry them into
  // the log. A std::string can hold and find such a byte.
  EXPECT_EQ(errors.find('\0'), std::string::npos);
  EXPECT_EQ(game.Bytes("HVSTW.CFG"), settings);
}

// ---- files of which the system cannot tell who holds them ----

TEST(CheckOfHolders, FilesOfAnotherUserAreWarnedAboutAndTheNightRuns) {
  if (kUnderWine) GTEST_SKIP() << "Windows can always tell";
  // Changing to another user takes root's rights, so a run by an ordinary user skips the test
  // rather than failing it.
  if (geteuid() != 0) GTEST_SKIP() << "only root can run VEXORED as another";
  DemoGameOptions options;
  options.sectors = kSectors;
  GameDir game(options);
  // The game's files and logs are root's; the night runs as another user.
  ASSERT_EQ(game.RunVexored().status, 0);
  // Run as another user over files that root's night has left, so their holders cannot be looked
  // up.
  const ProgramRun check = game.RunVexoredAsNobody(" --check");
  // The first night's draws may have cut a sector off: a problem, which
  // lets a night run.
  EXPECT_NE(check.status, kCheckCannotRunStatus) << check.output;
  ExpectFitsTheScreen(check);
  // Each of these files needs a warning of its own, so one left out of the check's search shows up
  // by name.
  for (const char* file :
       {"HVSTW.CFG", "HVSTWSEC.D8A", "HVSTWPOR.DAT", "KELVEXOR.DAT",
        "LOGS/HVSTW.LOG", "LOGS/HVSTWUSR.LOG"}) {
    EXPECT_TRUE(HasLine(check.output,
                        std::string("WARNING: ") + file +
                            ": cannot tell whether another program holds it: "
                            "owned by another user, and the programs of other "
                            "users cannot be looked at"))
        << file << "\n"
        << check.output;
  }
  // Not being able to tell is no reason to stop: the night must run to its end over the same files
  // that the check warned about.
  const ProgramRun night = game.RunVexoredAsNobody();
  EXPECT_EQ(night.status, 0) << night.output;
}

}  // namespace
}  // namespace e2e
