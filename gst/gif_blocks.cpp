/*
 * Walks a GIF's bytes block by block, so that each picture can be taken out together with the
 * extensions before it. ReadGifLayout steps over the blocks with SkipSubBlocks, which also tells
 * where the file breaks off. MendedGifPicture closes a cut picture's data from that position, and
 * needs the same bytes that were walked.
 */
#include "gst/gif_blocks.h"

#include <cstring>

namespace gstmovlark {
namespace {

constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kImage = 0x2c;
constexpr uint8_t kTrailer = 0x3b;
constexpr uint8_t kGraphicControl = 0xf9;
constexpr size_t kScreenEnd = 13;  // signature and logical screen descriptor
constexpr size_t kImageDescriptorSize = 10;

// Bytes of the colour table a packed field announces, when it has one.
size_t ColourTableSize(uint8_t packed) { return (packed & 0x80) ? size_t{3} << ((packed & 0x07) + 1) : 0; }

struct SubBlocks {
    size_t end = 0;  // past the terminator
    bool cut = false;
    size_t openAt = 0;  // the length byte of the sub-block the file cuts, or the file's end
};

SubBlocks SkipSubBlocks(const uint8_t* data, size_t size, size_t at)
{
    while (at < size) {
        const size_t length = data[at];
        if (length == 0)
            return {at + 1, false, 0};
        // Comparing with the bytes left keeps `at` from passing `size`: with size 20, at 15 and
        // length 6 only 4 bytes follow, so the sub-block is open at 15.
        if (size - at - 1 < length)
            return {size, true, at};
        at += 1 + length;
    }
    // The file ends where a length byte was due, so no sub-block is open and openAt equals size.
    return {size, true, size};
}

}  // namespace

GifLayout ReadGifLayout(const uint8_t* data, size_t size)
{
    GifLayout layout;
    if (size < kScreenEnd || (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0))
        return layout;
    layout.isGif = true;
    layout.width = data[6] | data[7] << 8;
    layout.height = data[8] | data[9] << 8;
    layout.headerSize = kScreenEnd + ColourTableSize(data[10]);
    if (layout.headerSize > size) {
        layout.damaged = true;
        return layout;
    }
    size_t at = layout.headerSize;
    // Extensions move only `at`; pictureStart stays behind, so the next picture takes them in.
    size_t pictureStart = at;
    int delayCs = 0;
    for (;;) {
        if (at >= size)
            break;
        const uint8_t introducer = data[at];
        if (introducer == kTrailer)
            return layout;
        if (introducer == kExtension) {
            if (size - at < 2)
                break;
            const size_t body = at + 2;
            // A graphic control extension: a 4-byte sub-block of the packed
            // field, the delay and the transparent index.
            if (data[at + 1] == kGraphicControl && size - body >= 5 && data[body] >= 4)
                delayCs = data[body + 2] | data[body + 3] << 8;
            const SubBlocks blocks = SkipSubBlocks(data, size, body);
            if (blocks.cut)
                break;
            at = blocks.end;
            continue;
        }
        if (introducer != kImage || size - at < kImageDescriptorSize)
            break;
        // The local colour table and the LZW code size come before the data.
        const size_t dataAt = at + kImageDescriptorSize + ColourTableSize(data[at + 9]) + 1;
        // dataAt may equal size: the picture is then recorded as cut, with no data at all.
        if (dataAt > size)
            break;
        const SubBlocks blocks = SkipSubBlocks(data, size, dataAt);
        GifPicture picture;
        picture.offset = pictureStart;
        picture.size = blocks.end - pictureStart;
        picture.delayCs = delayCs;
        picture.cut = blocks.cut;
        picture.openBlockAt = blocks.cut ? blocks.openAt - pictureStart : 0;
        layout.pictures.push_back(picture);
        if (blocks.cut)
            break;
        at = pictureStart = blocks.end;
        // A delay counts for one picture; a next one without a graphic control extension gets 0.
        delayCs = 0;
    }
    // Every break out of the walk ends here; within it only the trailer returns earlier.
    layout.damaged = true;
    return layout;
}

int64_t GifShowNs(int delayCs)
{
    constexpr int64_t kCsNs = 10'000'000;
    return (delayCs <= 1 ? 10 : delayCs) * kCsNs;
}

std::vector<uint8_t> MendedGifPicture(const uint8_t* file, const GifPicture& picture)
{
    std::vector<uint8_t> bytes(file + picture.offset, file + picture.offset + picture.size);
    if (picture.cut) {
        // Fewer bytes are left than the old length said, so the new one fits a byte: open at 15 of
        // 20 bytes gives 4. When openBlockAt equals the size, only the terminator is missing.
        if (picture.openBlockAt < bytes.size())
            bytes[picture.openBlockAt] = static_cast<uint8_t>(bytes.size() - picture.openBlockAt - 1);
        bytes.push_back(0);
    }
    return bytes;
}

}  // namespace gstmovlark
