// The graphics layer loads FreeType and fontconfig only when a text page
// first needs a font. A host that draws no text page never maps them:
// together with the libraries they bring (zlib, libpng, brotli, expat) they
// would be most of what loading the filter costs.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

// Lists, by name, every call the graphics layer makes into the two libraries.
#define GDI_FREETYPE_CALLS(CALL) \
    CALL(FT_Init_FreeType)       \
    CALL(FT_Done_FreeType)       \
    CALL(FT_New_Face)            \
    CALL(FT_Done_Face)           \
    CALL(FT_Set_Pixel_Sizes)     \
    CALL(FT_Load_Char)           \
    CALL(FT_Load_Glyph)          \
    CALL(FT_Get_Char_Index)      \
    CALL(FT_Get_Sfnt_Table)
#define GDI_FONTCONFIG_CALLS(CALL) \
    CALL(FcPatternCreate)          \
    CALL(FcPatternDestroy)         \
    CALL(FcPatternAddString)       \
    CALL(FcPatternAddInteger)      \
    CALL(FcPatternAddBool)         \
    CALL(FcPatternGetString)       \
    CALL(FcPatternGetInteger)      \
    CALL(FcConfigSubstitute)       \
    CALL(FcDefaultSubstitute)      \
    CALL(FcFontMatch)              \
    CALL(FcWeightFromOpenType)     \
    CALL(FcStrCmpIgnoreCase)

// The libraries' functions, each member named after the function it holds.
struct GdiFontCalls {
#define GDI_FONT_CALL_MEMBER(name) decltype(&::name) name;
    GDI_FREETYPE_CALLS(GDI_FONT_CALL_MEMBER)
    GDI_FONTCONFIG_CALLS(GDI_FONT_CALL_MEMBER)
#undef GDI_FONT_CALL_MEMBER
};

// Returns the calls, loading both libraries on the first call of the
// process. Returns nullptr when either cannot be loaded or lacks a
// function, and then on every later call, so that a text page finds no
// font. Safe to call from any thread.
const GdiFontCalls* gdiFontCalls();
