// Little-endian field access for the dump tool. Every multi-byte integer of a
// record-manager file is little-endian and records are packed, so fields are
// read from the file's bytes at named offsets, never through host structures.
#pragma once

#include <cstdint>

namespace kelvexro {

inline std::uint16_t GetU16(const std::uint8_t* p) {
  return std::uint16_t(p[0] | p[1] << 8);
}

inline std::int16_t GetI16(const std::uint8_t* p) {
  return std::int16_t(GetU16(p));
}

inline std::uint32_t GetU32(const std::uint8_t* p) {
  return std::uint32_t(GetU16(p)) | std::uint32_t(GetU16(p + 2)) << 16;
}

inline std::int32_t GetI32(const std::uint8_t* p) {
  return std::int32_t(GetU32(p));
}

}  // namespace kelvexro
