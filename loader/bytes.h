// Bounds-checked reads of little- and big-endian values from held song data. A read that
// would pass the end of the bytes gives 0, so no caller can read outside its block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace corvina {

using Bytes = std::span<const uint8_t>;

inline uint8_t U8(Bytes b, size_t offset) {
  return offset < b.size() ? b[offset] : 0;
}

inline uint16_t U16le(Bytes b, size_t offset) {
  if (offset > b.size() || b.size() - offset < 2) return 0;
  return static_cast<uint16_t>(b[offset] | (b[offset + 1] << 8));
}

inline uint16_t U16be(Bytes b, size_t offset) {
  if (offset > b.size() || b.size() - offset < 2) return 0;
  return static_cast<uint16_t>((b[offset] << 8) | b[offset + 1]);
}

inline uint32_t U32le(Bytes b, size_t offset) {
  if (offset > b.size() || b.size() - offset < 4) return 0;
  return static_cast<uint32_t>(b[offset]) | (static_cast<uint32_t>(b[offset + 1]) << 8) |
         (static_cast<uint32_t>(b[offset + 2]) << 16) |
         (static_cast<uint32_t>(b[offset + 3]) << 24);
}

// The sub-range [offset, offset + n) clipped to the bytes there are.
inline Bytes Slice(Bytes b, size_t offset, size_t n) {
  if (offset >= b.size()) return {};
  return b.subspan(offset, n < b.size() - offset ? n : b.size() - offset);
}

// A fixed-width text field: its bytes up to the first zero, at most size - 1 of them (the
// field's last byte is left for a terminator).
inline std::string FieldText(Bytes b, size_t offset, size_t size) {
  std::string text;
  for (size_t i = 0; i + 1 < size && offset + i < b.size(); ++i) {
    const char c = static_cast<char>(b[offset + i]);
    if (c == '\0') break;
    text.push_back(c);
  }
  return text;
}

}  // namespace corvina
