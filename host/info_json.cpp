/*
 * Builds the JSON form of a report by calling a JsonWriter in the order the members should appear.
 * formatInfoJson opens the outer object, writes the facts of the file, then hands the same writer
 * to writePage once per page, so that commas and indentation carry on across the calls. A begin
 * needs its matching end before the text is taken.
 */
#include "host/info_format.h"
#include "host/json.h"

namespace zxgif {
namespace {

// 0 stays a number and -1 becomes null, since a loop count or background index of 0 is a real
// value.
std::optional<long> unlessNegative(long n) { return n < 0 ? std::nullopt : std::optional<long>(n); }

void writePage(JsonWriter& json, const PageReport& page)
{
    const PageFacts& f = page.facts;
    json.beginObject();
    json.number("page", f.number);
    json.string("kind", f.text ? "text" : "image");
    json.number("left", f.left);
    json.number("top", f.top);
    json.number("width", f.width);
    json.number("height", f.height);
    json.number("bits_per_pixel", f.bitsPerPixel);
    json.boolean("interlaced", f.interlaced);
    json.number("colors", f.colors);
    json.number("delay_ms", f.delayMs);
    json.number("disposal", f.disposal);
    json.value("transparent_index", jsonNumberOrNull(unlessNegative(f.transparentIndex)));
    json.boolean("user_input", f.userInput);
    json.value("comment", page.comment ? jsonString(*page.comment) : "null");
    json.endObject();
}

} // namespace

std::string formatInfoJson(const FileReport& report, int indent)
{
    const FileFacts& f = report.file;
    JsonWriter json(indent);
    json.beginObject();
    json.string("file", report.path);
    json.string("version", f.version);
    json.beginObject("screen");
    json.number("width", f.screenWidth);
    json.number("height", f.screenHeight);
    json.endObject();
    json.value("background", jsonNumberOrNull(unlessNegative(f.background)));
    json.number("global_colors", f.globalColors);
    json.value("loop_count", jsonNumberOrNull(unlessNegative(f.loopCount)));
    json.beginArray("pages");
    for (const PageReport& page : report.pages)
        writePage(json, page);
    json.endArray();
    json.endObject();
    return json.text();
}

} // namespace zxgif
