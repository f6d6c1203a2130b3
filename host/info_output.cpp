#include "host/info_output.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace zxgif {
namespace {

// A JSON string of bytes: byte n stands for the character U+00nn, written
// as \u00nn unless it is printable ASCII, so that every byte survives.
std::string jsonString(const std::string& bytes)
{
    std::string out = "\"";
    for (unsigned char byte : bytes) {
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += char(byte);
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += char(byte);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        }
    }
    return out + "\"";
}

std::string jsonNumberOrNull(std::optional<long> number)
{
    return number ? std::to_string(*number) : "null";
}

// A small JSON writer: members in the order given, indented two spaces a
// level.
class JsonWriter {
public:
    explicit JsonWriter(int indent = 0) : depth_(indent) {}

    void beginObject(const std::string& key = "");
    void endObject();
    void beginArray(const std::string& key = "");
    void endArray();
    // A member (or, without a key, an array element) whose value is JSON text.
    void value(const std::string& key, const std::string& json);
    void number(const std::string& key, long n) { value(key, std::to_string(n)); }
    void boolean(const std::string& key, bool b) { value(key, b ? "true" : "false"); }
    void string(const std::string& key, const std::string& bytes) { value(key, jsonString(bytes)); }

    const std::string& text() const { return text_; }

private:
    void startItem(const std::string& key);
    void close(char bracket);

    std::string text_;
    int depth_;
    bool first_ = true;
};

void JsonWriter::startItem(const std::string& key)
{
    if (!text_.empty()) {
        text_ += first_ ? "\n" : ",\n";
    }
    text_.append(size_t(depth_) * 2, ' ');
    if (!key.empty())
        text_ += jsonString(key) + ": ";
    first_ = false;
}

void JsonWriter::beginObject(const std::string& key)
{
    startItem(key);
    text_ += "{";
    ++depth_;
    first_ = true;
}

void JsonWriter::beginArray(const std::string& key)
{
    startItem(key);
    text_ += "[";
    ++depth_;
    first_ = true;
}

void JsonWriter::close(char bracket)
{
    --depth_;
    if (!first_) {
        text_ += "\n";
        text_.append(size_t(depth_) * 2, ' ');
    }
    text_ += bracket;
    first_ = false;
}

void JsonWriter::endObject() { close('}'); }
void JsonWriter::endArray() { close(']'); }

void JsonWriter::value(const std::string& key, const std::string& json)
{
    startItem(key);
    text_ += json;
}

// Longer comments are cut in the table; `info --json` and `comment` give
// them whole.
constexpr size_t kCommentColumnWidth = 40;

struct Column {
    const char* title;
    bool alignRight;
};

const Column kColumns[] = {{"page", true},  {"kind", false},    {"left", true},
                           {"top", true},   {"width", true},    {"height", true},
                           {"bits", true},  {"interlaced", false}, {"colours", true},
                           {"delay", true}, {"disposal", true}, {"transparent", true},
                           {"input", false}, {"comment", false}};
constexpr size_t kColumnCount = sizeof kColumns / sizeof kColumns[0];

using Row = std::vector<std::string>;

std::string yesNo(bool b) { return b ? "yes" : "no"; }

std::string shortComment(const std::optional<std::string>& comment)
{
    if (!comment)
        return "-";
    std::string shown = jsonString(*comment);
    if (shown.size() > kCommentColumnWidth)
        shown = shown.substr(0, kCommentColumnWidth - 4) + "...\"";
    return shown;
}

Row pageRow(const PageReport& page)
{
    const PageFacts& f = page.facts;
    return {std::to_string(f.number),
            f.text ? "text" : "image",
            std::to_string(f.left),
            std::to_string(f.top),
            std::to_string(f.width),
            std::to_string(f.height),
            std::to_string(f.bitsPerPixel),
            yesNo(f.interlaced),
            std::to_string(f.colors),
            std::to_string(f.delayMs) + " ms",
            std::to_string(f.disposal),
            f.transparentIndex < 0 ? "-" : std::to_string(f.transparentIndex),
            yesNo(f.userInput),
            shortComment(page.comment)};
}

std::string fileLine(const FileReport& report)
{
    const FileFacts& f = report.file;
    std::string line = report.path + ": GIF" + f.version + ", screen " + std::to_string(f.screenWidth) +
                       " x " + std::to_string(f.screenHeight);
    line += f.globalColors ? ", " + std::to_string(f.globalColors) + " global colours"
                           : ", no global colour table";
    if (f.background >= 0)
        line += ", background " + std::to_string(f.background);
    if (f.loopCount == 0)
        line += ", loops forever";
    else if (f.loopCount > 0)
        line += ", loop count " + std::to_string(f.loopCount);
    size_t pages = report.pages.size();
    return line + ", " + std::to_string(pages) + (pages == 1 ? " page\n" : " pages\n");
}

std::string formatRows(const std::vector<Row>& rows)
{
    size_t widths[kColumnCount] = {};
    for (const Row& row : rows)
        for (size_t c = 0; c < kColumnCount; ++c)
            widths[c] = std::max(widths[c], row[c].size());
    std::string text;
    for (const Row& row : rows) {
        std::string line;
        for (size_t c = 0; c < kColumnCount; ++c) {
            std::string pad(widths[c] - row[c].size(), ' ');
            bool last = c + 1 == kColumnCount;
            line += kColumns[c].alignRight ? pad + row[c] : row[c] + (last ? "" : pad);
            if (!last)
                line += "  ";
        }
        text += line + "\n";
    }
    return text;
}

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

std::string formatInfoTable(const FileReport& report)
{
    std::vector<Row> rows;
    Row titles;
    for (const Column& column : kColumns)
        titles.push_back(column.title);
    rows.push_back(titles);
    for (const PageReport& page : report.pages)
        rows.push_back(pageRow(page));
    return fileLine(report) + formatRows(rows);
}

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
