// The bytes of a GIF stream that the reader and the writer share: block
// labels, fixed block sizes, and the fields of the graphic control and
// looping extensions.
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

// The graphic control extension's block: packed byte, delay (16 bits) and
// transparent index. The packed byte holds the transparency flag, the
// user-input flag and, in bits 2 to 4, the disposal method.
constexpr uint8_t kControlBlockBytes = 4;
constexpr uint8_t kControlTransparent = 0x01;
constexpr uint8_t kControlUserInput = 0x02;
constexpr uint8_t kControlDisposalShift = 2;
constexpr uint8_t kControlDisposalMask = 0x07;

// An application extension's identifier, and the looping extension: the
// identifier "NETSCAPE2.0" and a sub-block of 3 bytes, the block id 1 and a
// 16-bit loop count.
constexpr uint8_t kApplicationIdBytes = 11;
constexpr char kLoopingIdentifier[kApplicationIdBytes + 1] = "NETSCAPE2.0";
constexpr uint8_t kLoopSubBlockBytes = 3;
constexpr uint8_t kLoopBlockId = 0x01;

inline uint16_t readLittle16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
