// The commit record: its encoding, its durable write and the idempotent
// changes it names.
//
// Encoding, one line per entry, every text field length-counted so that any
// byte may stand in a name or in appended data:
//   VEXORED COMMIT 1
//   N <len>:<note>
//   R <len>:<temp name> <len>:<target>
//   M <len>:<temp name> <len>:<target>
//   D <len>:<name>
//   A <len>:<name> <before> <len>:<tail> <len>:<data>
//   I <len>:<folder> <len>:<target>
//   X <len>:<folder>
//   END <FNV-1a 64 of every byte before this line, 16 hex digits>
#include "platform/commit.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "platform/dos_text.h"
#include "platform/files_os.h"
#include "platform/process.h"

namespace {

constexpr const char* kHeader = "VEXORED COMMIT 1\r\n";
constexpr const char* kEnd = "END ";
constexpr std::size_t kEndMarkScan = 128;

std::uint64_t Fnv1a(const std::string& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string Hex16(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx",
                static_cast<unsigned long long>(value));
  return text;
}

void PutField(std::string& out, const std::string& field) {
  out += ' ';
  out += std::to_string(field.size());
  out += ':';
  out += field;
}

// Reads the fields of one entry from `bytes` at `*pos`.
class FieldReader {
 public:
  FieldReader(const std::string& bytes, std::size_t pos)
      : bytes_(bytes), pos_(pos) {}
  std::size_t pos() const { return pos_; }

  bool Number(std::uint64_t* value) {
    if (!Char(' ')) return false;
    return Digits(value);
  }
  bool Text(std::string* text) {
    std::uint64_t size = 0;
    if (!Number(&size) || !Char(':')) return false;
    if (size > bytes_.size() - pos_) return false;
    *text = bytes_.substr(pos_, static_cast<std::size_t>(size));
    pos_ += static_cast<std::size_t>(size);
    return true;
  }
  bool LineEnd() { return Char('\r') && Char('\n'); }
  bool Char(char c) {
    if (pos_ >= bytes_.size() || bytes_[pos_] != c) return false;
    ++pos_;
    return true;
  }

 private:
  bool Digits(std::uint64_t* value) {
    *value = 0;
    const std::size_t start = pos_;
    while (pos_ < bytes_.size() && bytes_[pos_] >= '0' && bytes_[pos_] <= '9' &&
           pos_ - start < 19) {
      *value = *value * 10 + std::uint64_t(bytes_[pos_] - '0');
      ++pos_;
    }
    return pos_ > start;
  }

