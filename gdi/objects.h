// The objects behind the graphics handles, and what the pieces of the
// graphics layer share.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gdi/gdi.h"
#include "gdi/testing.h"

// The kinds of object behind handles. A handle is live while its object is
// registered, so a stale handle or one of the wrong kind is refused.
enum class GdiTag : uint32_t {
    None = 0,
    Bitmap = 0x47424D31,
    Font = 0x47464E31,
    DeviceContext = 0x47444331,
};

struct GdiObject {
    GdiTag tag = GdiTag::None;
    // Device contexts holding the object; a bitmap is held by one at most.
    std::atomic<int32_t> selections{0};
    // The defaults that a memory device context is created with belong to
    // it and are never deleted on their own.
    bool ownedByContext = false;
};

struct GdiBitmap : GdiObject {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t stride = 0; // bytes a row, a multiple of 2
    std::vector<uint8_t> bits;
};

// One glyph rendered 1 bit per pixel, placed from the pen on the baseline.
struct GdiGlyph {
    int32_t left = 0;  // pen to the first column
    int32_t top = 0;   // baseline up to the first row
    int32_t width = 0; // pixels
    int32_t rows = 0;
    int32_t pitch = 0;   // bytes a row
    int32_t advance = 0; // pen movement, in pixels
    std::vector<uint8_t> bits;
};

struct GdiFontFace; // FreeType's side of a font: fonts.cpp

struct GdiFont : GdiObject {
    std::unique_ptr<GdiFontFace> face;  // none for a context's default font
    const uint16_t* codePage = nullptr; // byte to code point; none: Latin-1
    std::string family;                 // the face's family name, as the face file gives it
    int32_t ascent = 0;                 // cell top to baseline, pixels
    int32_t cellHeight = 0;             // pixels
    int32_t pitch = 0;                  // every glyph's advance in a fixed-pitch font; 0: each its own
    std::mutex glyphLock;               // guards the cache below
    bool rendered[256] = {};
    GdiGlyph glyphs[256];
    GdiFont();
    ~GdiFont();
};

struct GdiDeviceContext : GdiObject {
    bool memory = false;
    GdiBitmap* bitmap = nullptr; // selected, never NULL in a memory context
    GdiFont* font = nullptr;     // selected, never NULL
    COLORREF textColor = 0;
    int bkMode = OPAQUE;
    UINT textAlign = TA_LEFT | TA_TOP | TA_NOUPDATECP;
    GdiBitmap defaultBitmap;
    GdiFont defaultFont;
};

extern const uint16_t kCodePage437[256];

// Registers an object as live under its kind; returns false when there is
// no memory for it. Unregistering the object ends its handle.
bool gdiRegister(GdiObject* object, GdiTag tag);
void gdiUnregister(GdiObject* object);

// Return the object behind a handle when it is live and of that kind, else NULL.
GdiBitmap* gdiBitmapOf(const void* handle);
GdiFont* gdiFontOf(const void* handle);
GdiDeviceContext* gdiContextOf(const void* handle);

// Monochrome storage: gdiMonochromeStride gives the bytes of a row, and
// gdiFillRectangle sets a rectangle, clipped to the bitmap, to 0 or 1 bits.
uint32_t gdiMonochromeStride(int32_t width);
void gdiFillRectangle(GdiBitmap* bitmap, int32_t left, int32_t top, int32_t right,
                      int32_t bottom, bool on);

// Returns the glyph of one byte of a string, rendering it on first use;
// returns NULL for a font that draws nothing.
const GdiGlyph* gdiGlyphOf(GdiFont* font, uint8_t byte);

// Tells how a colour is drawn into a monochrome bitmap: true for a 1 bit.
inline bool gdiColorIsOn(COLORREF color)
{
    uint32_t sum = (color & 0xFF) + ((color >> 8) & 0xFF) + ((color >> 16) & 0xFF);
    return sum >= 3 * 128;
}

// A font request, and the face file that fontconfig picks for it.
struct GdiFontRequest {
    std::string family; // empty: by pitch
    int weight = 0;     // 0: any
    bool italic = false;
    bool fixedPitch = false;
    bool operator==(const GdiFontRequest&) const = default;
};
struct GdiFontFile {
    std::string path;
    int index = 0;
};
// gdiMatchFontFile remembers each match. gdiForgetFontFile forgets one, for a
// face file that could not be opened, so that the next match asks
// fontconfig again.
bool gdiMatchFontFile(const GdiFontRequest& request, GdiFontFile* file);
void gdiForgetFontFile(const GdiFontRequest& request);

// The test controls, as the Create and GetBitmapBits calls see them.
bool gdiCreationAllowed(int32_t kind); // counts the attempt
void gdiObjectCreated(int32_t kind);
void gdiObjectDeleted(int32_t kind);
// Returns how many of count bytes the next read-back may copy.
int64_t gdiReadBackAllowance(int64_t count);
void gdiCountTextOut();
