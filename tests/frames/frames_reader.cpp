/*
 * Opens decoders over a file or over bytes in memory and copies what they yield into plain values.
 * The readers that open their own decoder pass it to the frame loop and close it on return.
 * Results therefore own their pixels and can outlive it.
 */
#include "frames_reader.h"

namespace zxtest {

Decoder openFile(const std::string& path, int32_t format, int32_t* result)
{
    ZxgifDecoder* decoder = nullptr;
    int32_t opened = zxgifOpenFile(path.c_str(), format, &decoder);
    if (result)
        *result = opened;
    // A unique_ptr skips its deleter when null, so an open that leaves no decoder never reaches
    // zxgifClose.
    return Decoder(decoder, zxgifClose);
}

Decoder openMemory(const Bytes& bytes, int32_t format, int32_t* result)
{
    ZxgifDecoder* decoder = nullptr;
    int32_t opened = zxgifOpenMemory(bytes.data(), bytes.size(), format, &decoder);
    if (result)
        *result = opened;
    return Decoder(decoder, zxgifClose);
}

FramesRead readFrames(ZxgifDecoder* decoder, bool ownBuffer)
{
    FramesRead read;
    read.openResult = ZXGIF_OK;
    zxgifScreenSize(decoder, &read.width, &read.height);
    // Four bytes a pixel, so a 4 x 2 screen takes 32; without ownBuffer the call gets null and
    // size 0.
    Bytes buffer(ownBuffer ? size_t(read.width) * size_t(read.height) * 4 : 0);
    for (;;) {
        ZxgifFrame frame{};
        read.endResult = zxgifNextFrame(decoder, ownBuffer ? buffer.data() : nullptr, buffer.size(), &frame);
        if (read.endResult != ZXGIF_OK)
            break;
        read.frames.emplace_back(frame.Pixels, frame.Pixels + size_t(frame.Width) * size_t(frame.Height) * 4);
        read.facts.push_back({frame.Page, frame.DelayMs, frame.IsText});
    }
    return read;
}

FramesRead readFramesFromFile(const std::string& path, int32_t format)
{
    FramesRead read;
    Decoder decoder = openFile(path, format, &read.openResult);
    // After a failed open the record carries only openResult; readFrames otherwise starts a fresh
    // one.
    return decoder ? readFrames(decoder.get()) : read;
}

FramesRead readFramesFromMemory(const Bytes& bytes, int32_t format)
{
    FramesRead read;
    Decoder decoder = openMemory(bytes, format, &read.openResult);
    return decoder ? readFrames(decoder.get()) : read;
}

PageRead readPage(ZxgifDecoder* decoder, int32_t page)
{
    PageRead read;
    read.result = zxgifLoadPage(decoder, page, nullptr, 0, &read.page);
    if (read.result == ZXGIF_OK)
        read.indices.assign(read.page.Indices,
                            read.page.Indices + size_t(read.page.Width) * size_t(read.page.Height));
    return read;
}

} // namespace zxtest
