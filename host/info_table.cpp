/*
 * Builds the table for people: one line on the file, then a title row and a row per page.
 * formatInfoTable has every cell turned into a string first, because formatRows needs them all to
 * find the column widths before it can pad. kColumns, pageRow and formatRows agree on the columns
 * by position only.
 */
#include <algorithm>
#include <vector>

#include "host/info_format.h"
#include "host/json.h"

namespace zxgif {
namespace {

// Longer comments are cut in the table; `info --json` and `comment` give
// them whole.
constexpr size_t kCommentColumnWidth = 40;

struct Column {
    const char* title;
    bool alignRight;
};

// A new column needs an entry here and a value at the same place in pageRow.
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
    // A negative background or loop count is left out of the line, while a loop count of 0 is told
    // as endless.
    if (f.background >= 0)
        line += ", background " + std::to_string(f.background);
    if (f.loopCount == 0)
        line += ", loops forever";
    else if (f.loopCount > 0)
        line += ", loop count " + std::to_string(f.loopCount);
    size_t pages = report.pages.size();
    return line + ", " + std::to_string(pages) + (pages == 1 ? " page\n" : " pages\n");
}

// The title row is measured too, so a column is at least as wide as its title: page number 12
// comes out as two spaces and 12.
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
            // The width is the largest size in the column, so this difference is never negative.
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

} // namespace zxgif
