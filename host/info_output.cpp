/*
 * Turns a FileReport into text in two forms that share the rules for JSON strings. formatInfoTable
 * collects a title row and one row per page, and formatRows measures them all before lining them
 * up. formatInfoJson drives one JsonWriter through the report and lends it to writePage for the
 * pages, so depth and comma state carry on between them. Comment text in both forms goes through
 * jsonCharacter, which escapes control characters and invalid bytes.
 */
#include "host/info_output.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace zxgif {
namespace {

// Returns the length of the valid UTF-8 sequence at text[at], or 0 when the
// byte there starts none: an overlong form, a surrogate, a code point past
// U+10FFFF, a lone continuation byte or a sequence cut short.
size_t utf8SequenceAt(const std::string& text, size_t at)
{
    // Past the end this gives 0, which lies in no continuation range, so a sequence cut short by
    // the end of text fails without a check of its own.
    auto byte = [&](size_t k) { return at + k < text.size() ? uint8_t(text[at + k]) : 0; };
    auto continuation = [&](size_t k, uint8_t low = 0x80, uint8_t high = 0xBF) {
        return byte(k) >= low && byte(k) <= high;
    };
    uint8_t lead = byte(0);
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 are left out, because they could only begin overlong forms of ASCII
    // characters.
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // The second byte settles overlong forms and surrogates: after 0xE0 it must reach 0xA0,
        // giving U+0800 or more, and after 0xED it must stay below 0xA0, which stops at U+D7FF.
        bool second = lead == 0xE0   ? continuation(1, 0xA0)
                      : lead == 0xED ? continuation(1, 0x80, 0x9F)
                                     : continuation(1);
        return second && continuation(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        bool second = lead == 0xF0   ? continuation(1, 0x90)
                      : lead == 0xF4 ? continuation(1, 0x80, 0x8F)
                                     : continuation(1);
        return second && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;
}

std::string unicodeEscape(unsigned codePoint)
{
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", codePoint);
    return escape;
}

// Writes one character of a JSON string, or the escape for the byte at
// text[at], and advances at past it.
std::string jsonCharacter(const std::string& text, size_t& at)
{
    uint8_t lead = uint8_t(text[at]);
    size_t length = utf8SequenceAt(text, at);
    if (length == 0) {
        at += 1;
        return unicodeEscape(lead); // byte n as U+00nn
    }
    std::string character = text.substr(at, length);
    at += length;
    if (lead == '"' || lead == '\\')
        return "\\" + character;
    if (lead < 0x20 || lead == 0x7F)
        return unicodeEscape(lead);
    // C1 controls, U+0080 to U+009F, move a terminal's cursor as C0 ones do.
    if (lead == 0xC2 && uint8_t(character[1]) < 0xA0)
        return unicodeEscape(uint8_t(character[1]));
    return character;
}

// Cuts a comment's head after its last whole UTF-8 character when the
// comment goes on past the head, which may end inside a character. A
// comment that ends there keeps its bytes, valid or not.
std::string shownHead(const CommentHead& comment)
{
    const std::string& head = comment.head;
    if (comment.length == head.size())
        return head;
    // A UTF-8 character has at most 4 bytes, so a cut one has left 3 at most. A head ending in
    // 0xE2 0x82 finds 0xE2 at back 2, needs 3 bytes and loses both.
    for (size_t back = 1; back <= 3 && back <= head.size(); ++back) {
        size_t at = head.size() - back;
        uint8_t byte = uint8_t(head[at]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: look further back
        size_t needed = byte >= 0xF0   ? 4
                        : byte >= 0xE0 ? 3
                        : byte >= 0xC2 ? 2
                                       : 1;
        bool cutShort = byte >= 0xC2 && byte <= 0xF4 && needed > back;
        return cutShort ? head.substr(0, at) : head;
    }
    // Only continuation bytes were seen, as at the end of a whole four-byte character, so there is
    // no start to cut at; an empty head ends up here too.
    return head;
}

} // namespace

std::string jsonString(const std::string& bytes)
{
    std::string out = "\"";
    for (size_t at = 0; at < bytes.size();)
        out += jsonCharacter(bytes, at);
    return out + "\"";
}

namespace {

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
    // Writes a member (or, without a key, an array element) whose value is
    // JSON text.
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

// Puts in what must stand before an item: nothing before the very first, a bare line break after
// an opening bracket, a comma and a line break after a finished sibling. Then come the indentation
// and the key.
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

// With first_ still true the container is empty and closes on the same line, as in []. Afterwards
// first_ is false, because the closed container is itself an item of its parent and the next
// sibling needs a comma.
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

// json goes in as it stands, so the caller must pass finished JSON text, such as the result of
// jsonString or null.
void JsonWriter::value(const std::string& key, const std::string& json)
{
    startItem(key);
    text_ += json;
}

// Comments are cut in the table at this many characters, quotes included;
// `comment` gives them whole.
constexpr size_t kCommentColumnWidth = 40;

// Gives a comment as a quoted string of at most 40 bytes, or a dash for none. 38 plain letters
// make 40 with the quotes and stay whole; 39 make 41 and are shown as the first 35 and three dots.
// A head shorter than its whole comment always gets the dots.
std::string shortComment(const std::optional<CommentHead>& comment)
{
    if (!comment)
        return "-";
    const std::string& head = comment->head;
    std::string whole = jsonString(head);
    if (comment->length == head.size() && whole.size() <= kCommentColumnWidth)
        return whole;
    std::string shown = "\"";
    for (size_t at = 0; at < head.size();) {
        std::string character = jsonCharacter(head, at);
        // Stopping before a character that does not fit keeps escapes and UTF-8 sequences in one
        // piece, and leaves 4 bytes for the dots and the quote.
        if (shown.size() + character.size() > kCommentColumnWidth - 4)
            break;
        shown += character;
    }
    return shown + "...\"";
}

struct Column {
    const char* title;
    bool alignRight;
};

// The order must match the values in pageRow, since formatRows pairs the two by position.
const Column kColumns[] = {
    {"page", true},
    {"kind", false},
    {"left", true},
    {"top", true},
    {"width", true},
    {"height", true},
    {"bits", true},
    {"interlaced", false},
    {"colours", true},
    {"delay", true},
    {"disposal", true},
    {"transparent", true},
    {"input", false},
    {"comment", false},
};
constexpr size_t kColumnCount = sizeof kColumns / sizeof kColumns[0];

using Row = std::vector<std::string>;

std::string yesNo(bool b) { return b ? "yes" : "no"; }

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
    line += ", " + std::to_string(pages) + (pages == 1 ? " page" : " pages");
    // For a damaged file the count covers only the pages that were read, as in "2 pages read"; the
    // reason is not part of the line.
    return line + (report.damaged ? " read\n" : "\n");
}

// Each row must have kColumnCount entries, as they are read by index. The first pass finds the
// widest cell of a column, so the padding length in the second can't go below zero.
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
            // The last column gets no padding, so it adds no trailing spaces, and the byte counts
            // of comment text can't shift a column.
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
    json.value("comment", page.comment ? jsonString(shownHead(*page.comment)) : "null");
    // The full length stands beside text that may be a cut head, so a reader can tell how much
    // there was. Both are null for a page without a comment.
    json.value("comment_bytes", jsonNumberOrNull(page.comment ? std::optional<long>(page.comment->length)
                                                              : std::nullopt));
    json.endObject();
}

} // namespace

std::string formatInfoTable(const FileReport& report)
{
    // With no pages the file line stands alone, without a row of titles above nothing.
    if (report.pages.empty())
        return fileLine(report);
    std::vector<Row> rows;
    Row titles;
    for (const Column& column : kColumns)
        titles.push_back(column.title);
    rows.push_back(titles);
    for (const PageReport& page : report.pages)
        rows.push_back(pageRow(page));
    return fileLine(report) + formatRows(rows);
}

// The indent applies to the first line too, and the text ends without a line break.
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
    json.value("damaged", report.damaged ? jsonString(*report.damaged) : "null");
    json.endObject();
    return json.text();
}

} // namespace zxgif
