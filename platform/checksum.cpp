// The file checksums. Checksum: each little-endian 64-bit word is mixed
// into the state with a multiply and a shift; the length and the last
// partial word close it. KeyedChecksum: keyed products of 16-bit words
// summed over a block, written as plain loops over the words, which the
// compiler turns into a few vector instructions per 32 bytes (a multiply
// that adds pairs of products) where the machine has them.
#include "platform/checksum.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/bytes.h"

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

// The streaming of both checksums: the bytes pending in `pending` and then
// those of `data`, a whole block of `kBlock` at a time, go to `mix`; what
// is left of them stays pending. So the value is the same however the
// bytes are split between calls.
template <std::size_t kBlock, typename Mix>
void FeedBlocks(unsigned char* pending, std::size_t* pending_bytes,
                const void* data, std::size_t size, const Mix& mix) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  // Fill a partial block first.
  if (*pending_bytes > 0) {
    const std::size_t take = std::min(size, kBlock - *pending_bytes);
    std::memcpy(pending + *pending_bytes, p, take);
    *pending_bytes += take;
    p += take;
    size -= take;
    if (*pending_bytes < kBlock) return;
    mix(pending);
    *pending_bytes = 0;
  }
  for (; size >= kBlock; p += kBlock, size -= kBlock) mix(p);
  std::memcpy(pending, p, size);
  *pending_bytes = size;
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
  size_ += size;
  FeedBlocks<kBlock>(pending_, &pending_bytes_, data, size,
                     [this](const unsigned char* block) { MixBlock(block); });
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

namespace {

constexpr std::size_t kHalfWords = KeyedChecksum::kBlock / 4;

// A key for each 16-bit word of a block, from a fixed sequence (splitmix64):
// the same word in another place of the block adds another key, so that
// words or stripes moved within a block change the products.
struct BlockKeys {
  std::uint16_t key[2 * kHalfWords];
};

constexpr BlockKeys MakeBlockKeys() {
  BlockKeys keys{};
  std::uint64_t x = 0x3c6ef372fe94f82bull;
  for (std::size_t i = 0; i < 2 * kHalfWords; ++i) {
    x += 0x9e3779b97f4a7c15ull;
    std::uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    keys.key[i] = std::uint16_t(z >> 48);
  }
  return keys;
}

alignas(16) constexpr BlockKeys kBlockKeys = MakeBlockKeys();

// Mixes a block's sums into the state: a step that no two states share,
// so that the blocks' order counts and nothing that one block changes can
// be undone by the blocks after it.
std::uint64_t Scramble(std::uint64_t state, std::uint64_t sums) {
  std::uint64_t h = (state ^ sums) * kMultiplier;
  h ^= h >> 32;
  return h;
}

// The 16-bit two's complement value of `word` (the pairs' products are
// signed, as the machines' multiply-and-add of 16-bit words is). The
// conversion wraps on every compiler this builds with (and by the language
// from C++20 on).
inline std::int32_t Signed16(std::uint16_t word) {
  return static_cast<std::int16_t>(word);
}

}  // namespace

std::uint64_t KeyedChecksum::MixBlock(std::uint64_t state,
                                      const unsigned char* block) {
  const unsigned char* second = block + kBlock / 2;
  std::uint32_t products = 0;
  std::uint16_t first_sum = 0;
  std::uint16_t second_sum = 0;
  // One pass, unrolled so that the loop's own count and jump weigh little
  // beside the few vector instructions of each 32 bytes.
#pragma GCC unroll 4
  for (std::size_t i = 0; i < kHalfWords; ++i) {
    const std::uint16_t a =
        std::uint16_t(GetU16(block + 2 * i) + kBlockKeys.key[i]);
    const std::uint16_t b =
        std::uint16_t(GetU16(second + 2 * i) + kBlockKeys.key[kHalfWords + i]);
    first_sum = std::uint16_t(first_sum + a);
    second_sum = std::uint16_t(second_sum + b);
    products += std::uint32_t(Signed16(a) * Signed16(b));
  }
  return Scramble(state, std::uint64_t(first_sum) << 48 |
                             std::uint64_t(second_sum) << 32 | products);
}

void KeyedChecksum::Update(const void* data, std::size_t size) {
  size_ += size;
  FeedBlocks<kBlock>(
      pending_, &pending_bytes_, data, size,
      [this](const unsigned char* block) { state_ = MixBlock(state_, block); });
}

std::uint64_t KeyedChecksum::Value() const {
  std::uint64_t h = state_;
  if (pending_bytes_ > 0) {
    unsigned char last[kBlock] = {};
    std::memcpy(last, pending_, pending_bytes_);
    h = MixBlock(h, last);
  }
  // The length tells a file from the same file extended by zeros.
  return Finish(Scramble(h, size_));
}

std::uint64_t KeyedChecksumOf(const void* data, std::size_t size) {
  KeyedChecksum sum;
  sum.Update(data, size);
  return sum.Value();
}

void StateChecksum::Update(const void* data, std::size_t size) {
  if (kind_ == ChecksumKind::kWords) {
    words_.Update(data, size);
  } else {
    keyed_.Update(data, size);
  }
}

std::uint64_t StateChecksum::Value() const {
  return kind_ == ChecksumKind::kWords ? words_.Value() : keyed_.Value();
}

FileState FileState::Of(const void* data, std::size_t size, ChecksumKind kind) {
  StateChecksum sum(kind);
  sum.Update(data, size);
  return Of(sum);
}

FileState FileState::Of(const KeyedChecksum& sum) {
  FileState state;
  state.exists = true;
  state.size = sum.size();
  state.checksum = sum.Value();
  state.kind = ChecksumKind::kKeyed;
  return state;
}

FileState FileState::Of(const StateChecksum& sum) {
  FileState state;
  state.exists = true;
  state.size = sum.size();
  state.checksum = sum.Value();
  state.kind = sum.kind();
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

bool FileState::Parse(const std::string& text, ChecksumKind kind,
                      FileState* state) {
  *state = FileState{};
  state->kind = kind;
  if (text == "-") return true;
  const std::size_t colon = text.find(':');
  if (colon == 0 || colon == std::string::npos || text.size() != colon + 17) {
    return false;
  }
  std::uint64_t size = 0;
  for (std::size_t i = 0; i < colon; ++i) {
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
  state->kind = kind;
  return true;
}
