// A small JSON writer for `info --json`: members in the order given,
// indented two spaces a level.
#pragma once

#include <optional>
#include <string>

namespace zxgif {

// A JSON string of bytes: byte n stands for the character U+00nn, written
// as \u00nn unless it is printable ASCII, so that every byte survives.
std::string jsonString(const std::string& bytes);
std::string jsonNumberOrNull(std::optional<long> number);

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

} // namespace zxgif
