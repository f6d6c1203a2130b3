// Filter results in words.
#pragma once

#include <cstdint>
#include <string>

namespace zxgif {

// Which call gave the result: the same code means different things to a
// reader of the file's blocks, a decoder of its pixels and a writer.
enum class ResultSource { Stream, Load, Save, Delete };

std::string describeResult(int32_t result, ResultSource source);

// "no page 5 (the file has 3 pages)"
std::string noSuchPage(int page, int pageCount);

} // namespace zxgif
