// The 50 MB animation that the editing benchmarks work on, and its edits
// made in place by the filter and as a whole-file rewrite by giflib.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zxbench {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 130;
constexpr int kMiddlePage = kFrames / 2 + 1;

// A path in a folder of this process's own under the temporary folder; the
// folder and every file in it are removed when the process exits.
std::string benchPath(const std::string& name);

// The animation, written once by giflib on first use: a global table, a
// looping extension, and every frame with its graphic control extension.
// The frames are noisy so that the file reaches its size with few pixels:
// giflib's cost grows with the pixels it decodes and encodes again, the
// in-place edit's with the bytes it moves, so this file is the one least in
// the filter's favour.
const std::string& animation();
void removeAnimation();

// One edit of the middle page of the animation, by the filter and by giflib.
struct AnimationEdit {
    const char* name;
    // The filter edits the file at path in place; its result.
    int32_t (*inPlace)(const std::string& path);
    // giflib reads source whole (DGifSlurp), edits the image list and
    // writes target (EGifSpew); whether it could.
    bool (*rewrite)(const std::string& source, const std::string& target);
};

// Deleting, inserting before and replacing the middle page.
const std::vector<AnimationEdit>& animationEdits();

// The name a benchmark of edit made this way is registered under.
std::string benchmarkName(const AnimationEdit& edit, const char* way);

// One line of the animation's frames, size and bytes, for after a run.
void printAnimation();

} // namespace zxbench
