// Drawing with the graphics layer in tests: a monochrome bitmap selected
// into a memory context, and its bits as a grid of booleans.
#pragma once

#include <string>
#include <vector>

#include "gdi/gdi.h"

namespace gditest {

using Pixels = std::vector<std::vector<bool>>;

struct Canvas {
    HDC display = nullptr;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previousBitmap = nullptr;
    HFONT font = nullptr;
    HGDIOBJ previousFont = nullptr;
    int width = 0;
    int height = 0;

    // A cleared bitmap of width × height; with a font of cell width × height
    // (OEM character set, fixed pitch, of the family when one is named) when
    // cellHeight is not 0.
    Canvas(int width, int height, int cellWidth = 0, int cellHeight = 0, DWORD charSet = OEM_CHARSET,
           const char* family = nullptr);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    void text(int x, int y, const char* s, int length = 1);
    Pixels pixels() const;
};

// A fixed-pitch font of the cell, of the named family or, without one, of
// the graphics layer's own choice.
HFONT cellFont(int cellWidth, int cellHeight, DWORD charSet = OEM_CHARSET, const char* family = nullptr);

// The family of the face a font was made from.
std::string familyOf(HFONT font);

// A fixed-pitch face that fontconfig lists: its family and its file.
struct Face {
    std::string family;
    std::string file;
};
// The scalable fixed-pitch faces of fontconfig's current configuration
// (fixed pitch by fontconfig's spacing or by the face file's own flag), one
// a family (the regular style where there is one), sorted by family.
std::vector<Face> fixedPitchFaces();

// The smallest rectangle holding every set pixel: left, top, right, bottom
// (exclusive); all 0 when none is set.
struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
};
Box inkBox(const Pixels& p);

} // namespace gditest
