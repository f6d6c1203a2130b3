// Block labels of a GIF stream.
#pragma once

#include <cstdint>

constexpr uint8_t kExtensionIntroducer = 0x21;
constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint8_t kTrailer = 0x3B;

constexpr uint8_t kPlainTextLabel = 0x01;
constexpr uint8_t kGraphicControlLabel = 0xF9;
constexpr uint8_t kCommentLabel = 0xFE;
constexpr uint8_t kApplicationLabel = 0xFF;

constexpr uint32_t kHeaderBytes = 13; // signature, version, logical screen descriptor
constexpr uint32_t kImageDescriptorBytes = 9;
constexpr uint32_t kPlainTextHeaderBytes = 12;

inline uint16_t readLittle16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
