// The checksums that tell whether a file is the one a commit record or an
// undo set expects, and the state of a file they make. A record keeps the
// checksum it was written with: KeyedChecksum for the records a night
// writes now, fast enough to take over every new file as it is written and
// every file a night reads whole; Checksum for the records of earlier
// versions, which a start still carries out or takes back, and for the
// game's digest that seeds a night's draws. Both find changes and damage,
// not a forger.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// 64 bits over the bytes, 32 at a time in four lanes. The checksum of the
// records of version 2; its values never change: records of that version
// and the draws of recorded nights depend on them.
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

// 64 bits over the bytes in blocks of 2 KB, at about the speed at which
// memory is read: each block's first half is paired word by word with its
// second half, each 16-bit little-endian word first added to a key of its
// own place in the block, the pairs' products and each half's words summed,
// and the three sums mixed into the state after the block; the zero-padded
// last block and the length close it. A change of one word always changes
// the value (the sums of the words see it whatever its partner), a change
// of more words or blocks nearly always. The checksum of the records of
// version 3; its values never change either.
class KeyedChecksum {
 public:
  static constexpr std::size_t kBlock = 2048;

  void Update(const void* data, std::size_t size);
  // The checksum of every byte given so far.
  std::uint64_t Value() const;
  std::uint64_t size() const { return size_; }

 private:
  static std::uint64_t MixBlock(std::uint64_t state,
                                const unsigned char* block);

  std::uint64_t state_ = 0x452821e638d01377ull;
  unsigned char pending_[kBlock];  // bytes of a block not yet mixed
  std::size_t pending_bytes_ = 0;
  std::uint64_t size_ = 0;
};

std::uint64_t KeyedChecksumOf(const void* data, std::size_t size);

// Which checksum a file state holds: each version of the commit record
// keeps the one it was written with, and a file on the disk is compared
// with a recorded state through the record's own.
enum class ChecksumKind : char {
  kWords = 2,  // Checksum: records of versions 1 and 2
  kKeyed = 3,  // KeyedChecksum: records of version 3, which nights write now
};

// The checksum of `kind`, for a file read piece by piece.
class StateChecksum {
 public:
  explicit StateChecksum(ChecksumKind kind) : kind_(kind) {}
  void Update(const void* data, std::size_t size);
  std::uint64_t Value() const;
  std::uint64_t size() const {
    return kind_ == ChecksumKind::kWords ? words_.size() : keyed_.size();
  }
  ChecksumKind kind() const { return kind_; }

 private:
  ChecksumKind kind_;
  Checksum words_;
  KeyedChecksum keyed_;
};

// What a commit knows of a file: whether it is there, and its length and
// checksum.
struct FileState {
  bool exists = false;
  std::uint64_t size = 0;
  std::uint64_t checksum = 0;
  ChecksumKind kind = ChecksumKind::kKeyed;  // the one `checksum` is of

  static FileState Missing() { return FileState{}; }
  static FileState Of(const void* data, std::size_t size,
                      ChecksumKind kind = ChecksumKind::kKeyed);
  static FileState Of(const KeyedChecksum& sum);
  static FileState Of(const StateChecksum& sum);
  // Two states of files that are there are equal only when their checksums
  // are of one kind: the states of different kinds cannot tell, and count
  // as different.
  bool operator==(const FileState& other) const {
    return exists == other.exists &&
           (!exists || (size == other.size && checksum == other.checksum &&
                        kind == other.kind));
  }
  bool operator!=(const FileState& other) const { return !(*this == other); }
  // "-" for a missing file, else "<size>:<checksum in 16 hex digits>".
  std::string Text() const;
  // Reads Text()'s form, a checksum of `kind`; false for anything else.
  static bool Parse(const std::string& text, ChecksumKind kind,
                    FileState* state);
};
