/*
 * Turns JSON text into a tree of JsonValue by recursive descent, with one cursor that moves
 * forward and does not back up. parseJson parses a single value and rejects text left after it;
 * parseValue picks the kind from the next character and calls itself for array items and object
 * members. Syntax errors go through fail, which throws with the cursor's position, so no
 * half-built value reaches the caller.
 */
#include "json_reader.h"

#include <cstdlib>
#include <stdexcept>

namespace zxtest {
namespace {

struct Parser {
    // A reference, so the string has to outlive the parser.
    const std::string& text;
    size_t at = 0;

    [[noreturn]] void fail(const std::string& what)
    {
        throw std::runtime_error("bad JSON at " + std::to_string(at) + ": " + what);
    }
    void skipSpace()
    {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\t' || text[at] == '\r'))
            ++at;
    }
    // Skips blanks first and moves past c only on a match, so a caller can try one character and
    // then another.
    bool take(char c)
    {
        skipSpace();
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    void expect(char c)
    {
        if (!take(c))
            fail(std::string("expected ") + c);
    }
    // Does not look past the word: in "nullx" the x stays unread and fails in the caller, which
    // wants a comma, a bracket or the end.
    bool word(const char* w)
    {
        std::string s(w);
        if (text.compare(at, s.size(), s) == 0) {
            at += s.size();
            return true;
        }
        return false;
    }
    std::string parseString()
    {
        expect('"');
        std::string out;
        while (at < text.size() && text[at] != '"') {
            char c = text[at++];
            if (static_cast<unsigned char>(c) < 0x20)
                fail("control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            char e = text.at(at++);
            if (e == 'u') {
                long code = std::strtol(text.substr(at, 4).c_str(), nullptr, 16);
                // One char is appended per escape, so a code above 0xFF would not fit.
                if (code > 0xFF)
                    fail("escape past U+00FF");
                out += char(code);
                at += 4;
            } else if (e == '"' || e == '\\' || e == '/') {
                out += e;
            } else if (e == 'n') {
                out += '\n';
            } else {
                fail("unknown escape");
            }
        }
        expect('"');
        return out;
    }
    JsonValue parseValue()
    {
        skipSpace();
        JsonValue v;
        if (at >= text.size())
            fail("value expected");
        char c = text[at];
        if (c == '{') {
            ++at;
            v.kind = JsonValue::Object;
            if (take('}'))
                return v;
            // A comma calls for another member: in {"a":1,} parseString meets the brace where it
            // wants a quote, and fails.
            do {
                skipSpace();
                std::string key = parseString();
                expect(':');
                // Checked before the value is parsed; otherwise the second value would silently
                // overwrite the first in the map.
                if (v.members.count(key))
                    fail("member twice: " + key);
                v.order.push_back(key);
                v.members[key] = parseValue();
            } while (take(','));
            expect('}');
        } else if (c == '[') {
            ++at;
            v.kind = JsonValue::Array;
            if (take(']'))
                return v;
            do
                v.items.push_back(parseValue());
            while (take(','));
            expect(']');
        } else if (c == '"') {
            v.kind = JsonValue::String;
            v.string = parseString();
        } else if (word("null")) {
        } else if (word("true")) {
            v.kind = JsonValue::Bool, v.boolean = true;
        } else if (word("false")) {
            v.kind = JsonValue::Bool;
        } else {
            char* end = nullptr;
            v.number = std::strtod(text.c_str() + at, &end);
            // strtod leaves end at the start when it reads no number; this also catches the
            // bracket in [1,].
            if (end == text.c_str() + at)
                fail("value expected");
            v.kind = JsonValue::Number;
            at = size_t(end - text.c_str());
        }
        return v;
    }
};

} // namespace

const JsonValue& JsonValue::operator[](const std::string& key) const
{
    auto found = members.find(key);
    if (found == members.end())
        throw std::runtime_error("no member " + key);
    return found->second;
}

JsonValue parseJson(const std::string& text)
{
    Parser parser{text};
    JsonValue value = parser.parseValue();
    parser.skipSpace();
    if (parser.at != text.size())
        parser.fail("text after the value");
    return value;
}

} // namespace zxtest
