// The checksum that tells whether a file is the one a commit record or an
// undo set expects: 64 bits over the bytes eight at a time, fast enough to
// take over every new file of a night as it is written. It finds changes
// and damage, not a forger.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Checksum {
 public:
  void Update(const void* data, std::size_t size);
  // The checksum of every byte given so far.
  std::uint64_t Value() const;
  std::uint64_t size() const { return size_; }

 private:
  void Mix(std::uint64_t word);

  std::uint64_t hash_ = 0x243f6a8885a308d3ull;
  std::uint64_t pending_ = 0;  // bytes of a word not yet mixed
  int pending_bytes_ = 0;
  std::uint64_t size_ = 0;
};

std::uint64_t ChecksumOf(const void* data, std::size_t size);

// What a commit knows of a file: whether it is there, and its length and
// checksum.
struct FileState {
  bool exists = false;
  std::uint64_t size = 0;
  std::uint64_t checksum = 0;

  static FileState Missing() { return FileState{}; }
  static FileState Of(const void* data, std::size_t size);
  static FileState Of(const Checksum& sum);
  bool operator==(const FileState& other) const {
    return exists == other.exists &&
           (!exists || (size == other.size && checksum == other.checksum));
  }
  bool operator!=(const FileState& other) const { return !(*this == other); }
  // "-" for a missing file, else "<size>:<checksum in 16 hex digits>".
  std::string Text() const;
  // Reads Text()'s form; false for anything else.
  static bool Parse(const std::string& text, FileState* state);
};
