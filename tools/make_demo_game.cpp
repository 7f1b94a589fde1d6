// make_demo_game: writes a consistent demo game directory.
//   make_demo_game DIR [--sectors N] [--ports P] [--seed S]
//                      [--kelvexro PATH] [--events all|none|LIST] [--plain]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "demo_game.h"

namespace {

// Turns the command line into a DemoGameOptions, hands it to MakeDemoGame and prints one summary
// line. main walks the arguments once and stores each accepted value at once, so a repeated
// numeric option keeps its last value. ParseNumber checks the numeric options, and Usage is the
// help printed on stderr when the arguments are rejected. The exit status is 2 for a bad command
// line, 1 when the game could not be made and 0 on success.
void Usage() {
  std::fprintf(
      stderr,
      "usage: make_demo_game DIR [--sectors N] [--ports P] [--seed S]\n"
      "                      [--kelvexro PATH] [--events all|none|LIST] "
      "[--plain]\n"
      "  --sectors N   sectors in the universe, %d to %d (default 1000)\n"
      "  --ports P     ports, %d to %d and at most N (default: %d, at most "
      "N/2)\n"
      "  --seed S      the same seed gives the same game (default 1)\n"
      "  --kelvexro    the dump tool binary to copy into DIR\n"
      "  --plain       the bulletin template without colour codes, as on a\n"
      "                board without ANSI\n"
      "  --events      switches on in KELVEXOR.CFG: all (default), none,\n"
      "                or a comma-separated list of:",
      kMinDemoSectors, kMaxDemoSectors, kMinDemoPorts, kMaxDemoPorts,
      kMaxDemoPorts);
  for (const auto& name : DemoEventNames())
    std::fprintf(stderr, " %s", name.c_str());
  std::fprintf(stderr, "\n");
}

bool ParseNumber(const std::string& text, long long min, long long max,
                 long long* value) {
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  // strtoll stops at the first character it cannot use, so "12x" is refused here. A number too
  // large for long long comes back clamped to its limit, which lies outside the ranges main
  // passes.
  if (text.empty() || *end != '\0' || v < min || v > max) return false;
  *value = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  DemoGameOptions options;
  bool have_dir = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    long long number = 0;
    std::string err;
    // The value is consumed inside the condition: when it does not parse, no later branch matches
    // the option and the last one reports it. The game's own limits are left to MakeDemoGame.
    if (arg == "--sectors" && has_value &&
        ParseNumber(argv[++i], 0, 1000000, &number)) {
      options.sectors = static_cast<int>(number);
    } else if (arg == "--ports" && has_value &&
               ParseNumber(argv[++i], 1, 1000000, &number)) {
      // 0 is refused as a value because it stands for the default count.
      options.ports = static_cast<int>(number);
    } else if (arg == "--seed" && has_value &&
               ParseNumber(argv[++i], 0, 4294967295LL, &number)) {
      options.seed = static_cast<std::uint32_t>(number);
    } else if (arg == "--kelvexro" && has_value) {
      options.kelvexro = argv[++i];
    } else if (arg == "--plain") {
      options.plain_template = true;
    } else if (arg == "--events" && has_value) {
      if (!ParseDemoEvents(argv[++i], &options.events, &err)) {
        std::fprintf(stderr, "make_demo_game: %s\n", err.c_str());
        Usage();
        return 2;
      }
    } else if (!arg.empty() && arg[0] != '-' && !have_dir) {
      options.directory = arg;
      have_dir = true;
    } else {
      std::fprintf(stderr, "make_demo_game: bad argument \"%s\"\n",
                   arg.c_str());
      Usage();
      return 2;
    }
  }
  if (!have_dir) {
    Usage();
    return 2;
  }
  std::string err;
  if (!MakeDemoGame(options, &err)) {
    std::fprintf(stderr, "make_demo_game: %s\n", err.c_str());
    return 1;
  }
  // options still holds 0 when no count was given, so the default is worked out for the report.
  const int ports =
      options.ports == 0 ? DefaultDemoPorts(options.sectors) : options.ports;
  std::printf("make_demo_game: %s: %d sectors, %d ports, seed %lu\n",
              options.directory.string().c_str(), options.sectors, ports,
              static_cast<unsigned long>(options.seed));
  return 0;
}
