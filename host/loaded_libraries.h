// libpng and libimagequant, each loaded when the tool first needs it. A run
// that reads and writes no PNG and reduces no colours maps neither: with
// zlib and the OpenMP runtime that they bring, they would be most of what
// starting the tool costs.
#pragma once

#include <png.h>

#include <libimagequant.h>

// Every call the tool makes into libpng, by name.
#define ZXGIF_PNG_CALLS(CALL)              \
    CALL(png_sig_cmp)                      \
    CALL(png_image_begin_read_from_stdio)  \
    CALL(png_image_begin_read_from_memory) \
    CALL(png_image_finish_read)            \
    CALL(png_image_free)                   \
    CALL(png_image_write_to_stdio)         \
    CALL(png_create_write_struct)          \
    CALL(png_create_info_struct)           \
    CALL(png_destroy_write_struct)         \
    CALL(png_set_longjmp_fn)               \
    CALL(png_get_error_ptr)                \
    CALL(png_longjmp)                      \
    CALL(png_init_io)                      \
    CALL(png_set_IHDR)                     \
    CALL(png_set_sRGB)                     \
    CALL(png_write_info)                   \
    CALL(png_write_row)                    \
    CALL(png_write_end)

// Every call the tool makes into libimagequant, by name.
#define ZXGIF_QUANTIZER_CALLS(CALL) \
    CALL(liq_attr_create)           \
    CALL(liq_attr_destroy)          \
    CALL(liq_set_max_colors)        \
    CALL(liq_image_create_rgba)     \
    CALL(liq_image_destroy)         \
    CALL(liq_image_quantize)        \
    CALL(liq_result_destroy)        \
    CALL(liq_write_remapped_image)  \
    CALL(liq_get_palette)

namespace zxgif {

#define ZXGIF_CALL_MEMBER(name) decltype(&::name) name;
// libpng's functions, each member named after the function it holds.
struct PngCalls {
    ZXGIF_PNG_CALLS(ZXGIF_CALL_MEMBER)
};
// libimagequant's functions, each member named after the function it holds.
struct QuantizerCalls {
    ZXGIF_QUANTIZER_CALLS(ZXGIF_CALL_MEMBER)
};
#undef ZXGIF_CALL_MEMBER

// The calls, with the library loaded on the first call of the process;
// nullptr when it cannot be loaded or lacks a function, and then on every
// call. Safe from any thread.
const PngCalls* pngCalls();
const QuantizerCalls* quantizerCalls();

} // namespace zxgif
