// The checksum that tells whether a file is the one a commit record or an
// undo set expects: 64 bits over the bytes, 32 at a time in four lanes, fast
// enough to take over every new file of a night as it is written. It finds
// changes and damage, not a forger.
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
  static constexpr std::size_t kBlock = 32;  // four words, one a lane
  void MixBlock(const unsigned char* block);

  // Four lanes, each mixing every fourth word, so that the work of one
  // word does not wait for the one before it.
  std::uint64_t lanes_[4] = {0x243f6a8885a308d3ull, 0x13198a2e03707344ull,
                             0xa4093822299f31d0ull, 0x082efa98ec4e6c89ull};
  unsigned char pending_[kBlock] = {};  // bytes of a block not yet mixed
  std::size_t pending_bytes_ = 0;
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
