// The command line of vexored: the options it knows, each in the DOS way
// (/CHECK) and the Unix way (--check), in any case. Any other argument that
// begins with '-' or '/' is refused, wherever it stands, before anything is
// touched: a mistyped option must never run a night. Plain words are left
// alone (a board's event may pass a node number).
#pragma once

#include <string>
#include <vector>

enum class Action {
  kNight,    // no option: the night
  kCheck,    // --check /CHECK
  kPreview,  // --preview /PREVIEW
  kUndo,     // --undo /UNDO, with --force /FORCE
  kDiscard,  // --discard /DISCARD
  kHelp,     // --help -h /? /H
  kVersion,  // --version /VERSION
};

struct Options {
  Action action = Action::kNight;
  bool force = false;
  // Not empty when the arguments are refused: the argument at fault, and
  // why ("is no option of VEXORED", "goes only with --undo", ...).
  std::string refused;
  std::string why;
};

Options ParseOptions(const std::vector<std::string>& args);

// The exit status of a refused command line (DOS: invalid parameter).
constexpr int kBadOptionStatus = 87;
