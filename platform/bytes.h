// Little-endian reads and writes of the packed records in the game's files.
// Records stay the file's bytes; these helpers read and assign their fields
// at named offsets, with no regard to the host's byte order or alignment.
#pragma once

#include <cstdint>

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
