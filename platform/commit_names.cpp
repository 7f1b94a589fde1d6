// The names a commit record may hold, and the reading of a record that
// refuses any other.
#include "platform/commit_names.h"

#include <cstring>

#include "platform/commit_files.h"

namespace {

// Of a name shown in the refusal, this many characters at most.
constexpr std::size_t kShownLength = 60;

// The folder part of `name`, up to and with its last separator. A
// backslash counts as one on every system: where it is none, a name that
// holds one still names no file of the game.
std::string FolderPart(const std::string& name) {
  const std::size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? "" : name.substr(0, slash + 1);
}

// True when `name` names an entry of a folder and nothing beyond it.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string::npos;
}

// `name` fit for one console line: control characters (a crafted record
// may hold any byte) as '?', and cut when long.
std::string Shown(const std::string& name) {
  std::string shown;
  for (const char c : name.substr(0, kShownLength)) {
    const auto byte = static_cast<unsigned char>(c);
    shown += byte < 0x20 || byte == 0x7F ? '?' : c;
  }
  if (name.size() > kShownLength) shown += "...";
  return shown;
}

bool SameName(const std::string& name, const std::string& allowed) {
  const std::string folder = FolderPart(name);
  const std::string allowed_folder = FolderPart(allowed);
  return folder == allowed_folder &&
         SameIgnoringCase(name.substr(folder.size()),
                          allowed.substr(allowed_folder.size()));
}

}  // namespace

bool IsNameOfTheGame(const std::string& name,
                     const std::vector<std::string>& game_files) {
  if (name.empty() || FolderPart(name).size() == name.size()) return false;
  for (const CommitName& own : CommitNames()) {
    if (own.named_by_records && SameName(name, own.name)) return true;
  }
  for (const std::string& allowed : game_files) {
    if (SameName(name, allowed)) return true;
  }
  return false;
}

IoStatus CheckRecordNames(const CommitRecord& record,
                          const std::vector<std::string>& game_files,
                          const std::string& record_name) {
  using Kind = CommitStep::Kind;
  const std::string* outside = nullptr;
  // A name a step needs must be there; one it does not need may be empty.
  auto check = [&](const std::string& name, bool needed) {
    if (outside != nullptr || (name.empty() && !needed)) return;
    if (!IsNameOfTheGame(name, game_files)) outside = &name;
  };
  check(record.note, false);
  for (const CommitStep& step : record.steps) {
    check(step.target, step.kind != Kind::kRemoveFolder);
    check(step.name, step.kind == Kind::kReplace || step.kind == Kind::kMove ||
                         step.kind == Kind::kInstallFolder ||
                         step.kind == Kind::kRemoveFolder);
    if (outside == nullptr && !step.kept.empty() && !IsPlainName(step.kept)) {
      outside = &step.kept;
    }
  }
  if (outside == nullptr) return OkStatus();
  IoStatus refused =
      ErrorStatus(dos_error::kInvalidNumber, "use",
                  record_name + ", which names \"" + Shown(*outside) + "\"");
  refused.detail = kOutsideTheGameText;
  return refused;
}

bool NamesOutsideTheGame(const IoStatus& status) {
  return status.number == dos_error::kInvalidNumber &&
         status.detail == kOutsideTheGameText;
}

IoStatus ReadRecordOfTheGame(const std::string& list,
                             const std::vector<std::string>& game_files,
                             CommitRecord* record) {
  *record = CommitRecord{};
  std::string folder = FolderPart(list);
  if (!folder.empty()) folder.pop_back();
  IoStatus status =
      folder.empty() ? OkStatus() : RefuseSymbolicLink(folder, "read");
  if (status.ok()) status = RefuseSymbolicLink(list, "read");
  if (status.ok()) status = CommitRecord::Read(list, record);
  if (status.ok()) {
    status = CheckRecordNames(*record, game_files, ResolveFileName(list));
  }
  if (!status.ok()) *record = CommitRecord{};
  return status;
}
