// The night's staged files.
#include "run/night_stage.h"

#include <utility>

namespace {

// The id's value is the index, so the enumerators must keep running from 0 without gaps.
std::size_t IndexOf(NightFileId id) { return static_cast<std::size_t>(id); }

}  // namespace

// Reading never grows the vector: an id past its end gets a shared entry that is kUntouched, with
// no content and no read noted.
const NightStage::Entry& NightStage::entry(NightFileId id) const {
  static const Entry untouched;
  return IndexOf(id) < entries_.size() ? entries_[IndexOf(id)] : untouched;
}

// Grows just far enough: kPorts (2) on an empty stage makes three entries. Growing may move them,
// so hold no entry reference or read() pointer while a higher id is staged.
NightStage::Entry& NightStage::entry(NightFileId id) {
  if (entries_.size() <= IndexOf(id)) entries_.resize(IndexOf(id) + 1);
  return entries_[IndexOf(id)];
}

void NightStage::SetBytes(NightFileId id, std::vector<std::uint8_t> bytes) {
  Entry& e = entry(id);
  e.state = State::kReplaced;
  // Size and Write prefer a writer that is set, so an old one left here would hide the new bytes.
  e.writer = StagedWriter{};
  e.bytes = std::move(bytes);
}

void NightStage::SetWriter(NightFileId id, StagedWriter writer) {
  Entry& e = entry(id);
  e.state = State::kReplaced;
  e.bytes.clear();
  e.writer = std::move(writer);
}

void NightStage::SetGone(NightFileId id) {
  Entry& e = entry(id);
  e.state = State::kGone;
  e.bytes.clear();
  e.writer = StagedWriter{};
}

void NightStage::NoteRead(NightFileId id, const FileState& state,
                          const FileStamp& stamp) {
  Entry& e = entry(id);
  e.was_read = true;
  e.read = ReadState{state, stamp};
}

const NightStage::ReadState* NightStage::read(NightFileId id) const {
  const Entry& e = entry(id);
  return e.was_read ? &e.read : nullptr;
}

void NightStage::Append(NightFileId id, const std::string& text) {
  Entry& e = entry(id);
  e.state = State::kAppended;
  e.text += text;
}

// An empty log is staged too, and text appended before or after this call is kept.
void NightStage::MakeNew(NightFileId id) {
  Entry& e = entry(id);
  e.state = State::kAppended;
  e.made_new = true;
}

std::uint64_t NightStage::Size(NightFileId id) const {
  const Entry& e = entry(id);
  if (e.state == State::kAppended) return e.text.size();
  if (e.state != State::kReplaced) return 0;
  // The length and the writing function are tested separately, so a StagedWriter needs both set to
  // agree with Write.
  return e.writer.size ? e.writer.size() : e.bytes.size();
}

IoStatus NightStage::Write(NightFileId id, ReplacementFile& file) const {
  const Entry& e = entry(id);
  if (e.writer.write) return e.writer.write(file);
  return file.Write(e.bytes.data(), e.bytes.size());
}

const std::string& NightStage::AppendedText(NightFileId id) const {
  return entry(id).text;
}

void NightStage::Reset() {
  entries_.clear();
  entries_.shrink_to_fit();
}
