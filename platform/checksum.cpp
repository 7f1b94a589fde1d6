// The file checksum: each little-endian 64-bit word is mixed into the state
// with a multiply and a shift; the length and the last partial word close
// it.
#include "platform/checksum.h"

#include <cstdio>

namespace {

constexpr std::uint64_t kMultiplier = 0x9e3779b97f4a7c15ull;

std::uint64_t Finish(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

std::uint64_t LoadWord(const unsigned char* p) {
  std::uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = word << 8 | p[i];
  return word;
}

}  // namespace

void Checksum::Mix(std::uint64_t word) {
  hash_ = (hash_ ^ word) * kMultiplier;
  hash_ ^= hash_ >> 29;
}

void Checksum::Update(const void* data, std::size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  size_ += size;
  // Fill a partial word first.
  while (pending_bytes_ > 0 && pending_bytes_ < 8 && size > 0) {
    pending_ |= std::uint64_t(*p++) << (8 * pending_bytes_++);
    --size;
  }
  if (pending_bytes_ == 8) {
    Mix(pending_);
    pending_ = 0;
    pending_bytes_ = 0;
  }
  for (; size >= 8; p += 8, size -= 8) Mix(LoadWord(p));
  for (; size > 0; --size)
    pending_ |= std::uint64_t(*p++) << (8 * pending_bytes_++);
}

std::uint64_t Checksum::Value() const {
  std::uint64_t h = hash_;
  h = (h ^ pending_ ^ (std::uint64_t(pending_bytes_) << 60)) * kMultiplier;
  return Finish(h ^ size_);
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

bool FileState::Parse(const std::string& text, FileState* state) {
  *state = FileState{};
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
  return true;
}
