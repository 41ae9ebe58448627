// MPEG audio layer III frame headers: what the writer needs to cut, time and
// pad a stream of frames, and to build a silent frame of the same format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace rvf {

enum class MpegVersion : uint8_t { V1, V2, V25 };

struct Mp3FrameHeader {
    MpegVersion version = MpegVersion::V1;
    bool hasCrc = false;
    int bitrateKbps = 0;
    int sampleRate = 0;
    bool padded = false;
    bool mono = false;
    bool dualChannel = false;  // two independent mono channels
    uint8_t bytes[4] = {};  // as read, in normal bit order

    int FrameBytes() const;
    int SamplesPerFrame() const;
    int SideInfoBytes() const;
    // Frames that can follow each other in one stream: the decoder keeps
    // its rate and channel count.
    bool SameStreamAs(const Mp3FrameHeader& other) const;
};

// A layer III frame header at `data` (normal bit order), or nothing for a
// sync word of another layer, a free-format or reserved value.
std::optional<Mp3FrameHeader> ParseMp3Header(const uint8_t* data, size_t size);

// A LAME/Xing "Info" or Fraunhofer "VBRI" frame: a silent frame that only
// describes the file and that a cut stream must not carry.
bool IsInfoFrame(const Mp3FrameHeader& header, const uint8_t* frame, size_t size);
// What such a frame says of the stream: "Info" is written for a constant
// bit rate, "Xing" and "VBRI" for a variable one.
enum class InfoFrameKind { None, ConstantRate, VariableRate };
InfoFrameKind KindOfInfoFrame(const Mp3FrameHeader& header, const uint8_t* frame, size_t size);

// A frame of the same format that decodes to silence: the header of the
// stream (no CRC, no padding), all side information zero, no main data.
std::vector<uint8_t> MakeSilentFrame(const Mp3FrameHeader& format);

}  // namespace rvf
