// The name of a case of a table, as GoogleTest takes it: letters and
// digits, every other character an underscore.
#pragma once

#include <cctype>
#include <string>

namespace zxtest {

inline std::string testNameOf(const char* text)
{
    std::string name;
    for (const char* c = text; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

} // namespace zxtest
