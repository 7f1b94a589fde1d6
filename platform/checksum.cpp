// The file checksum: each little-endian 64-bit word is mixed into the state
// with a multiply and a shift; the length and the last partial word close
// it.
#include "platform/checksum.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Input is cut into 32-byte blocks that are folded into the lanes, while a shorter tail waits in
// the object for the next call. Reading the value folds lanes, tail and length into one number and
// alters nothing, so more data may follow. FileState pairs that number with the length and carries
// both through a one-line text form.
constexpr std::uint64_t kMultiplier = 0x9e3779b97f4a7c15ull;

// Each step can be undone (xor-shifts, odd multipliers), so different inputs never give the same
// result.
std::uint64_t Finish(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

// The little-endian word at `p` (one load where the machine is one).
std::uint64_t LoadWord(const unsigned char* p) {
  return std::uint64_t(p[0]) | std::uint64_t(p[1]) << 8 |
         std::uint64_t(p[2]) << 16 | std::uint64_t(p[3]) << 24 |
         std::uint64_t(p[4]) << 32 | std::uint64_t(p[5]) << 40 |
         std::uint64_t(p[6]) << 48 | std::uint64_t(p[7]) << 56;
}

}  // namespace

void Checksum::MixBlock(const unsigned char* block) {
  for (int lane = 0; lane < 4; ++lane) {
    std::uint64_t& h = lanes_[lane];
    h = (h ^ LoadWord(block + 8 * lane)) * kMultiplier;
    // The multiply carries a change only towards higher bits; the shift brings it back down.
    h ^= h >> 29;
  }
}

void Checksum::Update(const void* data, std::size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  size_ += size;
  // Fill a partial block first.
  if (pending_bytes_ > 0) {
    const std::size_t take = std::min(size, kBlock - pending_bytes_);
    std::memcpy(pending_ + pending_bytes_, p, take);
    pending_bytes_ += take;
    p += take;
    size -= take;
    // Still short of a block, so nothing may be mixed yet. With 20 bytes pending, 5 more stop here
    // at 25; of 20 more, 12 complete the block and 8 go on below.
    if (pending_bytes_ < kBlock) return;
    MixBlock(pending_);
    pending_bytes_ = 0;
  }
  for (; size >= kBlock; p += kBlock, size -= kBlock) MixBlock(p);
  std::memcpy(pending_, p, size);
  pending_bytes_ = size;
}

std::uint64_t Checksum::Value() const {
  // The lanes and the bytes of the last partial block, then the length.
  std::uint64_t h = 0;
  for (const std::uint64_t lane : lanes_) h = Finish(h ^ lane) * kMultiplier;
  // Zero-filled, so that bytes of earlier blocks still lying in pending_ past pending_bytes_ stay
  // out of the result.
  unsigned char last[kBlock] = {};
  std::memcpy(last, pending_, pending_bytes_);
  for (std::size_t at = 0; at < kBlock; at += 8) {
    h = (h ^ LoadWord(last + at)) * kMultiplier;
    h ^= h >> 29;
  }
  // Without the length, a tail and the same tail with zeros added would pad to equal words.
  return Finish(h ^ size_ ^ (std::uint64_t(pending_bytes_) << 56));
}

std::uint64_t ChecksumOf(const void* data, std::size_t size) {
  Checksum sum;
  sum.Update(data, size);
  return sum.Value();
}

FileState FileState::Of(const void* data, std::size_t size) {
  FileState state;
  state.exists = true;
  state.size = size;
  state.checksum = ChecksumOf(data, size);
  return state;
}

FileState FileState::Of(const Checksum& sum) {
  FileState state;
  state.exists = true;
  state.size = sum.size();
  state.checksum = sum.Value();
  return state;
}

std::string FileState::Text() const {
  if (!exists) return "-";
  char text[48];
  std::snprintf(text, sizeof text, "%llu:%016llx",
                static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(checksum));
  return text;
}

// A failed parse leaves `*state` as a missing file, since the fields are set only at the end.
bool FileState::Parse(const std::string& text, FileState* state) {
  *state = FileState{};
  if (text == "-") return true;
  const std::size_t colon = text.find(':');
  if (colon == 0 || colon == std::string::npos || text.size() != colon + 17) {
    return false;
  }
  std::uint64_t size = 0;
  for (std::size_t i = 0; i < colon; ++i) {
    // Nineteen digits at most stay below 10^19, which fits 64 bits, so the sum cannot overflow.
    if (text[i] < '0' || text[i] > '9' || i >= 19) return false;
    size = size * 10 + std::uint64_t(text[i] - '0');
  }
  std::uint64_t sum = 0;
  for (std::size_t i = colon + 1; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return false;
    }
    sum = sum << 4 | std::uint64_t(digit);
  }
  state->exists = true;
  state->size = size;
  state->checksum = sum;
  return true;
}
