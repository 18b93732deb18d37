#pragma once
// The stored colours are 0x00BBGGRR values; Qt's are RGB.
#include <QColor>

#include <cstdint>

namespace qerno::pagemodules {

inline QColor ToQColor(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }
inline uint32_t FromQColor(const QColor& c) {
  return static_cast<uint32_t>(c.red()) | (static_cast<uint32_t>(c.green()) << 8) |
         (static_cast<uint32_t>(c.blue()) << 16);
}

}  // namespace qerno::pagemodules
