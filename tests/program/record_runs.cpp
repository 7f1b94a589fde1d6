// Records runs of vexored for the power-cut explorer, on the system it is
// built for: each run's file changes as the file layer reports them, with
// the game folder before and after. Built for Windows, it runs under wine
// and the explorer reads what it recorded on the build machine, so that the
// Windows model of a power cut rests on what the Windows code did.
//
//   record_runs OUT_DIR DUMP_TOOL RUN
//
// RUN is one of FirstNight, SecondNight, NightWhoseCommitFails, Undo; a run
// that stops ends the process (as vexored ends), so each run is a process
// of its own. OUT_DIR/<RUN>/ gets initial/ (the game before), game/ (as
// the run left it, once the process has ended: a stopped run may still
// hold its files until then), changes.log (tests/support/change_log.h),
// status ("0" when the run ended well, "stopped" when it stopped), and for
// a run whose commit is refused done/ (the same night run to its end, for
// the states a power cut leaves after the commit was made and before the
// refusal). The run is recorded when OUT_DIR/<RUN>/status is there; the
// reason it was not goes to standard error.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "demo_game.h"
#include "driver/run.h"
#include "platform/console.h"
#include "platform/file_changes.h"
#include "platform/random.h"
#include "support/change_log.h"
#include "support/test_util.h"

namespace fs = std::filesystem;

namespace {

// The draws of every run, as the explorer's own runs make them.
constexpr std::uint64_t kSeed = 20261225;

struct Run {
  const char* name;
  int nights_before;  // whole nights run first
  std::vector<std::string> args;
  std::function<bool(const FileChange&)> refuse;
};

bool RefuseThePortFile(const FileChange& change) {
  return change.kind == FileChange::Kind::kRename &&
         change.path.find("HVSTWPOR.DAT.$$$") != std::string::npos;
}

bool Fail(const std::string& why) {
  std::fprintf(stderr, "record_runs: %s\n", why.c_str());
  return false;
}

int Night(const std::vector<std::string>& args) {
  QuietConsole console;
  ScopedRunConsole scoped_console(&console);
  FixedSeedRandom random(kSeed);
  ScopedRunRandom scoped_random(&random);
  const int status = RunVexored(args);
  ResetRunState();
  return status;
}

bool CopyFolder(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::remove_all(to, ec);
  fs::copy(from, to, fs::copy_options::recursive, ec);
  return !ec || Fail("cannot copy " + from.string() + " to " + to.string() +
                     ": " + ec.message());
}

// A demo game in `game`, with `nights` nights run on it.
bool MakeGame(const fs::path& game, const fs::path& dump_tool, int nights) {
  DemoGameOptions options;
  options.directory = game;
  options.sectors = 120;
  options.ports = 40;
  options.seed = 20261225;
  options.kelvexro = dump_tool;
  std::string err;
  if (!MakeDemoGame(options, &err)) return Fail(err);
  std::error_code ec;
  const fs::path before = fs::current_path(ec);
  fs::current_path(game, ec);
  if (ec) return Fail("cannot enter " + game.string() + ": " + ec.message());
  bool ok = true;
  for (int i = 0; i < nights && ok; ++i) {
    if (Night({}) != 0) ok = Fail("a night before the run failed");
  }
  fs::current_path(before, ec);
  return ok;
}

// The run being recorded, finished as it returns or as it stops the
// process.
struct Recording {
  fs::path folder;
  std::unique_ptr<ChangeRecorder> recorder;
};
Recording* recording = nullptr;

void Finish(const char* status) {
  if (recording == nullptr) return;
  SetFileChangeObserver(nullptr);
  recording->recorder.reset();
  std::ofstream(recording->folder / "status") << status << "\n";
  recording = nullptr;
}

void FinishStopped() { Finish("stopped"); }

bool Record(const Run& run, const fs::path& out, const fs::path& dump_tool) {
  const fs::path folder = out / run.name;
  const fs::path game = folder / "game";
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  if (!MakeGame(game, dump_tool, run.nights_before) ||
      !CopyFolder(game, folder / "initial")) {
    return false;
  }
  if (run.refuse) {
    // The same night, let through, from the same game and draws.
    const fs::path twin = folder / "twin";
    if (!CopyFolder(game, twin)) return false;
    fs::current_path(twin, ec);
    if (ec) return Fail("cannot enter " + twin.string());
    const int status = Night(run.args);
    fs::current_path(out, ec);
    if (status != 0) return Fail(std::string(run.name) + ": the twin failed");
    if (!CopyFolder(twin, folder / "done")) return false;
    fs::remove_all(twin, ec);
  }
  fs::current_path(game, ec);
  if (ec) return Fail("cannot enter " + game.string());
  static Recording the_recording;
  the_recording.folder = folder;
  the_recording.recorder =
      std::make_unique<ChangeRecorder>(folder / "changes.log", run.refuse);
  if (!the_recording.recorder->ok()) {
    return Fail(std::string("cannot write the log of ") + run.name);
  }
  recording = &the_recording;
  std::atexit(FinishStopped);
  SetFileChangeObserver(the_recording.recorder.get());
  const int status = Night(run.args);
  Finish(status == 0 ? "0" : "stopped");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: record_runs OUT_DIR DUMP_TOOL RUN\n");
    return 2;
  }
  std::error_code ec;
  const fs::path out = fs::absolute(argv[1], ec);
  const fs::path dump_tool = fs::absolute(argv[2], ec);
  fs::create_directories(out, ec);
  fs::current_path(out, ec);
  if (ec) {
    Fail("cannot enter " + out.string());
    return 1;
  }
  const Run runs[] = {
      {"FirstNight", 0, {}, nullptr},
      {"SecondNight", 1, {}, nullptr},
      {"NightWhoseCommitFails", 1, {}, RefuseThePortFile},
      {"Undo", 1, {"--undo"}, nullptr},
  };
  for (const Run& run : runs) {
    if (run.name != std::string(argv[3])) continue;
    return Record(run, out, dump_tool) ? 0 : 1;
  }
  Fail(std::string("no run named ") + argv[3]);
  return 2;
}
