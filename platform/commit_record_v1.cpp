// The record of the first released version, kept while a released
// version may have left one stopped in a game's folder: this version never
// writes one. It is a file under the commit folder's name, its steps R, M,
// D, A, I and X with the names only (no states, no kept files, no
// direction), and a start finishes it: it keeps no copies to take back.
#include <set>
#include <string>

#include "platform/commit_parts.h"

namespace {

constexpr const char* kHeader1 = "VEXORED COMMIT 1\r\n";

using Kind = CommitStep::Kind;

}  // namespace

bool ReadVersion1Header(const std::string& bytes, std::size_t* pos) {
  const std::string header = kHeader1;
  if (bytes.compare(0, header.size(), header) != 0) return false;
  *pos = header.size();
  return true;
}

bool DecodeVersion1Step(FieldReader& in, CommitStep* step) {
  switch (step->kind) {
    case Kind::kReplace:
    case Kind::kMove:
    case Kind::kInstallFolder:
      return in.Text(&step->name) && in.Text(&step->target);
    case Kind::kDelete:
    case Kind::kRemoveFolder:
      if (!in.Text(&step->name)) return false;
      if (step->kind == Kind::kDelete) step->target = step->name;
      return true;
    case Kind::kAppend:
      if (!in.Text(&step->target)) return false;
      step->name = step->target;
      return in.Number(&step->offset) && in.Text(&step->tail) &&
             in.Text(&step->data);
  }
  return false;
}

IoStatus FinishVersion1(const CommitRecord& record,
                        std::chrono::milliseconds retry) {
  IoStatus status = ApplyForward(record, nullptr, retry, nullptr);
  if (!status.ok()) return status;
  std::set<std::string> folders = {""};
  for (const CommitStep& step : record.steps) {
    folders.insert(
        ParentOf(step.kind == Kind::kRemoveFolder ? step.name : step.target));
  }
  status = SyncFolders(folders);
  if (status.ok()) status = DeleteFile(kCommitFolderName);
  return status;
}
