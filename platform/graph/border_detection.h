// Black bars baked into a file's pictures (a wide film letterboxed in a
// 16:9 frame, a 4:3 show pillarboxed in one), found as a user's eye finds
// them: a few pictures taken from across the file, each looked at for rows
// and columns at its edges that are black. Only what is black in every
// picture that shows anything counts as a bar, so a dark scene is never
// taken for one.
#pragma once

#include "rvf/crop.h"
#include "rvf/writer.h"

#include <optional>
#include <string>
#include <vector>

namespace platform {

// The black rows and columns at each edge of one picture.
struct PictureBars {
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
    // Nothing in it but black: a dark picture tells nothing of bars.
    bool dark = false;
};

PictureBars BarsOf(const rvf::GreyImage& picture);

// The rectangle inside the bars every picture agrees on, for pictures of
// `width` x `height`; none when too few pictures showed anything, when
// there are no bars, or when what is black is too much of the picture to
// be a bar rather than a part of what is shown.
std::optional<rvf::CropRect> CropInsideBars(const std::vector<PictureBars>& pictures, int width, int height);

struct BorderSearch {
    // The size of the pictures as the file stores them; 0 when no picture
    // could be read.
    int storedWidth = 0;
    int storedHeight = 0;
    // The bars to crop, measured in the pictures as decoded (their size is
    // the rectangle's frame); none when there are none, or the search
    // failed.
    std::optional<rvf::CropRect> crop;
};

// Opens the file at `uri` apart from any conversion, decodes one picture
// near each of `samples` moments spread over it (seeking to the key
// picture before each: cheap) and looks for bars. With no samples it only
// reads the pictures' size. Any failure is no crop.
BorderSearch SearchBorders(const std::string& uri, int samples);

inline constexpr int kBorderSamples = 10;

}  // namespace platform
