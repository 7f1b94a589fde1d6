// The command line's options.
#include "driver/options.h"

#include "platform/files.h"

namespace {

struct Spelling {
  const char* text;
  Action action;
};

// Every spelling of every action; --force is apart, it only qualifies.
const Spelling kSpellings[] = {
    {"--check", Action::kCheck},     {"/check", Action::kCheck},
    {"--preview", Action::kPreview}, {"/preview", Action::kPreview},
    {"--undo", Action::kUndo},       {"/undo", Action::kUndo},
    {"--discard", Action::kDiscard}, {"/discard", Action::kDiscard},
    {"--help", Action::kHelp},       {"-h", Action::kHelp},
    {"/?", Action::kHelp},           {"/h", Action::kHelp},
    {"--version", Action::kVersion}, {"/version", Action::kVersion},
};

bool IsForce(const std::string& arg) {
  return SameIgnoringCase(arg, "--force") || SameIgnoringCase(arg, "/force");
}

// A lone "-" counts as an option and ends up refused; an empty argument, "3" or "help" does not
// and is skipped.
bool LooksLikeAnOption(const std::string& arg) {
  return !arg.empty() && (arg[0] == '-' || arg[0] == '/');
}

}  // namespace

// Reads left to right and returns at the first unknown or conflicting option. What was read before
// it stays set, so "--check --bogus" gives kCheck with `refused` "--bogus": callers must test
// `refused` before `action`.
Options ParseOptions(const std::vector<std::string>& args) {
  Options options;
  bool have_action = false;
  std::string force_word;
  for (const std::string& arg : args) {
    if (!LooksLikeAnOption(arg)) continue;
    if (IsForce(arg)) {
      options.force = true;
      force_word = arg;
      continue;
    }
    const Spelling* found = nullptr;
    for (const Spelling& spelling : kSpellings) {
      if (SameIgnoringCase(arg, spelling.text)) found = &spelling;
    }
    if (found == nullptr) {
      options.refused = arg;
      options.why = "is no option of VEXORED";
      return options;
    }
    // The same action twice passes, in either spelling. Without `have_action` the first option
    // would clash with the default kNight.
    if (have_action && found->action != options.action) {
      options.refused = arg;
      options.why = "cannot go with the option before it: one at a time";
      return options;
    }
    have_action = true;
    options.action = found->action;
  }
  // Judged only after the loop, because --force may stand before --undo. Alone it leaves the
  // action at kNight and is refused, in the spelling typed.
  if (options.force && options.action != Action::kUndo) {
    options.refused = force_word;
    options.why = "goes only with --undo";
  }
  return options;
}
