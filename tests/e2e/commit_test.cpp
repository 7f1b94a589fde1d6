// vexored's night as one commit, run as a sysop runs it: a stop at any
// stage leaves the game as it was, a start finishes or clears what an
// earlier night left, --undo puts the night before back, and the asking
// arguments change nothing.
#include "platform/commit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "game_run.h"
#include "platform/checksum.h"
#include "platform/commit_files.h"
#include "platform/commit_names.h"
#include "run/night_files.h"

#if __has_include(<unistd.h>)
#include <unistd.h>
#endif

namespace e2e {
namespace {

// The four files an undo puts back, "-" for one that is not there.
std::map<std::string, std::vector<std::uint8_t>> GameFilesOf(
    const GameDir& game) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const std::string& name : UndoFileNames()) {
    files[name] = game.Exists(name) ? game.Bytes(name)
                                    : std::vector<std::uint8_t>{'-'};
  }
  return files;
}

DemoGameOptions EveryEvent(int sectors = 2000) {
  DemoGameOptions options;
  options.sectors = sectors;
  return options;
}

TEST(Commit, AskingArgumentsTouchNothing) {
  for (const char* args : {" --help", " -h", " /?", " --version"}) {
    SCOPED_TRACE(args);
    GameDir game(EveryEvent());
    // A fresh game, and one after a night.
    for (int night = 0; night < 2; ++night) {
      const Tree before = TreeOf(game);
      const ProgramRun run = game.RunVexored(args);
      EXPECT_EQ(run.status, 0) << run.output;
      EXPECT_NE(run.output.find("VEXORED " + std::string("1.")),
                std::string::npos)
          << run.output;
      EXPECT_EQ(Differences(before, TreeOf(game)), std::vector<std::string>{});
      ASSERT_EQ(game.RunVexored().status, 0);
    }
  }
}

TEST(Commit, RefusedOptionsTouchNothing) {
  GameDir game(EveryEvent());
  // A game without a night, and one after a night; no lock file either.
  for (int night = 0; night < 2; ++night) {
    fs::remove(game / "VEXORED.LCK");
    fs::remove(game / "VEXOR.ERR");
    for (const char* args :
         {" --chek", " -check", " /chec", " -v", " -?", " --undo=1", " --bogus",
          " --check --bogus", " 3 /X", " --force", " --check --undo"}) {
      SCOPED_TRACE(args);
      const Tree before = TreeOf(game);
      const ProgramRun run = game.RunVexored(args);
      EXPECT_EQ(run.status, 87) << run.output;
      EXPECT_NE(run.output.find("nothing was done"), std::string::npos)
          << run.output;
      EXPECT_NE(run.output.find("VEXORED --check"), std::string::npos)
          << "the usage comes with it\n"
          << run.output;
      EXPECT_EQ(Differences(before, TreeOf(game)), std::vector<std::string>{});
    }
    ASSERT_EQ(game.RunVexored().status, 0);
  }
  // The DOS spellings work.
  const ProgramRun check = game.RunVexored(" /CHECK");
  EXPECT_NE(check.output.find("CHECK: "), std::string::npos) << check.output;
  EXPECT_EQ(game.RunVexored(" /VERSION").status, 0);
  EXPECT_EQ(game.RunVexored(" /H").status, 0);
  // A plain word is no option: a night runs.
  EXPECT_EQ(game.RunVexored(" 3").status, 0);
}

TEST(Commit, UndoPutsBackTheFilesOfTheNightBefore) {
  GameDir game(EveryEvent());
  const auto fresh = GameFilesOf(game);
  EXPECT_EQ(fresh.at("KELVEXOR.DAT"), std::vector<std::uint8_t>{'-'});

  // After one night: the game as it was made, with no KELVEXOR.DAT.
  ASSERT_EQ(game.RunVexored().status, 0);
  ProgramRun run = game.RunVexored(" --undo");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(GameFilesOf(game) == fresh);
  EXPECT_FALSE(game.Exists(kUndoFolderName));

  // After two nights: the files as the first one left them.
  ASSERT_EQ(game.RunVexored().status, 0);
  const auto after_first = GameFilesOf(game);
  ASSERT_EQ(game.RunVexored().status, 0);
  ASSERT_FALSE(GameFilesOf(game) == after_first);
  const std::string log_before = game.Text("LOGS/HVSTW.LOG");
  run = game.RunVexored(" --undo");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(GameFilesOf(game) == after_first);
  const std::string log = game.Text("LOGS/HVSTW.LOG");
  ASSERT_EQ(log.rfind(log_before, 0), 0u);
  EXPECT_EQ(Lines(log.substr(log_before.size())),
            std::vector<std::string>{
                "VEXORED UNDO: HVSTW.CFG, HVSTWSEC.D8A, HVSTWPOR.DAT, "
                "KELVEXOR.DAT put back as they were before the last night"});
  EXPECT_EQ(game.ErrorLog(), "");

  // Only the latest night is kept: a second undo finds nothing to undo.
  const Tree before = TreeOf(game);
  run = game.RunVexored(" --undo");
  EXPECT_EQ(run.status, 18) << run.output;
  EXPECT_NE(run.output.find("there is no night to undo"), std::string::npos)
      << run.output;
  Tree after = TreeOf(game);
  EXPECT_NE(after["VEXOR.ERR"], before.at("VEXOR.ERR"));
  after["VEXOR.ERR"] = before.at("VEXOR.ERR");
  EXPECT_EQ(Differences(before, after), std::vector<std::string>{});
}

