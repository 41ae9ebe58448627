/*
 * Turns the file header and the audio block headers into bytes and back. The file header goes
 * through an array of 48 numbers indexed by Field, so the enum alone fixes where each value lies
 * and both directions must use the same entries. Parsing judges nothing: a wrong magic or version
 * is handed on as found, for the caller to check.
 */
#include "rvf/format.h"

#include "rvf/byte_order.h"

namespace rvf {

namespace {
// Names without a number count on from the one before, so the video group ends at 24 and the audio
// group at 40. A new name in a group moves those after it and must leave the ranges in
// IsReservedField.
enum Field : unsigned {
    kMagic = 0, kVersionField = 1, kFlags = 2, kBlocksize = 3, kBpsAverage = 4, kBpsPeak = 5, kResumePos = 6,
    kVideoFormat = 16, kVideo1stFrame, kVideoDuration, kVideoPayloadSize, kVideoBitrate, kVideoFrametime,
    kVideoPreroll, kVideoWidth, kVideoHeight,
    kAudioFormat = 32, kAudio1stFrame, kAudioDuration, kAudioPayloadSize, kAudioAvgBitrate, kAudioPeakBitrate,
    kAudioHeadersize, kAudioMinAssociated, kAudioMaxAssociated,
};
}  // namespace

bool IsReservedField(unsigned index)
{
    return (index >= 7 && index <= 15) || (index >= 25 && index <= 31) || (index >= 41 && index <= 47);
}

void SerializeHeader(const Header& h, uint8_t out[kHeaderBytes])
{
    // Zeroed first, so reserved fields go out as 0. h.raw is not looked at: parsing a header and
    // serializing it again drops whatever its reserved fields held.
    std::array<uint32_t, kHeaderFields> f{};
    f[kMagic] = h.magic;
    f[kVersionField] = h.version;
    f[kFlags] = h.flags;
    f[kBlocksize] = h.blocksize;
    f[kBpsAverage] = h.bpsAverage;
    f[kBpsPeak] = h.bpsPeak;
    f[kResumePos] = h.resumePos;
    f[kVideoFormat] = h.videoFormat;
    f[kVideo1stFrame] = h.video1stFrame;
    f[kVideoDuration] = h.videoDuration;
    f[kVideoPayloadSize] = h.videoPayloadSize;
    f[kVideoBitrate] = h.videoBitrate;
    f[kVideoFrametime] = h.videoFrametime;
    f[kVideoPreroll] = static_cast<uint32_t>(h.videoPreroll);
    f[kVideoWidth] = h.videoWidth;
    f[kVideoHeight] = h.videoHeight;
    f[kAudioFormat] = h.audioFormat;
    f[kAudio1stFrame] = h.audio1stFrame;
    f[kAudioDuration] = h.audioDuration;
    f[kAudioPayloadSize] = h.audioPayloadSize;
    f[kAudioAvgBitrate] = h.audioAvgBitrate;
    f[kAudioPeakBitrate] = h.audioPeakBitrate;
    f[kAudioHeadersize] = h.audioHeadersize;
    // The cast keeps the bits of a negative value: -896 goes out as 0xFFFFFC80, and ParseHeader
    // casts it back.
    f[kAudioMinAssociated] = static_cast<uint32_t>(h.audioMinAssociated);
    f[kAudioMaxAssociated] = static_cast<uint32_t>(h.audioMaxAssociated);
    // Field i lies at byte 4 * i, so kVideoFormat, 16, starts at byte 64.
    for (unsigned i = 0; i < kHeaderFields; ++i)
        PutBe32(out + 4 * i, f[i]);
}

Header ParseHeader(const uint8_t in[kHeaderBytes])
{
    Header h;
    for (unsigned i = 0; i < kHeaderFields; ++i)
        h.raw[i] = GetBe32(in + 4 * i);
    // raw keeps all 48 values, so a caller can go through it with IsReservedField.
    const auto& f = h.raw;
    h.magic = f[kMagic];
    h.version = f[kVersionField];
    h.flags = f[kFlags];
    h.blocksize = f[kBlocksize];
    h.bpsAverage = f[kBpsAverage];
    h.bpsPeak = f[kBpsPeak];
    h.resumePos = f[kResumePos];
    h.videoFormat = f[kVideoFormat];
    h.video1stFrame = f[kVideo1stFrame];
    h.videoDuration = f[kVideoDuration];
    h.videoPayloadSize = f[kVideoPayloadSize];
    h.videoBitrate = f[kVideoBitrate];
    h.videoFrametime = f[kVideoFrametime];
    h.videoPreroll = static_cast<int32_t>(f[kVideoPreroll]);
    h.videoWidth = f[kVideoWidth];
    h.videoHeight = f[kVideoHeight];
    h.audioFormat = f[kAudioFormat];
    h.audio1stFrame = f[kAudio1stFrame];
    h.audioDuration = f[kAudioDuration];
    h.audioPayloadSize = f[kAudioPayloadSize];
    h.audioAvgBitrate = f[kAudioAvgBitrate];
    h.audioPeakBitrate = f[kAudioPeakBitrate];
    h.audioHeadersize = f[kAudioHeadersize];
    h.audioMinAssociated = static_cast<int32_t>(f[kAudioMinAssociated]);
    h.audioMaxAssociated = static_cast<int32_t>(f[kAudioMaxAssociated]);
    return h;
}

// Fills exactly 12 bytes: the magic in 0 to 3, two single bytes, then three 16-bit values at 6, 8
// and 10.
void SerializeAudioBlockHeader(const AudioBlockHeader& h, uint8_t out[kAudioHeaderSize])
{
    PutBe32(out, kAudioMagic);
    out[4] = h.previousBlock;
    out[5] = h.nextBlock;
    PutBe16(out + 6, static_cast<uint16_t>(h.associatedVideo));
    PutBe16(out + 8, h.frameStart);
    PutBe16(out + 10, h.frameEnd);
}

bool IsAudioBlock(const uint8_t* block) { return GetBe32(block) == kAudioMagic; }

AudioBlockHeader ParseAudioBlockHeader(const uint8_t in[kAudioHeaderSize])
{
    AudioBlockHeader h;
    h.previousBlock = in[4];
    h.nextBlock = in[5];
    // Through int16_t, so that 0xFFFE reads as -2, a picture two blocks back, and not as 65534.
    h.associatedVideo = static_cast<int16_t>(GetBe16(in + 6));
    h.frameStart = GetBe16(in + 8);
    h.frameEnd = GetBe16(in + 10);
    return h;
}

}  // namespace rvf
