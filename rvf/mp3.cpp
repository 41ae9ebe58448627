/*
 * Decodes the four header bytes of a layer III frame into fields, and derives from them the
 * frame's length, its samples and the size of its side information. The info frame test uses that
 * size to find its tag, and the silent frame is built from the stored raw bytes, so both expect a
 * header that ParseMp3Header filled in.
 */
#include "rvf/mp3.h"

#include <cstring>

namespace rvf {

namespace {
constexpr int kBitratesV1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr int kBitratesV2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
constexpr int kRatesV1[3] = {44100, 48000, 32000};
}  // namespace

int Mp3FrameHeader::FrameBytes() const
{
    const int coefficient = version == MpegVersion::V1 ? 144000 : 72000;
    // Integer division drops the fraction: V1 at 128 kbps and 44100 Hz gives 417 bytes, or 418
    // when padded.
    return coefficient * bitrateKbps / sampleRate + (padded ? 1 : 0);
}

int Mp3FrameHeader::SamplesPerFrame() const { return version == MpegVersion::V1 ? 1152 : 576; }

int Mp3FrameHeader::SideInfoBytes() const
{
    if (version == MpegVersion::V1)
        return mono ? 17 : 32;
    return mono ? 9 : 17;
}

bool Mp3FrameHeader::SameStreamAs(const Mp3FrameHeader& other) const
{
    return version == other.version && sampleRate == other.sampleRate && mono == other.mono;
}

std::optional<Mp3FrameHeader> ParseMp3Header(const uint8_t* data, size_t size)
{
    if (size < 4 || data[0] != 0xFF || (data[1] & 0xE0) != 0xE0)
        return std::nullopt;
    const int versionBits = (data[1] >> 3) & 3;
    const int layerBits = (data[1] >> 1) & 3;
    const int bitrateIndex = data[2] >> 4;
    const int rateIndex = (data[2] >> 2) & 3;
    // Rejecting rate index 3 keeps the lookup inside the three-entry table, and rejecting bitrate
    // indices 0 and 15 keeps out the tables' zeros, so a parsed header has a nonzero rate and
    // length.
    if (versionBits == 1 || layerBits != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return std::nullopt;
    Mp3FrameHeader h;
    h.version = versionBits == 3 ? MpegVersion::V1 : versionBits == 2 ? MpegVersion::V2 : MpegVersion::V25;
    h.hasCrc = (data[1] & 1) == 0;
    h.bitrateKbps = h.version == MpegVersion::V1 ? kBitratesV1[bitrateIndex] : kBitratesV2[bitrateIndex];
    // V2 runs at half the V1 rates and V25 at a quarter: 44100 becomes 22050 or 11025.
    const int divisor = h.version == MpegVersion::V1 ? 1 : h.version == MpegVersion::V2 ? 2 : 4;
    h.sampleRate = kRatesV1[rateIndex] / divisor;
    h.padded = (data[2] >> 1) & 1;
    h.mono = (data[3] >> 6) == 3;
    h.dualChannel = (data[3] >> 6) == 2;
    std::memcpy(h.bytes, data, 4);
    return h;
}

InfoFrameKind KindOfInfoFrame(const Mp3FrameHeader& header, const uint8_t* frame, size_t size)
{
    // The tag follows the side information, at byte 36 for V1 stereo without a CRC. VBRI is looked
    // for at byte 36 whatever the format.
    const size_t tagAt = 4 + (header.hasCrc ? 2 : 0) + static_cast<size_t>(header.SideInfoBytes());
    auto tagIs = [&](size_t at, const char* tag) { return size >= at + 4 && std::memcmp(frame + at, tag, 4) == 0; };
    if (tagIs(tagAt, "Info"))
        return InfoFrameKind::ConstantRate;
    if (tagIs(tagAt, "Xing") || tagIs(4 + 32, "VBRI"))
        return InfoFrameKind::VariableRate;
    return InfoFrameKind::None;
}

bool IsInfoFrame(const Mp3FrameHeader& header, const uint8_t* frame, size_t size)
{
    return KindOfInfoFrame(header, frame, size) != InfoFrameKind::None;
}

std::vector<uint8_t> MakeSilentFrame(const Mp3FrameHeader& format)
{
    Mp3FrameHeader silent = format;
    // Cleared before FrameBytes is called, so that the buffer's length agrees with the padding bit
    // cleared below.
    silent.padded = false;
    silent.hasCrc = false;
    std::vector<uint8_t> frame(static_cast<size_t>(silent.FrameBytes()), 0);
    frame[0] = 0xFF;
    frame[1] = static_cast<uint8_t>(format.bytes[1] | 0x01);  // protection bit set: no CRC
    frame[2] = static_cast<uint8_t>(format.bytes[2] & ~0x02);  // no padding
    frame[3] = static_cast<uint8_t>(format.bytes[3] & ~0x30);  // no mode extension
    return frame;
}

}  // namespace rvf