// The undo set a night replaces stays aside as VEXUNDO.OLD for the next
// night, which removes it while its dump tool runs: never the undo set of
// the last night, and never one older than the night before.
TEST(Commit, NextNightRemovesTheUndoSetBeforeTheLast) {
  GameDir game(EveryEvent());
  const std::string old_set = kOldUndoFolderName;
  const std::string list = std::string("/") + kCommitListName;
  ASSERT_EQ(game.RunVexored().status, 0);
  EXPECT_FALSE(game.Exists(old_set)) << "a first night replaces none";
  const std::string first_list = game.Text(kUndoFolderName + list);
  const auto after_first = GameFilesOf(game);
  ASSERT_EQ(game.RunVexored().status, 0);
  EXPECT_EQ(game.Text(old_set + list), first_list);
  const std::string second_list = game.Text(kUndoFolderName + list);

  // The third night's dump tool waits while KELTEMP.WAIT is there, and
  // then lists nothing: the night stops before its commit.
  fs::copy_file(TEST_PROGRAM_BIN, game / kDumpToolName,
                fs::copy_options::overwrite_existing);
  WriteFileText(game / "KELTEMP.WAIT", "");
  const auto before_third = GameFilesOf(game);
  BackgroundChild night(BackgroundIn(game.path(), VEXORED_BIN));
  ASSERT_TRUE(night.WaitForOutput("waiting while KELTEMP.WAIT", 20))
      << night.Output();
  // Removed while the tool runs; the last night's set stays whole.
  for (int i = 0; i < 200 && game.Exists(old_set); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(game.Exists(old_set));
  EXPECT_EQ(game.Text(kUndoFolderName + list), second_list);
  fs::remove(game / "KELTEMP.WAIT");
  EXPECT_NE(night.Wait(20), 0) << night.Output();
  EXPECT_TRUE(GameFilesOf(game) == before_third);
  EXPECT_EQ(game.Text(kUndoFolderName + list), second_list);

  // The stopped night took nothing from the undo of the last one.
  const ProgramRun undo = game.RunVexored(" --undo");
  ASSERT_EQ(undo.status, 0) << undo.output;
  EXPECT_TRUE(GameFilesOf(game) == after_first);
  EXPECT_FALSE(game.Exists(kUndoFolderName));
  EXPECT_FALSE(game.Exists(old_set)) << "an undo leaves no set aside";
}

TEST(Commit, UndoOnAGameThatHadNoNight) {
  GameDir game(EveryEvent());
  const auto files = GameFilesOf(game);
  const ProgramRun run = game.RunVexored(" --undo");
  EXPECT_EQ(run.status, 18) << run.output;
  EXPECT_TRUE(GameFilesOf(game) == files);
  EXPECT_NE(game.ErrorLog().find("there is no night to undo"),
            std::string::npos);
}

// ---- the history of the nights ----

// The entries of VEXORED.LOG, each its header line and the lines that go on
// with it; every line checked to read with TYPE | MORE: ASCII, CR LF, at
// most 79 columns.
std::vector<std::vector<std::string>> HistoryOf(const GameDir& game) {
  const std::string text = game.Text("LOGS/VEXORED.LOG");
  std::vector<std::vector<std::string>> entries;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "a line without CR LF at its end: "
                    << text.substr(start);
      break;
    }
    const std::string line = text.substr(start, end - start);
    start = end + 2;
    EXPECT_LE(line.size(), 79u) << line;
    for (const char c : line) {
      EXPECT_TRUE(c >= ' ' && c <= '~') << "not plain ASCII: " << line;
    }
    if (line.empty() || line[0] == ' ') {
      if (entries.empty())
        ADD_FAILURE() << "no entry to go on: " << line;
      else
        entries.back().push_back(line);
      continue;
    }
    // "YYYY-MM-DD HH:MM  VEXORED <version>  <what>"
    const bool dated = line.size() > 18 && line[4] == '-' && line[7] == '-' &&
                       line[10] == ' ' && line[13] == ':' &&
                       line.compare(16, 10, "  VEXORED ") == 0;
    EXPECT_TRUE(dated) << line;
    entries.push_back({line.substr(line.find("  ", 18) + 2)});
  }
  return entries;
}

