// A small JSON reader for checking `info --json`: strict enough that
// malformed output fails the test.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace zxtest {

struct JsonValue {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0;
    std::string string; // \u00nn escapes become byte nn
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;
    std::vector<std::string> order; // member names in the order written

    const JsonValue& operator[](const std::string& key) const;
    const JsonValue& operator[](size_t i) const { return items.at(i); }
    long asLong() const { return long(number); }
};

// Throws std::runtime_error on anything but one JSON value.
JsonValue parseJson(const std::string& text);

} // namespace zxtest
