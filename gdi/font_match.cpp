// Finds the face file for a font request through fontconfig. A match costs
// far more than opening the face, so the last few matches are remembered,
// as a font mapper does.
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "gdi/font_libraries.h"
#include "gdi/objects.h"

namespace {

constexpr size_t kRememberedMatches = 16;

struct RememberedMatch {
    GdiFontRequest request;
    GdiFontFile file;
};

struct MatchMemory {
    std::mutex lock;
    std::vector<RememberedMatch> matches; // oldest first
};

MatchMemory& memory()
{
    static MatchMemory m;
    return m;
}

bool recall(const GdiFontRequest& request, GdiFontFile* file)
{
    MatchMemory& m = memory();
    std::lock_guard<std::mutex> hold(m.lock);
    for (const RememberedMatch& match : m.matches)
        if (match.request == request) {
            *file = match.file;
            return true;
        }
    return false;
}

void remember(const GdiFontRequest& request, const GdiFontFile& file)
{
    MatchMemory& m = memory();
    std::lock_guard<std::mutex> hold(m.lock);
    if (m.matches.size() == kRememberedMatches) m.matches.erase(m.matches.begin());
    m.matches.push_back({request, file});
}

struct PatternOwner {
    FcPattern* pattern;
    ~PatternOwner()
    {
        if (pattern) gdiFontCalls()->FcPatternDestroy(pattern);
    }
};

// The face that scripts/bootstrap installs (fonts-dejavu-core). A
// fixed-pitch request without a face name takes it first, as GDI32 takes a
// fixed-pitch face of its own, so that text pages look the same on every
// machine that has it, whatever else is installed.
constexpr const char* kDefaultFixedPitchFamily = "DejaVu Sans Mono";

void describeRequest(FcPattern* pattern, const GdiFontRequest& request)
{
    if (!request.family.empty())
        gdiFontCalls()->FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(request.family.c_str()));
    else if (request.fixedPitch)
        gdiFontCalls()->FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("monospace"));
    if (request.fixedPitch) gdiFontCalls()->FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
    if (request.weight > 0) gdiFontCalls()->FcPatternAddInteger(pattern, FC_WEIGHT, gdiFontCalls()->FcWeightFromOpenType(request.weight));
    gdiFontCalls()->FcPatternAddInteger(pattern, FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    gdiFontCalls()->FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
}

// Tells whether one of the face's family names is the one asked for. The
// check is needed because fontconfig answers every request with its nearest
// face, of any family.
bool hasFamily(FcPattern* face, const std::string& family)
{
    FcChar8* name = nullptr;
    for (int k = 0; gdiFontCalls()->FcPatternGetString(face, FC_FAMILY, k, &name) == FcResultMatch; ++k)
        if (gdiFontCalls()->FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family.c_str())) == 0) return true;
    return false;
}

// Finds the nearest face to the request; with exactFamily, it accepts only a
// face of the family asked for.
bool matchFace(const GdiFontRequest& request, bool exactFamily, GdiFontFile* file)
{
    PatternOwner wanted{gdiFontCalls()->FcPatternCreate()};
    if (!wanted.pattern) return false;
    describeRequest(wanted.pattern, request);
    if (!gdiFontCalls()->FcConfigSubstitute(nullptr, wanted.pattern, FcMatchPattern)) return false;
    gdiFontCalls()->FcDefaultSubstitute(wanted.pattern);
    FcResult result = FcResultNoMatch;
    PatternOwner found{gdiFontCalls()->FcFontMatch(nullptr, wanted.pattern, &result)};
    if (!found.pattern || result != FcResultMatch) return false;
    if (exactFamily && !hasFamily(found.pattern, request.family)) return false;
    FcChar8* path = nullptr;
    if (gdiFontCalls()->FcPatternGetString(found.pattern, FC_FILE, 0, &path) != FcResultMatch || !path) return false;
    int index = 0;
    gdiFontCalls()->FcPatternGetInteger(found.pattern, FC_INDEX, 0, &index);
    file->path = reinterpret_cast<const char*>(path);
    file->index = index;
    return true;
}

// Asks fontconfig for a face that no remembered match holds. A fixed-pitch
// request without a name gets the default face when it is installed, and
// otherwise any fixed-pitch face fontconfig offers.
bool matchFresh(const GdiFontRequest& request, GdiFontFile* file)
{
    if (request.fixedPitch && request.family.empty()) {
        GdiFontRequest named = request;
        named.family = kDefaultFixedPitchFamily;
        if (matchFace(named, true, file)) return true;
    }
    return matchFace(request, false, file);
}

} // namespace

bool gdiMatchFontFile(const GdiFontRequest& request, GdiFontFile* file)
{
    try {
        if (recall(request, file)) return true;
        if (!gdiFontCalls() || !matchFresh(request, file)) return false;
        remember(request, *file);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void gdiForgetFontFile(const GdiFontRequest& request)
{
    MatchMemory& m = memory();
    std::lock_guard<std::mutex> hold(m.lock);
    std::erase_if(m.matches, [&](const RememberedMatch& match) { return match.request == request; });
}