// The value after " : " of the last line of the sysop log that begins with
// `label`.
std::string LastLogged(const GameDir& game, const std::string& label) {
  std::string value;
  for (const std::string& line : Lines(game.Text("LOGS/HVSTW.LOG"))) {
    if (line.rfind(label + " : ", 0) == 0)
      value = line.substr(label.size() + 3);
  }
  return value;
}

TEST(Commit, HistoryTellsWhatEachRunDid) {
  GameDir game(EveryEvent());
  const std::string sysop_before = game.Text("LOGS/HVSTW.LOG");
  ASSERT_EQ(game.RunVexored().status, 0);
  auto history = HistoryOf(game);
  ASSERT_EQ(history.size(), 1u);
  const std::vector<std::string>& night = history[0];
  EXPECT_EQ(night[0], "night committed, exit 0");
  // What it did, and what the game's own logs say of it.
  auto detail = [&](const std::string& what) {
    for (const std::string& line : night) {
      if (line.rfind("  " + what + ": ", 0) == 0) {
        return line.substr(what.size() + 4);
      }
    }
    return std::string("(none)");
  };
  EXPECT_NE(detail("worm hole")
                .find("to sector " + LastLogged(game, "Wormy Is At") + ","),
            std::string::npos)
      << detail("worm hole");
  // A draw of the value the setting had leaves no entry (one night in
  // about twenty here).
  const std::string regen = detail("port regeneration");
  if (regen != "(none)") {
    EXPECT_EQ(regen.substr(regen.find(" -> ") + 4),
              LastLogged(game, "Port Regen Set To"))
        << regen;
  }
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(detail("special port " + std::to_string(n))
                  .rfind("moved from "
                         "sector ",
                         0),
              0u);
  }
  EXPECT_NE(detail("alien garrisons"), "(none)");
  EXPECT_NE(detail("space lanes"), "(none)");
  EXPECT_NE(detail("reach"), "(none)");
  // The game's two logs keep exactly their lines: none of the history's.
  for (const char* log : {"LOGS/HVSTW.LOG", "LOGS/HVSTWUSR.LOG"}) {
    EXPECT_EQ(game.Text(log).find("VEXORED 1."), std::string::npos) << log;
  }
  EXPECT_EQ(game.Text("LOGS/HVSTW.LOG").rfind(sysop_before, 0), 0u);

  // An undo adds its own entry; one that finds nothing to undo adds none.
  ASSERT_EQ(game.RunVexored(" --undo").status, 0);
  history = HistoryOf(game);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[1],
            (std::vector<std::string>{
                "undo of the last night",
                "  put back: HVSTW.CFG, HVSTWSEC.D8A, HVSTWPOR.DAT, "
                "KELVEXOR.DAT"}));
  EXPECT_EQ(game.RunVexored(" --undo").status, 18);
  EXPECT_EQ(HistoryOf(game).size(), 2u);

  // A stopped night: its outcome and status, and nothing of what it did.
  fs::resize_file(game / "HVSTWSEC.D8A",
                  fs::file_size(game / "HVSTWSEC.D8A") - 91);
  const ProgramRun stopped = game.RunVexored();
  ASSERT_EQ(stopped.status, 100) << stopped.output;
  history = HistoryOf(game);
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[2][0].rfind("night stopped, exit 100: cannot ", 0), 0u)
      << history[2][0];
  bool kept_nothing = false;
  for (const std::string& line : history[2]) {
    EXPECT_EQ(line.find(" -> "), std::string::npos) << line;
    kept_nothing =
        kept_nothing || line ==
                            "  nothing of this night was committed; the game "
                            "is as it was before it";
  }
  EXPECT_TRUE(kept_nothing);
}

// ---- a stop at each stage ----

