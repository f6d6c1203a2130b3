// The cell rules over every fixed-pitch face installed on this machine, not
// only over the face that the other tests draw with: whatever face a text
// page gets, each character stays inside its cell and a string advances by
// the cell width.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gdi_fixture.h"

namespace {

using namespace gditest;

// The machine's own font configuration for the length of a test, in place
// of the tests' own one that FONTCONFIG_FILE names.
class MachineFonts {
public:
    MachineFonts() : previous_(FcConfigReference(nullptr))
    {
        const char* own = std::getenv("FONTCONFIG_FILE");
        const std::string kept = own ? own : "";
        unsetenv("FONTCONFIG_FILE");
        FcConfig* machine = FcInitLoadConfigAndFonts();
        if (own)
            setenv("FONTCONFIG_FILE", kept.c_str(), 1);
        loaded_ = machine && FcConfigSetCurrent(machine);
        if (machine)
            FcConfigDestroy(machine);
    }
    ~MachineFonts()
    {
        FcConfigSetCurrent(previous_);
        FcConfigDestroy(previous_);
    }
    MachineFonts(const MachineFonts&) = delete;
    MachineFonts& operator=(const MachineFonts&) = delete;
    bool loaded() const { return loaded_; }

private:
    FcConfig* previous_;
    bool loaded_ = false;
};

struct Cell {
    int width, height;
};

const Cell kCells[] = {{8, 8}, {5, 9}, {6, 12}, {10, 20}, {16, 16}, {20, 10}, {32, 64}};

// Each byte that a text page draws (0x20 to 0xF7), drawn in the middle
// cell of a 3 × 3 grid of cells, leaves ink in that cell only.
void expectInkInsideTheCell(const Face& face, Cell cell)
{
    Canvas canvas(3 * cell.width, 3 * cell.height, cell.width, cell.height, OEM_CHARSET, face.family.c_str());
    ASSERT_EQ(familyOf(canvas.font), face.family) << "the face asked for is the face drawn";
    for (int byte = 0x20; byte <= 0xF7; ++byte) {
        ASSERT_TRUE(PatBlt(canvas.dc, 0, 0, canvas.width, canvas.height, BLACKNESS));
        const char character = char(byte);
        canvas.text(cell.width, cell.height, &character);
        Box ink = inkBox(canvas.pixels());
        if (ink.right == 0)
            continue; // a blank
        EXPECT_TRUE(ink.left >= cell.width && ink.right <= 2 * cell.width && ink.top >= cell.height &&
                    ink.bottom <= 2 * cell.height)
            << "byte 0x" << std::hex << byte << std::dec << " inks columns " << ink.left << " to " << ink.right
            << " and rows " << ink.top << " to " << ink.bottom;
    }
}

void expectAdvanceByTheCellWidth(const Face& face, Cell cell)
{
    Canvas together(5 * cell.width, cell.height, cell.width, cell.height, OEM_CHARSET, face.family.c_str());
    together.text(0, 0, "MgW", 3);
    Canvas apart(5 * cell.width, cell.height, cell.width, cell.height, OEM_CHARSET, face.family.c_str());
    apart.text(0, 0, "M");
    apart.text(cell.width, 0, "g");
    apart.text(2 * cell.width, 0, "W");
    EXPECT_EQ(together.pixels(), apart.pixels());
}

TEST(InstalledFaces, EveryFixedPitchFaceKeepsToTheCells)
{
    MachineFonts machine;
    ASSERT_TRUE(machine.loaded()) << "fontconfig cannot read the machine's configuration";
    const std::vector<Face> faces = fixedPitchFaces();
    ASSERT_FALSE(faces.empty()) << "no fixed-pitch face installed (scripts/bootstrap installs fonts-dejavu-core)";
    for (const Face& face : faces) {
        std::printf("cell rules over %s (%s)\n", face.family.c_str(), face.file.c_str());
        for (Cell cell : kCells) {
            SCOPED_TRACE(face.family + ", cell " + std::to_string(cell.width) + " x " + std::to_string(cell.height));
            expectInkInsideTheCell(face, cell);
            expectAdvanceByTheCellWidth(face, cell);
        }
    }
}

// Whatever else is installed, a fixed-pitch request without a name gets
// the face that scripts/bootstrap installs.
TEST(InstalledFaces, TextPagesTakeTheBootstrapFaceFirst)
{
    MachineFonts machine;
    ASSERT_TRUE(machine.loaded());
    HFONT font = cellFont(8, 16);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(familyOf(font), "DejaVu Sans Mono");
    EXPECT_TRUE(DeleteObject(font));
}

} // namespace
