// Little-endian reads and writes of the packed records in the game's files.
// Records stay the file's bytes; these helpers read and assign their fields
// at named offsets, with no regard to the host's byte order or alignment.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// An allocator whose vectors leave the elements that resize() adds as the
// memory held them, for buffers that a read fills at once: zeroing a
// file's worth of bytes first costs about what reading them does.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <typename U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// The bytes of a whole file, as read.
using FileBytes =
    std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>>;

inline std::uint16_t GetU16(const std::uint8_t* p) {
  return std::uint16_t(p[0] | p[1] << 8);
}
inline std::int16_t GetI16(const std::uint8_t* p) {
  return std::int16_t(GetU16(p));
}
inline std::uint32_t GetU32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
         std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline std::int32_t GetI32(const std::uint8_t* p) {
  return std::int32_t(GetU32(p));
}
inline void PutU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
inline void PutI16(std::uint8_t* p, std::int16_t v) {
  PutU16(p, std::uint16_t(v));
}
inline void PutU32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}
inline void PutI32(std::uint8_t* p, std::int32_t v) {
  PutU32(p, std::uint32_t(v));
}
