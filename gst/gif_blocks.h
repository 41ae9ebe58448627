// The block structure of a GIF file, walked without decoding a pixel: the
// screen it is drawn on, and where each of its pictures lies with the
// delay its graphic control extension gives it. A damaged or cut file
// gives the pictures before the damage, and the one it cuts short as far
// as it goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gstmovlark {

struct GifPicture {
    // From the first block after the picture before (its extensions, the
    // graphic control extension among them) to the end of its image data.
    size_t offset = 0;
    size_t size = 0;
    int delayCs = 0;  // hundredths of a second, as the file gives it
    // The file ends inside the picture's data: `size` runs to the end of
    // the file, and the sub-block whose length byte lies at `openBlockAt`
    // (from `offset`) holds fewer bytes than that byte says.
    bool cut = false;
    size_t openBlockAt = 0;
};

struct GifLayout {
    bool isGif = false;  // the signature and the screen descriptor are there
    int width = 0;
    int height = 0;
    // The signature, the screen descriptor and the global colour table:
    // what a decoder reads before the first picture.
    size_t headerSize = 0;
    std::vector<GifPicture> pictures;
    bool damaged = false;  // ended by something other than the trailer
};

GifLayout ReadGifLayout(const uint8_t* data, size_t size);

// How long a picture of `delayCs` is shown, in nanoseconds. Browsers show
// a delay of 0 or 1 hundredth as 100 ms: files made for them count on it.
int64_t GifShowNs(int delayCs);

// A cut picture made whole for a decoder: its bytes with the open
// sub-block's length set to the bytes it holds, and the terminator after.
std::vector<uint8_t> MendedGifPicture(const uint8_t* file, const GifPicture& picture);

}  // namespace gstmovlark
