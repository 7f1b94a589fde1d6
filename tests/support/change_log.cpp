// Writing and reading the log of a run's file changes.
#include "support/change_log.h"

#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

// Turns the file changes of a run into a binary log and back. Before can refuse a change; After
// hands changes to Put, which appends one record for each. A child program's own changes are not
// reported singly, so After compares the list file with the copy remembered in list_ and
// list_there_, and logs a create, a write and a rename when they differ. ReadChangeLog has to read
// the fields in the order and sizes in which Put writes them.
constexpr const char* kRecordListName = "KELTEMP.DAT";

// Writes the length as eight raw bytes in the machine's own byte order, then the text, which may
// therefore hold zeros and line ends: "abc" takes 11 bytes.
void PutText(std::FILE* out, const std::string& text) {
  const std::uint64_t size = text.size();
  std::fwrite(&size, sizeof size, 1, out);
  std::fwrite(text.data(), 1, text.size(), out);
}

bool GetText(std::FILE* in, std::string* text) {
  std::uint64_t size = 0;
  if (std::fread(&size, sizeof size, 1, in) != 1) return false;
  // No record of a log is longer than the log's own longest file may be.
  if (size > (std::uint64_t(1) << 31)) return false;
  text->assign(static_cast<std::size_t>(size), '\0');
  // An empty text is whole without a read; fewer bytes than the length promised mean a record cut
  // short.
  return size == 0 || std::fread(&(*text)[0], 1, text->size(), in) == size;
}

std::string FileOrNothing(const fs::path& path, bool* exists) {
  std::error_code ec;
  *exists = fs::is_regular_file(path, ec);
  if (!*exists) return std::string();
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string ForwardSlashes(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

}  // namespace

ChangeRecorder::ChangeRecorder(const fs::path& log,
                               std::function<bool(const FileChange&)> refuse,
                               std::function<void(const FileChange&)> meanwhile)
    : out_(std::fopen(log.string().c_str(), "wb")),
      refuse_(std::move(refuse)),
      meanwhile_(std::move(meanwhile)) {
  std::error_code ec;
  // Taken once, here: the recorder has to be made when the game folder is already the current
  // directory, or Relative will not shorten its paths.
  folder_ = ForwardSlashes(fs::current_path(ec).string());
  if (folder_.empty() || folder_.back() != '/') folder_ += '/';
  // A list that is there from the start is the state to compare with, and is not logged as a
  // change.
  list_ = FileOrNothing(kRecordListName, &list_there_);
}

ChangeRecorder::~ChangeRecorder() {
  if (out_ != nullptr) std::fclose(out_);
}

IoStatus ChangeRecorder::Before(const FileChange& change) {
  // Runs ahead of the refusal, so it is told of refused changes too.
  if (meanwhile_) meanwhile_(change);
  if (refuse_ && refuse_(change)) {
    return ErrorStatus(5, "rename", change.path + " (refused by the test)");
  }
  return OkStatus();
}

void ChangeRecorder::After(const FileChange& change) {
  if (change.kind != FileChange::Kind::kChild) {
    // What the list was before the tool ran next: gone, once vexored
    // removed it.
    if (change.kind == FileChange::Kind::kDelete &&
        Relative(change.path) == kRecordListName) {
      // With the old list forgotten, a new one is logged even when its bytes equal those of the
      // deleted one.
      list_.clear();
      list_there_ = false;
    }
    Put(change);
    return;
  }
  bool there = false;
  const std::string list = FileOrNothing(kRecordListName, &there);
  if (there == list_there_ && list == list_) return;
  FileChange made;
  made.kind = FileChange::Kind::kCreate;
  made.path = "KELTEMP.TMP";
  Put(made);
  made.kind = FileChange::Kind::kWrite;
  made.data = list;
  Put(made);
  made.kind = FileChange::Kind::kRename;
  // The path is still KELTEMP.TMP, the file just written, so this is the rename's source.
  made.to = kRecordListName;
  made.data.clear();
  Put(made);
  list_ = list;
  list_there_ = there;
}

// `path` below the current directory, as the game folder's own name; any
// other path as it is.
std::string ChangeRecorder::Relative(const std::string& path) const {
  const std::string forward = ForwardSlashes(path);
  if (forward.size() <= folder_.size()) return forward;
  // The folder "c:/game/" turns "C:\Game\A.DAT" into "A.DAT". As it ends in a slash,
  // "c:/games/A.DAT" differs at the "s" and stays whole.
  for (std::size_t i = 0; i < folder_.size(); ++i) {
    // Windows names a folder in any case.
    if (std::tolower(static_cast<unsigned char>(forward[i])) !=
        std::tolower(static_cast<unsigned char>(folder_[i]))) {
      return forward;
    }
  }
  return forward.substr(folder_.size());
}

void ChangeRecorder::Put(const FileChange& change) {
  if (out_ == nullptr) return;
  std::fputc(static_cast<int>(change.kind), out_);
  std::fputc(change.write_through ? 1 : 0, out_);
  std::fwrite(&change.offset, sizeof change.offset, 1, out_);
  PutText(out_, Relative(change.path));
  PutText(out_, change.to.empty() ? change.to : Relative(change.to));
  PutText(out_, change.data);
  // Flushed after each record, so that a process that ends abruptly in a later change leaves this
  // one in the log.
  std::fflush(out_);
}

std::vector<FileChange> ReadChangeLog(const fs::path& log) {
  std::vector<FileChange> changes;
  std::FILE* in = std::fopen(log.string().c_str(), "rb");
  if (in == nullptr) return changes;
  for (;;) {
    const int kind = std::fgetc(in);
    const int through = std::fgetc(in);
    if (kind == EOF || through == EOF) break;
    FileChange change;
    change.kind = static_cast<FileChange::Kind>(kind);
    change.write_through = through == 1;
    if (std::fread(&change.offset, sizeof change.offset, 1, in) != 1 ||
        !GetText(in, &change.path) || !GetText(in, &change.to) ||
        !GetText(in, &change.data)) {
      break;
    }
    changes.push_back(std::move(change));
  }
  std::fclose(in);
  return changes;
}