  const std::string& bytes_;
  std::size_t pos_;
};

bool EntryExists(const std::string& name) {
  return FileNameExists(name);
}

// Reads `size` bytes of `file` from `offset` into `out`.
IoStatus ReadRange(File& file, std::uint64_t offset, std::size_t size,
                   std::string* out) {
  out->assign(size, '\0');
  IoStatus status = file.Seek(offset);
  if (status.ok() && size > 0) status = file.Read(&(*out)[0], size);
  return status;
}

// The end of the text in `file` of `size` bytes: `*end` is where its first
// Ctrl-Z within the last 128 bytes stands, or its size, and `*mark` the
// bytes from there on.
IoStatus FindEndMark(File& file, std::uint64_t size, std::uint64_t* end,
                     std::string* mark) {
  const std::uint64_t from = size > kEndMarkScan ? size - kEndMarkScan : 0;
  std::string last;
  IoStatus status =
      ReadRange(file, from, static_cast<std::size_t>(size - from), &last);
  if (!status.ok()) return status;
  const std::size_t at = last.find(kDosEndOfFile);
  *end = at == std::string::npos ? size : from + at;
  *mark = at == std::string::npos ? "" : last.substr(at);
  return OkStatus();
}

// Where an append goes, as far as an earlier try made it.
struct AppendPlace {
  enum Kind {
    kDone,    // the data are there already
    kAt,      // write the data from `offset` on
    kAtEnd,   // after another program's lines, its end mark cut
  } kind;
  std::size_t offset;
};

// The place of the append of `data`, from `seen`, the bytes from where the
// record found the file's end (`tail` then). Nothing but that end mark or a
// part of the data there: an earlier try stopped part way, and the data go
// there. The data there, or after another program's lines: done. A part of
// them at the end, starting a line: the rest goes after it.
AppendPlace PlaceOfAppend(const std::string& seen, const std::string& tail,
                          const std::string& data) {
  if (seen.compare(0, data.size(), data) == 0) return {AppendPlace::kDone, 0};
  if (seen == tail || data.compare(0, seen.size(), seen) == 0) {
    return {AppendPlace::kAt, 0};
  }
  if (seen.find(data) != std::string::npos) return {AppendPlace::kDone, 0};
  for (std::size_t part = std::min(seen.size(), data.size() - 1); part > 0;
       --part) {
    const std::size_t at = seen.size() - part;
    if ((at == 0 || seen[at - 1] == '\n') &&
        seen.compare(at, part, data, 0, part) == 0) {
      return {AppendPlace::kAt, at};
    }
  }
  return {AppendPlace::kAtEnd, 0};
}

// The append of `step`: made once whatever has been made of it before.
IoStatus ApplyAppend(const CommitStep& step) {
  const std::string name = ResolveFileName(step.name);
  File file;
  IoStatus status = file.Open(name, OpenMode::kReadWrite);
  if (!status.ok() && !FileNameExists(name)) {
    status = file.Open(name, OpenMode::kCreate);
  }
  if (!status.ok()) return status;
  std::uint64_t size = 0;
  status = file.Size(&size);
  if (!status.ok()) return status;
  std::uint64_t write_at = size;
  std::string seen;
  bool after_others = true;
  if (size >= step.before) {
    status = ReadRange(file, step.before,
                       static_cast<std::size_t>(size - step.before), &seen);
    if (!status.ok()) return status;
    const AppendPlace place = PlaceOfAppend(seen, step.tail, step.data);
    if (place.kind == AppendPlace::kDone) return file.Close();
    if (place.kind == AppendPlace::kAt) {
      write_at = step.before + place.offset;
      after_others = false;
    }
  }
  if (after_others && size > 0) {
    // Appending after another program's lines: cut its end mark first, as
    // every append to a DOS text file does.
    const std::uint64_t from = size > kEndMarkScan ? size - kEndMarkScan : 0;
    status = ReadRange(file, from, static_cast<std::size_t>(size - from), &seen);
    if (!status.ok()) return status;
    const std::size_t mark = seen.find(kDosEndOfFile);
    if (mark != std::string::npos) write_at = from + mark;
  }
  status = file.Close();
  if (status.ok() && write_at < size) status = ResizeFile(name, write_at);
  if (status.ok()) status = file.Open(name, OpenMode::kReadWrite);
  if (status.ok()) status = file.Seek(write_at);
  if (status.ok()) status = file.Write(step.data.data(), step.data.size());
  if (status.ok()) status = file.Sync();
  if (status.ok()) status = file.Close();
  return status;
}

// Renames `from` over `to`, trying again while the failure is one that may
// pass (a file held open by another program) and `retry` has not passed.
IoStatus RenameWithRetry(const std::string& from, const std::string& to,
                         std::chrono::milliseconds retry) {
  const auto give_up = std::chrono::steady_clock::now() + retry;
  for (;;) {
    IoStatus status =
        ReplaceByRename(ResolveFileName(from), ResolveFileName(to),
                        Durability::kSystem);
    if (status.ok() || !RenameFailureMayPass(status.number) ||
        std::chrono::steady_clock::now() >= give_up) {
      return status;
    }
    SleepMilliseconds(100);
  }
}

std::string ParentOf(const std::string& name) {
  const std::size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? "" : name.substr(0, slash + 1);
}

}  // namespace

void CommitRecord::Add(CommitStep::Kind kind, const std::string& name,
                       const std::string& target) {
  CommitStep step;
  step.kind = kind;
  step.name = name;
  step.target = target;
  steps_.push_back(std::move(step));
}

void CommitRecord::AddReplace(const std::string& temp_name,
                              const std::string& target) {
  Add(CommitStep::Kind::kReplace, temp_name, target);
}

void CommitRecord::AddMove(const std::string& temp_name,
                           const std::string& target) {
  Add(CommitStep::Kind::kMove, temp_name, target);
}

void CommitRecord::AddDelete(const std::string& name) {
  Add(CommitStep::Kind::kDelete, name, "");
}

IoStatus CommitRecord::AddAppend(const std::string& name,
                                 const std::string& data) {
  if (data.empty()) return OkStatus();
  CommitStep step;
  step.kind = CommitStep::Kind::kAppend;
  step.name = ResolveFileName(name);
  step.data = data;
  if (FileNameExists(step.name)) {
    File file;
    std::uint64_t size = 0;
    IoStatus status = file.Open(step.name, OpenMode::kRead);
    if (status.ok()) status = file.Size(&size);
    if (status.ok()) status = FindEndMark(file, size, &step.before, &step.tail);
    if (status.ok()) status = file.Close();
    if (!status.ok()) return status;
  }
  steps_.push_back(std::move(step));
  return OkStatus();
}

void CommitRecord::AddInstallFolder(const std::string& folder,
                                    const std::string& target) {
  Add(CommitStep::Kind::kInstallFolder, folder, target);
}

void CommitRecord::AddRemoveFolder(const std::string& folder) {
  Add(CommitStep::Kind::kRemoveFolder, folder, "");
}

