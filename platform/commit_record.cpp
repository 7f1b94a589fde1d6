// The commit's record (kCommitListName): its bytes and its checksum. A start
// carries a record out without asking, so a record is read only when it
// is whole: its every field length-counted, its last line the checksum of
// all before it.
//
// The record, one line per entry, every text field length-counted so that
// any byte may stand in a name or in appended data:
//   VEXORED COMMIT 3
//   N <len>:<note>
//   W <direction F|B> <end U|N>
//   R <len>:<temp name> <len>:<target> <len>:<before> <len>:<after>
//     <len>:<kept>
//   M <len>:<temp name> <len>:<target> <len>:<after>
//   D <len>:<target> <len>:<before> <len>:<kept>
//   A <len>:<target> <offset> <len>:<tail> <len>:<data>
//   END <FNV-1a 64 of every byte before this line, 16 hex digits>
// A state is "-" (no file) or "<length>:<checksum>", its checksum a
// KeyedChecksum. A record of version 2 has the same lines under the header
// "VEXORED COMMIT 2", its states' checksums a Checksum: one that an earlier
// version left is read, and turned back, in its own version. Records of
// version 1 are read in commit_record_v1.cpp.
#include <cstdio>
#include <string>

#include "platform/commit_parts.h"

namespace {

constexpr const char* kHeader2 = "VEXORED COMMIT 2\r\n";
constexpr const char* kHeader3 = "VEXORED COMMIT 3\r\n";
constexpr const char* kEnd = "END ";

using Kind = CommitStep::Kind;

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

// A step of version 2 or 3, its kind already read.
bool DecodeStep(FieldReader& in, CommitStep* step) {
  switch (step->kind) {
    case Kind::kReplace:
      return in.Text(&step->name) && in.Text(&step->target) &&
             in.State(&step->before) && in.State(&step->after) &&
             in.Text(&step->kept);
    case Kind::kMove:
      return in.Text(&step->name) && in.Text(&step->target) &&
             in.State(&step->after);
    case Kind::kDelete:
      return in.Text(&step->target) && in.State(&step->before) &&
             in.Text(&step->kept);
    case Kind::kAppend:
      return in.Text(&step->target) && in.Number(&step->offset) &&
             in.Text(&step->tail) && in.Text(&step->data);
    case Kind::kInstallFolder:
    case Kind::kRemoveFolder:
      return false;
  }
  return false;
}

}  // namespace

std::string CommitRecord::Encode() const {
  std::string out = version == 2 ? kHeader2 : kHeader3;
  out += 'N';
  PutField(out, note);
  out += "\r\nW ";
  out += static_cast<char>(direction);
  out += ' ';
  out += static_cast<char>(end);
  out += "\r\n";
  for (const CommitStep& step : steps) {
    out += static_cast<char>(step.kind);
    switch (step.kind) {
      case Kind::kReplace:
        PutField(out, step.name);
        PutField(out, step.target);
        PutField(out, step.before.Text());
        PutField(out, step.after.Text());
        PutField(out, step.kept);
        break;
      case Kind::kMove:
        PutField(out, step.name);
        PutField(out, step.target);
        PutField(out, step.after.Text());
        break;
      case Kind::kDelete:
        PutField(out, step.target);
        PutField(out, step.before.Text());
        PutField(out, step.kept);
        break;
      case Kind::kAppend:
        PutField(out, step.target);
        out += ' ';
        out += std::to_string(step.offset);
        PutField(out, step.tail);
        PutField(out, step.data);
        break;
      case Kind::kInstallFolder:
      case Kind::kRemoveFolder:
        // Made by version 1 only.
        PutField(out, step.name);
        if (step.kind == Kind::kInstallFolder) PutField(out, step.target);
        break;
    }
    out += "\r\n";
  }
  out += kEnd + Hex16(Fnv1a(out)) + "\r\n";
  return out;
}

bool CommitRecord::Decode(const std::string& bytes, CommitRecord* record) {
  *record = CommitRecord{};
  const std::string header2 = kHeader2;
  const std::string header3 = kHeader3;
  std::size_t pos = 0;
  if (bytes.compare(0, header3.size(), header3) == 0) {
    record->version = 3;
    pos = header3.size();
  } else if (bytes.compare(0, header2.size(), header2) == 0) {
    record->version = 2;
    pos = header2.size();
  } else if (ReadVersion1Header(bytes, &pos)) {
    record->version = 1;
  } else {
    return false;
  }
  FieldReader in(bytes, pos, record->checksum_kind());
  if (!in.Char('N') || !in.Text(&record->note) || !in.LineEnd()) return false;
  if (record->version >= 2) {
    char direction = 0;
    char end = 0;
    if (!in.Char('W') || !in.Char(' ') || !in.AnyChar(&direction) ||
        !in.Char(' ') || !in.AnyChar(&end) || !in.LineEnd()) {
      return false;
    }
    if ((direction != 'F' && direction != 'B') || (end != 'U' && end != 'N')) {
      return false;
    }
    record->direction = static_cast<Direction>(direction);
    record->end = static_cast<End>(end);
  }
  for (;;) {
    const std::size_t line = in.pos();
    if (bytes.compare(line, 4, kEnd) == 0) {
      const std::string expected =
          kEnd + Hex16(Fnv1a(bytes.substr(0, line))) + "\r\n";
      return bytes.compare(line, std::string::npos, expected) == 0;
    }
    char kind = 0;
    if (!in.AnyChar(&kind)) return false;
    if (std::string("RMDAIX").find(kind) == std::string::npos) return false;
    CommitStep step;
    step.kind = static_cast<Kind>(kind);
    const bool ok = record->version == 1 ? DecodeVersion1Step(in, &step)
                                         : DecodeStep(in, &step);
    if (!ok || !in.LineEnd()) return false;
    record->steps.push_back(std::move(step));
  }
}

IoStatus CommitRecord::Read(const std::string& name, CommitRecord* record) {
  FileBytes bytes;
  IoStatus status = ReadWholeFile(name, &bytes);
  if (status.number == dos_error::kFileNotFound ||
      (status.ok() &&
       !Decode(std::string(bytes.begin(), bytes.end()), record))) {
    IoStatus damaged =
        ErrorStatus(dos_error::kInvalidNumber, "read", ResolveFileName(name));
    damaged.detail = "not a whole commit record";
    return damaged;
  }
  return status;
}
