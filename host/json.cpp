/*
 * Writes JSON text piece by piece into one string, escaping every byte of a string outside
 * printable ASCII. startItem sets the separator, indentation and key before a value or opening
 * bracket, and depth_ and first_ carry the position from call to call, so begins and ends must
 * pair up.
 */
#include "host/json.h"

#include <cstdio>

namespace zxgif {

std::string jsonString(const std::string& bytes)
{
    std::string out = "\"";
    // The unsigned type matters: a signed char holding 0xE9 would be widened with its sign and
    // print as ffffffe9, not 00e9.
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

// An empty container closes on the line it opened, as in [].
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

} // namespace zxgif