std::string CommitRecord::Encode() const {
  std::string out = kHeader;
  out += 'N';
  PutField(out, note);
  out += "\r\n";
  for (const CommitStep& step : steps_) {
    out += static_cast<char>(step.kind);
    PutField(out, step.name);
    switch (step.kind) {
      case CommitStep::Kind::kReplace:
      case CommitStep::Kind::kMove:
      case CommitStep::Kind::kInstallFolder:
        PutField(out, step.target);
        break;
      case CommitStep::Kind::kAppend:
        out += ' ';
        out += std::to_string(step.before);
        PutField(out, step.tail);
        PutField(out, step.data);
        break;
      case CommitStep::Kind::kDelete:
      case CommitStep::Kind::kRemoveFolder:
        break;
    }
    out += "\r\n";
  }
  out += kEnd + Hex16(Fnv1a(out)) + "\r\n";
  return out;
}

bool CommitRecord::Decode(const std::string& bytes, CommitRecord* record) {
  *record = CommitRecord{};
  const std::string header = kHeader;
  if (bytes.compare(0, header.size(), header) != 0) return false;
  FieldReader in(bytes, header.size());
  if (!in.Char('N') || !in.Text(&record->note) || !in.LineEnd()) return false;
  for (;;) {
    const std::size_t line = in.pos();
    if (bytes.compare(line, 4, kEnd) == 0) {
      const std::string expected =
          kEnd + Hex16(Fnv1a(bytes.substr(0, line))) + "\r\n";
      return bytes.compare(line, std::string::npos, expected) == 0;
    }
    if (line >= bytes.size()) return false;
    CommitStep step;
    step.kind = static_cast<CommitStep::Kind>(bytes[line]);
    in.Char(bytes[line]);
    bool ok = in.Text(&step.name);
    switch (step.kind) {
      case CommitStep::Kind::kReplace:
      case CommitStep::Kind::kMove:
      case CommitStep::Kind::kInstallFolder:
        ok = ok && in.Text(&step.target);
        break;
      case CommitStep::Kind::kAppend:
        ok = ok && in.Number(&step.before) && in.Text(&step.tail) &&
             in.Text(&step.data);
        break;
      case CommitStep::Kind::kDelete:
      case CommitStep::Kind::kRemoveFolder:
        break;
      default:
        return false;
    }
    if (!ok || !in.LineEnd()) return false;
    record->steps_.push_back(std::move(step));
  }
}

IoStatus CommitRecord::Write(const std::string& name) const {
  const std::string bytes = Encode();
  ReplacementFile file;
  IoStatus status = file.Create(name);
  if (status.ok()) status = file.Write(bytes.data(), bytes.size());
  if (status.ok()) status = file.Commit(Durability::kDisk);
  return status;
}

IoStatus CommitRecord::Read(const std::string& name, CommitRecord* record,
                            bool* found) {
  *found = FileNameExists(name);
  if (!*found) return OkStatus();
  std::vector<std::uint8_t> bytes;
  IoStatus status = ReadWholeFile(name, &bytes);
  if (!status.ok()) return status;
  if (!Decode(std::string(bytes.begin(), bytes.end()), record)) {
    IoStatus damaged =
        ErrorStatus(dos_error::kInvalidNumber, "read", ResolveFileName(name));
    damaged.detail = "not a whole commit record";
    return damaged;
  }
  return OkStatus();
}

IoStatus CommitRecord::Apply(std::chrono::milliseconds retry) const {
  std::set<std::string> folders;
  for (const CommitStep& step : steps_) {
    IoStatus status;
    switch (step.kind) {
      case CommitStep::Kind::kReplace:
        // A temporary file that is gone was renamed by an earlier try.
        if (EntryExists(step.name)) {
          status = RenameWithRetry(step.name, step.target, retry);
        }
        folders.insert(ParentOf(step.target));
        break;
      case CommitStep::Kind::kMove:
        if (EntryExists(step.name)) {
          if (EntryExists(step.target)) status = DeleteFile(step.target);
          if (status.ok()) {
            status = RenameWithRetry(step.name, step.target, retry);
          }
        }
        folders.insert(ParentOf(step.target));
        break;
      case CommitStep::Kind::kDelete:
        if (EntryExists(step.name)) status = DeleteFile(step.name);
        folders.insert(ParentOf(step.name));
        break;
      case CommitStep::Kind::kAppend:
        status = ApplyAppend(step);
        break;
      case CommitStep::Kind::kInstallFolder:
        // The new folder is there until its rename: until then the old one
        // may go, whatever an earlier try removed of it.
        if (EntryExists(step.name)) {
          status = RemoveDirectoryTree(step.target);
          if (status.ok()) status = RenameWithRetry(step.name, step.target, retry);
        }
        folders.insert(ParentOf(step.target));
        break;
      case CommitStep::Kind::kRemoveFolder:
        status = RemoveDirectoryTree(step.name);
        folders.insert(ParentOf(step.name));
        break;
    }
    if (!status.ok()) return status;
  }
  for (const std::string& folder : folders) {
    IoStatus status = SyncDirectory(folder);
    if (!status.ok()) return status;
  }
  return OkStatus();
}
