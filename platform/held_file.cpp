// The portable part of a held file: its opening, and its whole state read
// through it.
#include "platform/held_file.h"

#include <algorithm>

#include "platform/files_os.h"

// Opening, with or without a hold, ends in OpenFile, and each later write, cut or flush passes the
// open handle and current name to the file layer. StateThroughHolds looks a name up among the open
// holds and reads through the match, or from the disk when none matches.
IoStatus HeldFile::Open(const std::string& name) {
  return OpenFile(name, false, kReadWrite, nullptr);
}

IoStatus HeldFile::Hold(const std::string& name, std::string* cannot_hold,
                        Access access) {
  // Cleared first because a successful hold writes nothing here, so an earlier call's reason would
  // remain.
  cannot_hold->clear();
  return OpenFile(name, true, access, cannot_hold);
}

IoStatus HeldFile::WriteAt(std::uint64_t offset, const std::string& data) {
  if (data.empty()) return OkStatus();
  return SystemWrite(offset, data);
}

IoStatus HeldFile::Resize(std::uint64_t size) { return SystemResize(size); }

IoStatus HeldFile::Sync() { return SystemSync(); }

IoStatus HeldFile::SystemWrite(std::uint64_t offset, const std::string& data) {
  return WriteSystemFile(handle_, name_, false, offset, data.data(),
                         data.size(), nullptr);
}

IoStatus HeldFile::SystemResize(std::uint64_t size) {
  return ResizeSystemFile(handle_, name_, size);
}

IoStatus HeldFile::SystemSync() { return SyncSystemFile(handle_, name_); }

IoStatus HeldFile::State(FileState* state, ChecksumKind kind) {
  *state = FileState::Missing();
  std::uint64_t size = 0;
  IoStatus status = Size(&size);
  if (!status.ok()) return status;
  StateChecksum sum(kind);
  constexpr std::uint64_t kBlock = 64 * 1024;
  std::string block;
  for (std::uint64_t at = 0; at < size; at += kBlock) {
    // The last block is cut to what remains: 150000 bytes are read as 65536, 65536 and 18928. A
    // file that shrinks meanwhile fails in ReadAt.
    const std::size_t part =
        static_cast<std::size_t>(std::min(kBlock, size - at));
    status = ReadAt(at, part, &block);
    if (!status.ok()) return status;
    sum.Update(block.data(), block.size());
  }
  *state = FileState::Of(sum);
  return OkStatus();
}

HeldFile* FindHeld(const HeldFiles* holds, const std::string& name) {
  if (holds == nullptr) return nullptr;
  for (HeldFile* held : *holds) {
    // Close() can leave the name set, so a closed entry must be ruled out by is_open().
    if (held->is_open() && !held->name().empty() &&
        SameIgnoringCase(held->name(), name)) {
      return held;
    }
  }
  return nullptr;
}

IoStatus StateThroughHolds(const HeldFiles* holds, const std::string& name,
                           FileState* state, ChecksumKind kind) {
  if (HeldFile* held = FindHeld(holds, name)) return held->State(state, kind);
  return StateOfFile(name, state, kind);
}
