// Finding the face file for a font request through fontconfig.
#include <fontconfig/fontconfig.h>

#include "gdi/objects.h"

namespace {

struct PatternOwner {
    FcPattern* pattern;
    ~PatternOwner()
    {
        if (pattern) FcPatternDestroy(pattern);
    }
};

void describeRequest(FcPattern* pattern, const GdiFontRequest& request)
{
    if (!request.family.empty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(request.family.c_str()));
    else if (request.fixedPitch)
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("monospace"));
    if (request.fixedPitch) FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
    if (request.weight > 0) FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(request.weight));
    FcPatternAddInteger(pattern, FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
}

} // namespace

bool gdiMatchFontFile(const GdiFontRequest& request, GdiFontFile* file)
{
    PatternOwner wanted{FcPatternCreate()};
    if (!wanted.pattern) return false;
    describeRequest(wanted.pattern, request);
    if (!FcConfigSubstitute(nullptr, wanted.pattern, FcMatchPattern)) return false;
    FcDefaultSubstitute(wanted.pattern);
    FcResult result = FcResultNoMatch;
    PatternOwner found{FcFontMatch(nullptr, wanted.pattern, &result)};
    if (!found.pattern || result != FcResultMatch) return false;
    FcChar8* path = nullptr;
    if (FcPatternGetString(found.pattern, FC_FILE, 0, &path) != FcResultMatch || !path) return false;
    int index = 0;
    FcPatternGetInteger(found.pattern, FC_INDEX, 0, &index);
    try {
        file->path = reinterpret_cast<const char*>(path);
    } catch (const std::bad_alloc&) {
        return false;
    }
    file->index = index;
    return true;
}
