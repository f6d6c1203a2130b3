// A program's whole use of a decoder under every fault the kernel can
// inject, at every index: the nth allocation, the nth read short or
// failing, the nth open failing. Whatever the fault, nothing is left behind
// (kernel blocks, handles, palettes, bitmap storage, graphics objects,
// descriptors), every result is the clean run's or the fault's own code, and
// frames delivered before a failure are the clean run's first frames.
#include <gtest/gtest.h>

#include <ostream>

#include "frame_fixtures.h"
#include "frames_reader.h"
#include "support/accounting.h"
#include "support/linux_accounting.h"
#include "support/files.h"

namespace zxtest {
namespace {

// Everything the program saw.
struct Use {
    int32_t openResult = 0;
    int32_t countResult = 0, pageCount = 0;
    std::vector<PageRead> pages;
    FramesRead frames;
};

Use useDecoder(const std::string& path, bool fromMemory)
{
    Use use;
    Decoder decoder = fromMemory ? openMemory(readFile(path), ZXGIF_RGBA, &use.openResult)
                                 : openFile(path, ZXGIF_RGBA, &use.openResult);
    if (!decoder)
        return use;
    use.countResult = zxgifPageCount(decoder.get(), &use.pageCount);
    use.pages.push_back(readPage(decoder.get(), 2));
    use.frames = readFrames(decoder.get());
    use.pages.push_back(readPage(decoder.get(), 1));
    return use;
}

struct FaultKind {
    const char* name;
    int64_t KrnTestCounters::*uses;
    void (*arm)(int64_t index);
    int32_t code;       // what the filter and the library answer it with
    int32_t openCode;   // what opening the decoder answers it with
    int32_t memoryOpenCode;
};

const FaultKind kFaultKinds[] = {
    {"allocation", &KrnTestCounters::allocations, [](int64_t n) { krnTestFailAllocation(n); }, ZXGIF_NO_MEMORY,
     ZXGIF_NO_MEMORY, ZXGIF_NO_MEMORY},
    {"short read", &KrnTestCounters::reads, [](int64_t n) { krnTestShortRead(n, 0); }, ZXGIF_READ_FAILED,
     ZXGIF_READ_FAILED, ZXGIF_READ_FAILED},
    {"failed read", &KrnTestCounters::reads, [](int64_t n) { krnTestShortRead(n, 1); }, ZXGIF_READ_FAILED,
     ZXGIF_READ_FAILED, ZXGIF_READ_FAILED},
    // The decoder's own open is the first; the filter opens the file again
    // for every page it loads.
    {"failed open", &KrnTestCounters::opens, [](int64_t n) { krnTestFailOpen(n); }, ZXGIF_OPEN_FAILED,
     ZXGIF_OPEN_FAILED, ZXGIF_MEMORY_FILE_FAILED},
};

const char* const kSubjects[] = {"restores-in-a-row", "interlaced", "text-over-image", "below-the-screen-interlaced"};

struct Case {
    const FaultKind* fault;
    const char* subject;
    bool fromMemory;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.fault->name << ", " << c.subject << (c.fromMemory ? " from memory" : " from a file");
}

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (const FaultKind& fault : kFaultKinds)
        for (const char* subject : kSubjects)
            for (bool memory : {false, true})
                cases.push_back({&fault, subject, memory});
    return cases;
}

bool isPrefix(const std::vector<Bytes>& part, const std::vector<Bytes>& whole)
{
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

class FramesSweep : public testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        for (const FrameFixture& f : frameFixtures())
            if (f.name == GetParam().subject) {
                path = tempPath(f.name + ".gif");
                writeFile(path, f.bytes);
            }
        ASSERT_FALSE(path.empty());
        krnTestReset();
        clean = useDecoder(path, GetParam().fromMemory);
        KrnTestCounters counts{};
        krnTestCounters(&counts);
        uses = counts.*GetParam().fault->uses;
        krnTestReset();
        ASSERT_EQ(clean.frames.endResult, ZXGIF_END);
    }
    void TearDown() override { krnTestReset(); }

    void expectSound(const Use& got) const
    {
        const FaultKind& fault = *GetParam().fault;
        int32_t openCode = GetParam().fromMemory ? fault.memoryOpenCode : fault.openCode;
        if (got.openResult != ZXGIF_OK) {
            EXPECT_EQ(got.openResult, openCode);
            return;
        }
        for (int32_t result : {got.countResult, got.pages[0].result, got.pages[1].result})
            EXPECT_TRUE(result == ZXGIF_OK || result == fault.code) << "result " << result;
        if (got.countResult == ZXGIF_OK) {
            EXPECT_EQ(got.pageCount, clean.pageCount);
        }
        for (size_t i = 0; i < got.pages.size(); ++i)
            if (got.pages[i].result == ZXGIF_OK) {
                EXPECT_EQ(got.pages[i].indices, clean.pages[i].indices);
            }
        const FramesRead& frames = got.frames;
        EXPECT_TRUE(frames.endResult == ZXGIF_END || frames.endResult == fault.code) << "end " << frames.endResult;
        EXPECT_TRUE(isPrefix(frames.frames, clean.frames.frames)) << "frames before a failure are the clean ones";
        if (frames.endResult == ZXGIF_END) {
            EXPECT_EQ(frames.frames.size(), clean.frames.frames.size());
            EXPECT_EQ(frames.facts.size(), clean.frames.facts.size());
            EXPECT_TRUE(frames.facts == clean.frames.facts);
            EXPECT_EQ(frames, clean.frames);
        }
    }

    std::string path;
    Use clean;
    int64_t uses = 0;
};

TEST_P(FramesSweep, EveryIndexLeavesNothingBehind)
{
    const FaultKind& fault = *GetParam().fault;
    ASSERT_GT(uses, 0);
    // One index past the last use: the fault never comes, the run is clean.
    for (int64_t index = 1; index <= uses + 1; ++index) {
        SCOPED_TRACE(testing::Message() << fault.name << " at " << index);
        Accounting accounting;
        GraphicsAccounting graphics;
        size_t descriptors = openDescriptors();
        krnTestReset();
        fault.arm(index);
        Use got = useDecoder(path, GetParam().fromMemory);
        krnTestReset();
        expectSound(got);
        if (index == uses + 1) {
            EXPECT_EQ(got.frames, clean.frames);
        }
        accounting.expectBalanced();
        graphics.expectBalanced();
        EXPECT_EQ(openDescriptors(), descriptors);
        if (HasFailure())
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, FramesSweep, testing::ValuesIn(allCases()));

} // namespace
} // namespace zxtest
