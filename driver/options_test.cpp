// The command line: every spelling of every option, and the arguments that
// are refused before anything is done.
#include "driver/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One command line and what parsing must make of it. `refused` holds the argument exactly as
// typed, so "/FORCE" does not match "--force". For a refused row `action` and `force` only record
// what was read up to the refusal; the loop below does not compare them.
struct Case {
  std::vector<std::string> args;
  Action action;
  bool force;
  std::string refused;  // empty: accepted
};

// A table test: a new option needs a row for each spelling, and one for each combination that must
// be refused. The rows with two options fix the order rule too: of "--check", "--undo" it is the
// second that is refused, while a misplaced --force is named wherever it stands.
TEST(Options, EverySpellingAndEveryRefusal) {
  const Case cases[] = {
      {{}, Action::kNight, false, ""},
      {{"3"}, Action::kNight, false, ""},  // a node number: no option
      {{"help"}, Action::kNight, false, ""},
      {{"--check"}, Action::kCheck, false, ""},
      {{"/CHECK"}, Action::kCheck, false, ""},
      {{"/check"}, Action::kCheck, false, ""},
      {{"--Check"}, Action::kCheck, false, ""},
      {{"--preview"}, Action::kPreview, false, ""},
      {{"/PREVIEW"}, Action::kPreview, false, ""},
      {{"/Preview", "3"}, Action::kPreview, false, ""},
      {{"--undo"}, Action::kUndo, false, ""},
      {{"/UNDO", "/FORCE"}, Action::kUndo, true, ""},
      {{"--force", "--undo"}, Action::kUndo, true, ""},
      {{"--discard"}, Action::kDiscard, false, ""},
      {{"/Discard"}, Action::kDiscard, false, ""},
      {{"--help"}, Action::kHelp, false, ""},
      {{"-h"}, Action::kHelp, false, ""},
      {{"-H"}, Action::kHelp, false, ""},
      {{"/?"}, Action::kHelp, false, ""},
      {{"/H"}, Action::kHelp, false, ""},
      {{"--version"}, Action::kVersion, false, ""},
      {{"/VERSION"}, Action::kVersion, false, ""},
      {{"--check", "--check"}, Action::kCheck, false, ""},
      // Mistyped, of another program, or not ours: refused, wherever they
      // stand.
      {{"--chek"}, Action::kNight, false, "--chek"},
      {{"-check"}, Action::kNight, false, "-check"},
      {{"-v"}, Action::kNight, false, "-v"},
      {{"-?"}, Action::kNight, false, "-?"},
      {{"--undo=1"}, Action::kNight, false, "--undo=1"},
      {{"--bogus"}, Action::kNight, false, "--bogus"},
      {{"--check", "--bogus"}, Action::kCheck, false, "--bogus"},
      {{"3", "/X"}, Action::kNight, false, "/X"},
      {{"-"}, Action::kNight, false, "-"},
      {{"--check", "--undo"}, Action::kCheck, false, "--undo"},
      {{"--preview", "--check"}, Action::kPreview, false, "--check"},
      {{"/undo", "/preview"}, Action::kUndo, false, "/preview"},
      {{"--preview", "--force"}, Action::kPreview, true, "--force"},
      {{"--previews"}, Action::kNight, false, "--previews"},
      {{"--force"}, Action::kNight, true, "--force"},
      {{"--check", "/FORCE"}, Action::kCheck, true, "/FORCE"},
  };
  for (const Case& c : cases) {
    // Joins the arguments, a blank after each, so that a failure tells which row it came from; the
    // row without arguments gives an empty name.
    std::string name;
    for (const std::string& arg : c.args) name += arg + " ";
    const Options options = ParseOptions(c.args);
    EXPECT_EQ(options.refused, c.refused) << name;
    // Both texts must be empty or both filled: a refusal without a reason fails here, and so does
    // a reason without a refusal. The wording of the reason is left free.
    EXPECT_FALSE(options.refused.empty() != options.why.empty()) << name;
    // Only an accepted command line has an action to be carried out, so only there do the action
    // and the force flag have to match.
    if (c.refused.empty()) {
      EXPECT_EQ(options.action, c.action) << name;
      EXPECT_EQ(options.force, c.force) << name;
    }
  }
}

}  // namespace