struct StopAtStage {
  const char* name;
  void (*make)(const GameDir& game);
  int status;
  const char* file;  // named by the failure line
  bool night_began;  // the sysop log got the night's first line
};

void PrintTo(const StopAtStage& c, std::ostream* os) { *os << c.name; }

class NightStop : public testing::TestWithParam<StopAtStage> {};

TEST_P(NightStop, LeavesTheGameAsItWasAndSaysWhy) {
  const StopAtStage& c = GetParam();
  GameDir game(EveryEvent());
  // A night first, so that the worm hole's state and the undo set are
  // there to be kept.
  ASSERT_EQ(game.RunVexored().status, 0);
  c.make(game);
  const auto files = GameFilesOf(game);
  const Tree undo_set = [&] {
    Tree set;
    for (const auto& [name, bytes] : TreeOf(game)) {
      if (name.rfind(kUndoFolderName, 0) == 0) set[name] = bytes;
    }
    return set;
  }();
  const std::string sysop_before = game.Text("LOGS/HVSTW.LOG");
  const std::string user_before = game.Text("LOGS/HVSTWUSR.LOG");

  const ProgramRun run = game.RunVexored();

  EXPECT_EQ(run.status, c.status) << run.output;
  ExpectFitsTheScreen(run);
  std::string failure;
  for (const std::string& line : Lines(run.output)) {
    if (line.rfind("VEXORED: cannot ", 0) == 0) failure = line;
  }
  EXPECT_NE(failure.find(c.file), std::string::npos) << run.output;
  EXPECT_NE(failure.find("DOS error " + std::to_string(c.status)),
            std::string::npos)
      << failure;
  EXPECT_EQ(
      Lines(game.ErrorLog()),
      std::vector<std::string>{
          "VEXORED ERROR :" + failure.substr(std::string("VEXORED: ").size())});
  EXPECT_TRUE(GameFilesOf(game) == files) << "a game file changed";
  Tree undo_after;
  for (const auto& [name, bytes] : TreeOf(game)) {
    if (name.rfind(kUndoFolderName, 0) == 0) undo_after[name] = bytes;
  }
  EXPECT_EQ(Differences(undo_set, undo_after), std::vector<std::string>{});
  EXPECT_FALSE(fs::is_regular_file(game / kCommitFolderName));
  EXPECT_EQ(game.Text("LOGS/HVSTWUSR.LOG"), user_before);

  // The sysop log: that the night began and stopped, and why; none of the
  // lines of the night that did not happen.
  const std::string sysop = game.Text("LOGS/HVSTW.LOG");
  ASSERT_EQ(sysop.rfind(sysop_before, 0), 0u);
  const std::vector<std::string> added = Lines(sysop.substr(sysop_before.size()));
  if (c.night_began) {
    EXPECT_EQ(added, (std::vector<std::string>{
                         "******* VEXORED Starting **********",
                         "VEXORED STOPPED: " + failure.substr(9),
                         "VEXORED: nothing of this night was committed; the "
                         "game is as it was before it"}));
  } else {
    EXPECT_EQ(added, std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commit, NightStop,
    testing::Values(StopAtStage{"SectorFileShortOfItsRecords",
                                [](const GameDir& g) {
                                  fs::resize_file(
                                      g / "HVSTWSEC.D8A",
                                      fs::file_size(g / "HVSTWSEC.D8A") - 91);
                                },
                                100, "HVSTWSEC.D8A", true},
                    StopAtStage{"NoRecordListForAPortMove",
                                [](const GameDir& g) {
                                  // The dump tool lists nothing of a port file
                                  // that is no record-manager file.
                                  WriteFileText(g / "HVSTWPOR.DAT",
                                                std::string(4096, 'x'));
                                  fs::remove(g / "KELTEMP.DAT");
                                },
                                2, "KELTEMP.DAT", true},
                    StopAtStage{"FolderWhereTheBackupGoes",
                                [](const GameDir& g) {
                                  fs::remove(g / "SECTTEMP.D8A");
                                  fs::create_directory(g / "SECTTEMP.D8A");
                                },
                                5, "SECTTEMP.D8A", false},
                    StopAtStage{"FolderWhereTheSectorCopyGoes",
                                [](const GameDir& g) {
                                  fs::remove(g / "LOGS/HVSTWSEC.D8A");
                                  fs::create_directory(g / "LOGS/HVSTWSEC.D8A");
                                },
                                5, "LOGS/HVSTWSEC.D8A", false}),
    [](const testing::TestParamInfo<StopAtStage>& info) {
      return std::string(info.param.name);
    });

// ---- what a start does with what an earlier night left ----

TEST(Commit, StartFinishesARecordOfTheFirstVersion) {
  GameDir game(EveryEvent());
  ASSERT_EQ(game.RunVexored().status, 0);
  // A commit of the earlier version stopped after its record was on the
  // disk: its first change is made, the second is not.
  const auto settings = game.Bytes("HVSTW.CFG");
  std::vector<std::uint8_t> changed = settings;
  changed[14] ^= 0x5A;
  WriteFileBytes(game / "HVSTW.CFG.$$$", changed);
  WriteFileText(game / "KELVEXOR.DAT", std::string(44, '\x01'));
  const std::string sysop_before = game.Text("LOGS/HVSTW.LOG");
  std::uint64_t log_size = sysop_before.size();
  WriteFileText(
      game / kCommitFolderName,
      FirstVersionRecord({"R 16:KELVEXOR.DAT.$$$ 12:KELVEXOR.DAT",
                          "R 13:HVSTW.CFG.$$$ 9:HVSTW.CFG",
                          "A 14:LOGS/HVSTW.LOG " + std::to_string(log_size) +
                              " 0: 19:the night's lines\r\n"}));

  // Asking for the version finishes it, as every start does.
  const ProgramRun run = game.RunVexored(" --version");
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string finished =
      "VEXORED: finished the commit of a night that was stopped during it; "
      "the game has all of that night's changes";
  EXPECT_TRUE(HasLine(run.output, finished)) << run.output;
  EXPECT_EQ(game.Bytes("HVSTW.CFG"), changed);
  EXPECT_EQ(game.Text("KELVEXOR.DAT"), std::string(44, '\x01'));
  EXPECT_FALSE(game.Exists(kCommitFolderName));
  EXPECT_FALSE(game.Exists("HVSTW.CFG.$$$"));
  EXPECT_EQ(game.Text("LOGS/HVSTW.LOG"),
            sysop_before + "the night's lines\r\n" + finished + "\r\n");
}

TEST(Commit, StartFinishesARecordOfTheSecondVersionAndUndoesIt) {
  GameDir game(EveryEvent());
  ASSERT_EQ(game.RunVexored().status, 0);
  // A night of the earlier version stopped once its commit was made: the
  // settings' new file beside the old one, the old one kept in the
  // commit's folder, the states in the record of that version's checksum.
  const auto settings = game.Bytes("HVSTW.CFG");
  std::vector<std::uint8_t> changed = settings;
  changed[14] ^= 0x5A;
  WriteFileBytes(game / "HVSTW.CFG.$$$", changed);
  fs::create_directory(game / kCommitFolderName);
  WriteFileBytes(game / kCommitFolderName / "HVSTW.CFG", settings);
  const std::string sysop_before = game.Text("LOGS/HVSTW.LOG");
  const std::string record = SecondVersionRecord(
      {"R " + RecordField("HVSTW.CFG.$$$") + " " + RecordField("HVSTW.CFG") +
           " " + RecordField(SecondVersionState(settings)) + " " +
           RecordField(SecondVersionState(changed)) + " " +
           RecordField("HVSTW.CFG"),
       "A " + RecordField("LOGS/HVSTW.LOG") + " " +
           std::to_string(sysop_before.size()) +
           " 0: " + RecordField("the night's lines\r\n")});
  WriteFileText(game / kCommitFolderName / kCommitListName, record);

  // A start finishes it: its files are as its record says.
  const ProgramRun run = game.RunVexored(" --version");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(HasLine(run.output,
                      "VEXORED: finished the commit of a night that was "
                      "stopped during it; the game has all of that night's "
                      "changes"))
      << run.output;
  EXPECT_EQ(game.Bytes("HVSTW.CFG"), changed);
  EXPECT_FALSE(game.Exists(kCommitFolderName));
  EXPECT_FALSE(game.Exists("HVSTW.CFG.$$$"));
  EXPECT_EQ(game.Text(std::string(kUndoFolderName) + "/" + kCommitListName),
            record)
      << "the undo set keeps the record as it was";

  // Its undo set, of that version, is undone: the kept file and the game's
  // file are checked through its checksum.
  const ProgramRun undo = game.RunVexored(" --undo");
  ASSERT_EQ(undo.status, 0) << undo.output;
  EXPECT_EQ(game.Bytes("HVSTW.CFG"), settings);
  EXPECT_FALSE(game.Exists(kUndoFolderName));
}

TEST(Commit, NightRecordsItsFilesInTheThirdVersion) {
  GameDir game(EveryEvent());
  const auto settings = game.Bytes("HVSTW.CFG");
  ASSERT_EQ(game.RunVexored().status, 0);
  const std::string record =
      game.Text(std::string(kUndoFolderName) + "/" + kCommitListName);
  EXPECT_EQ(record.rfind("VEXORED COMMIT 3\r\n", 0), 0u) << record;
  // The settings as the night found them, in this version's checksum.
  char state[48];
  std::snprintf(state, sizeof state, "%zu:%016llx", settings.size(),
                static_cast<unsigned long long>(
                    KeyedChecksumOf(settings.data(), settings.size())));
  EXPECT_NE(record.find(" " + RecordField(state) + " "), std::string::npos)
      << state << " in " << record;
  EXPECT_EQ(record.find(RecordField(SecondVersionState(settings))),
            std::string::npos);
}

TEST(Commit, NightClearsTheLeftoversOfOneStoppedBeforeItsCommit) {
  GameDir game(EveryEvent());
  ASSERT_EQ(game.RunVexored().status, 0);
  const auto files = GameFilesOf(game);
  for (const char* leftover :
       {"HVSTW.CFG.$$$", "HVSTWSEC.D8A.$$$", "SECTTEMP.D8A.$$$",
        kReleasedCommitTempName, "LOGS/HVSTWSEC.D8A.$$$"}) {
    WriteFileText(game / leftover, "half written");
  }
  fs::create_directory(game / kReleasedUndoFolderName);
  WriteFileText(game / kReleasedUndoFolderName / "HVSTW.CFG", "x");

  // Asking changes nothing, the leftovers included.
  ASSERT_EQ(game.RunVexored(" --version").status, 0);
  EXPECT_TRUE(game.Exists("HVSTW.CFG.$$$"));
  EXPECT_TRUE(GameFilesOf(game) == files);

  const ProgramRun run = game.RunVexored();
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string cleared =
      "VEXORED: removed what a night stopped before its commit left behind; "
      "the game is as it was before that night";
  EXPECT_TRUE(HasLine(run.output, cleared)) << run.output;
  for (const char* leftover :
       {"HVSTW.CFG.$$$", "HVSTWSEC.D8A.$$$", "SECTTEMP.D8A.$$$",
        kReleasedCommitTempName, "LOGS/HVSTWSEC.D8A.$$$",
        kReleasedUndoFolderName}) {
    EXPECT_FALSE(game.Exists(leftover)) << leftover;
  }
  const auto lines = Lines(game.Text("LOGS/HVSTW.LOG"));
  const auto at = std::find(lines.begin(), lines.end(), cleared);
  ASSERT_NE(at, lines.end());
  EXPECT_EQ(*(at + 1), "******* VEXORED Starting **********");
  // The night went on: the undo set holds the files as they were.
  EXPECT_EQ(game.Bytes(std::string(kUndoFolderName) + "/HVSTW.CFG"),
            files.at("HVSTW.CFG"));
}

// A first night's stop left its new files behind, and no log yet: the
// start that removes them says so in the history all the same.
TEST(Commit, FirstNightsLeftoversAreClearedInTheHistory) {
  GameDir game(EveryEvent());
  ASSERT_TRUE(fs::is_empty(game / "LOGS"));
  WriteFileText(game / "HVSTW.CFG.$$$", "half written");
  const ProgramRun run = game.RunVexored();
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_FALSE(game.Exists("HVSTW.CFG.$$$"));
  const std::string history =
      JoinWrappedMessages(game.Text("LOGS/VEXORED.LOG"));
  EXPECT_NE(history.find("removed what a night stopped before its commit left "
                         "behind"),
            std::string::npos)
      << history;
}

TEST(Commit, DamagedCommitRecordIsLeftForTheSysop) {
  const struct {
    const char* name;
    void (*damage)(const GameDir& game);
    const char* named;
  } cases[] = {
      {"a record of the first version cut short",
       [](const GameDir& g) {
         WriteFileText(g / kCommitFolderName, "VEXORED COMMIT 1\r\nR 3:abc");
       },
       "VEXORED.CMT (not a whole commit record)"},
      {"a commit folder without its list",
       [](const GameDir& g) {
         fs::create_directory(g / kCommitFolderName);
         WriteFileText(g / kCommitFolderName / "HVSTW.CFG", "x");
       },
       "COMMIT.LST (not a whole commit record)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameDir game(EveryEvent());
    ASSERT_EQ(game.RunVexored().status, 0);
    c.damage(game);
    const Tree before = TreeOf(game);
    const ProgramRun run = game.RunVexored();
    EXPECT_EQ(run.status, 106) << run.output;
    EXPECT_NE(run.output.find(c.named), std::string::npos) << run.output;
    Tree after = TreeOf(game);
    after["VEXOR.ERR"] = before.at("VEXOR.ERR");
    EXPECT_EQ(Differences(before, after), std::vector<std::string>{});
    // Asking still answers.
    const ProgramRun asked = game.RunVexored(" --version");
    EXPECT_EQ(asked.status, 0) << asked.output;
  }
}

// ---- records that name files outside the game ----

// A record of the second version in the commit's folder, as a stopped commit
// left it.
void WriteStoppedCommit(const GameDir& game, const CommitRecord& record) {
  fs::create_directory(game / kCommitFolderName);
  WriteFileText(game / kCommitFolderName / kCommitListName, record.Encode());
}

CommitStep ReplaceStep(const std::string& name, const std::string& target,
                       const std::string& kept) {
  CommitStep step;
  step.kind = CommitStep::Kind::kReplace;
  step.name = name;
  step.target = target;
  step.before = FileState::Of("old", 3);
  step.after = FileState::Of("new", 3);
  step.kept = kept;
  return step;
}

// The undo set's record with `change` made to its step of KELVEXOR.DAT, its
// checksum made anew as anyone can.
void ChangeUndoSet(const GameDir& game, void (*change)(CommitStep* step)) {
  const fs::path list = game / kUndoFolderName / kCommitListName;
  CommitRecord record;
  ASSERT_TRUE(CommitRecord::Decode(ReadFileText(list), &record));
  bool changed = false;
  for (CommitStep& step : record.steps) {
    if (step.target != "KELVEXOR.DAT") continue;
    change(&step);
    changed = true;
  }
  ASSERT_TRUE(changed);
  WriteFileText(list, record.Encode());
}

// Beside the game folder: what a crafted record aims at.
constexpr const char* kOutside = "../outside";
std::string OutsideAbsolute(const GameDir& game) {
  return (game.path().parent_path() / "outside").string();
}

TEST(Commit, RecordNamingAFileOutsideTheGameIsRefusedWhole) {
  struct Case {
    const char* name;
    void (*make)(const GameDir& game);
    std::string record;  // the record that the refusal names
    bool undo_set;       // read by --undo only
  };
  const Case cases[] = {
      {"first version: delete an absolute path",
       [](const GameDir& g) {
         WriteFileText(
             g / kCommitFolderName,
             FirstVersionRecord({"D " + RecordField(OutsideAbsolute(g))}));
       },
       kCommitFolderName, false},
      {"first version: a game file renamed over one outside",
       [](const GameDir& g) {
         WriteFileText(g / "KELVEXOR.DAT.$$$", std::string(44, '\x01'));
         WriteFileText(
             g / kCommitFolderName,
             FirstVersionRecord({"R " + RecordField("KELVEXOR.DAT.$$$") + " " +
                                 RecordField(kOutside)}));
       },
       kCommitFolderName, false},
      {"first version: an append to a file of a folder above",
       [](const GameDir& g) {
         WriteFileText(
             g / kCommitFolderName,
             FirstVersionRecord({"A " + RecordField(kOutside) +
                                 " 0 0: " + RecordField("appended\r\n")}));
       },
       kCommitFolderName, false},
      {"first version: a folder removed outside",
       [](const GameDir& g) {
         WriteFileText(
             g / kCommitFolderName,
             FirstVersionRecord({"X " + RecordField("../outside-folder")}));
       },
       kCommitFolderName, false},
      {"a temporary name outside, to be renamed over the settings",
       [](const GameDir& g) {
         CommitRecord record;
         record.steps = {
             ReplaceStep(OutsideAbsolute(g), "HVSTW.CFG", "HVSTW.CFG")};
         WriteStoppedCommit(g, record);
       },
       std::string(kCommitFolderName) + "/" + kCommitListName, false},
      {"a kept file outside, to be put back over the settings",
       [](const GameDir& g) {
         CommitRecord record;
         record.direction = CommitRecord::Direction::kBack;
         record.steps = {ReplaceStep("HVSTW.CFG.$$$", "HVSTW.CFG",
                                     std::string("../") + kOutside)};
         WriteStoppedCommit(g, record);
       },
       std::string(kCommitFolderName) + "/" + kCommitListName, false},
      {"another drive",
       [](const GameDir& g) {
         WriteFileText(g / "C:HVSTW.CFG", "a file of the game's folder");
         CommitRecord record;
         CommitStep step;
         step.kind = CommitStep::Kind::kDelete;
         step.target = "C:HVSTW.CFG";
         record.steps = {step};
         WriteStoppedCommit(g, record);
       },
       std::string(kCommitFolderName) + "/" + kCommitListName, false},
      {"a folder of its own in the game's",
       [](const GameDir& g) {
         fs::create_directory(g / "SAVED");
         WriteFileText(g / "SAVED" / "HVSTW.CFG", "the sysop's copy");
         CommitRecord record;
         CommitStep step;
         step.kind = CommitStep::Kind::kDelete;
         step.target = "SAVED/HVSTW.CFG";
         record.steps = {step};
         WriteStoppedCommit(g, record);
       },
       std::string(kCommitFolderName) + "/" + kCommitListName, false},
      {"a path with backslashes",
       [](const GameDir& g) {
         CommitRecord record;
         record.steps = {ReplaceStep("HVSTW.CFG.$$$", "..\\outside", "")};
         WriteStoppedCommit(g, record);
       },
       std::string(kCommitFolderName) + "/" + kCommitListName, false},
      {"an empty name",
       [](const GameDir& g) {
         CommitRecord record;
         record.steps = {ReplaceStep("HVSTW.CFG.$$$", "", "")};
         WriteStoppedCommit(g, record);
       },
       std::string(kCommitFolderName) + "/" + kCommitListName, false},
      {"the log that reports it, outside",
       [](const GameDir& g) {
         CommitRecord record;
         record.note = OutsideAbsolute(g);
         WriteStoppedCommit(g, record);
       },
       std::string(kCommitFolderName) + "/" + kCommitListName, false},
      {"the undo set: a file it puts back, outside",
       [](const GameDir& g) {
         ChangeUndoSet(g, [](CommitStep* step) { step->target = kOutside; });
       },
       std::string(kUndoFolderName) + "/" + kCommitListName, true},
      {"the undo set: its kept copy, outside",
       [](const GameDir& g) {
         ChangeUndoSet(g, [](CommitStep* step) {
           step->kept = std::string("../") + kOutside;
         });
       },
       std::string(kUndoFolderName) + "/" + kCommitListName, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameDir game(EveryEvent(500));
    // Two nights: the undo set holds a KELVEXOR.DAT to put back.
    ASSERT_EQ(game.RunVexored().status, 0);
    ASSERT_EQ(game.RunVexored().status, 0);
    const fs::path outside = game.path().parent_path() / "outside";
    WriteFileText(outside, "another user's file\r\n");
    fs::create_directory(game.path().parent_path() / "outside-folder");
    WriteFileText(game.path().parent_path() / "outside-folder" / "x", "x");
    c.make(game);
    // The runs write only their own notes: VEXOR.ERR and the lock.
    auto game_files = [&game] {
      Tree tree = TreeOf(game);
      tree.erase("VEXOR.ERR");
      tree.erase("VEXORED.LCK");
      return tree;
    };
    const Tree before = game_files();
    const std::string refusal =
        "cannot use " + std::string(c.record) + ", which names \"";
    const std::string why = "(" + std::string(kOutsideTheGameText) +
                            "): DOS error 106, invalid number";

    struct Run {
      const char* args;
      int status;
    };
    const std::vector<Run> runs =
        c.undo_set
            ? std::vector<Run>{{" --undo", 106}, {" --undo --force", 106}}
            : std::vector<Run>{{"", 106},
                               {" --version", 0},
                               {" --undo --force", 106},
                               {" --discard", 106},
                               {" --check", 2}};
    for (const Run& r : runs) {
      SCOPED_TRACE(r.args);
      const ProgramRun run = game.RunVexored(r.args);
      EXPECT_EQ(run.status, r.status) << run.output;
      const std::size_t at = run.output.find(refusal);
      EXPECT_NE(at, std::string::npos) << run.output;
      EXPECT_NE(run.output.find(why, at), std::string::npos) << run.output;
      EXPECT_EQ(ReadFileText(outside), "another user's file\r\n");
      EXPECT_TRUE(fs::exists(game.path().parent_path() / "outside-folder/x"));
      EXPECT_EQ(Differences(before, game_files()), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace e2e
