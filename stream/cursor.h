// The page cursor holds what a walk of a GIF file learned. The host's
// StreamState keeps it between calls, so that the next call for the same
// page or the next one need not walk the file again. The scanner converts
// the header, the image descriptor, the plain text header and the looping
// sub-block into it field by field.
#pragma once

#include <cstdint>

#include "zxgif/filter.h"

struct GifScanCursor {
    uint32_t PageKind; // 1: plain text extension; 0: image
    uint8_t Signature[3];
    uint8_t Version[3];
    uint16_t ScreenWidth;
    uint16_t ScreenHeight;
    uint8_t ScreenFlags;
    uint8_t BackgroundIndex;
    uint8_t AspectRatio;
    uint16_t ImageLeft;
    uint16_t ImageTop;
    uint16_t ImageWidth;
    uint16_t ImageHeight;
    uint8_t ImageFlags;
    uint16_t TextGridLeft;
    uint16_t TextGridTop;
    uint16_t TextGridWidth;
    uint16_t TextGridHeight;
    uint8_t CellWidth;
    uint8_t CellHeight;
    uint8_t TextForeground;
    uint8_t TextBackground;
    PaletteEntry GlobalPalette[256];
    uint32_t LoopPresent;
    uint8_t LoopBlockId;
    uint16_t LoopCount;
    uint32_t FirstPageOffset;
    uint32_t PageOffset;
    uint32_t DataOffset;
    uint32_t ControlOffset;
    uint32_t FirstControlOffset;
    uint32_t NextOffset;
};

// The bits of the packed byte that the screen and image descriptors share.
constexpr uint8_t kColorTableFlag = 0x80;
constexpr uint8_t kInterlaceFlag = 0x40;
constexpr uint8_t kColorTableSizeMask = 0x07;

// The number of colour table entries that a packed descriptor byte announces.
constexpr uint32_t colorTableEntries(uint8_t packed) { return 2u << (packed & kColorTableSizeMask); }
