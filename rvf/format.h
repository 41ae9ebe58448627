// The layout of a Rockbox video file: equal blocks, a header in block 0,
// then video blocks (one frame each) and audio blocks ("AudF" + MP3 data).
#pragma once

#include <array>
#include <cstdint>

namespace rvf {

inline constexpr int kLcdWidth = 112;
inline constexpr int kLcdHeight = 64;
inline constexpr uint32_t kBlockSize = kLcdWidth * kLcdHeight / 8;  // one frame: 896

inline constexpr uint32_t kFileMagic = 0x52564668;   // "RVFh"
inline constexpr uint32_t kVersion = 100;
inline constexpr uint32_t kAudioMagic = 0x41756446;  // "AudF"
inline constexpr uint32_t kAudioHeaderSize = 12;
inline constexpr uint32_t kHeaderFields = 48;
inline constexpr uint32_t kHeaderBytes = kHeaderFields * 4;

inline constexpr uint32_t kFlagLoop = 1;
inline constexpr uint32_t kVideoNone = 0;
inline constexpr uint32_t kVideoRaw = 1;
inline constexpr uint32_t kAudioNone = 0;
inline constexpr uint32_t kAudioMp3 = 1;
inline constexpr uint32_t kAudioMp3Reversed = 2;  // the only one the player plays

// The frame timer counts an 11.0592 MHz clock through a 16-bit counter with a
// prescaler of at most 8. The Ondio stretches the value by 625/576 first, so
// the longest frame time every model can time is 524288 * 576 / 625.
inline constexpr double kTimerHz = 11059200.0;
inline constexpr uint32_t kMaxFrameTimeAnyTimer = 524288;
inline constexpr uint32_t kMaxFrameTime = 483183;

// The header as numbers; index = field number of the file.
struct Header {
    uint32_t magic = kFileMagic;
    uint32_t version = kVersion;
    uint32_t flags = 0;
    uint32_t blocksize = kBlockSize;
    uint32_t bpsAverage = 0;
    uint32_t bpsPeak = 0;
    uint32_t resumePos = 0;

    uint32_t videoFormat = kVideoNone;
    uint32_t video1stFrame = 0;
    uint32_t videoDuration = 0;  // ms
    uint32_t videoPayloadSize = 0;
    uint32_t videoBitrate = 0;
    uint32_t videoFrametime = 0;  // timer ticks
    int32_t videoPreroll = 0;
    uint32_t videoWidth = 0;
    uint32_t videoHeight = 0;

    uint32_t audioFormat = kAudioNone;
    uint32_t audio1stFrame = 0;
    uint32_t audioDuration = 0;  // ms
    uint32_t audioPayloadSize = 0;
    uint32_t audioAvgBitrate = 0;
    uint32_t audioPeakBitrate = 0;
    uint32_t audioHeadersize = 0;
    int32_t audioMinAssociated = 0;
    int32_t audioMaxAssociated = 0;

    // Reserved fields as read; a writer leaves them zero.
    std::array<uint32_t, kHeaderFields> raw{};
};

void SerializeHeader(const Header& header, uint8_t out[kHeaderBytes]);
Header ParseHeader(const uint8_t in[kHeaderBytes]);
// Field numbers that must be zero.
bool IsReservedField(unsigned index);

struct AudioBlockHeader {
    uint8_t previousBlock = 0;
    uint8_t nextBlock = 0;
    int16_t associatedVideo = 0;
    uint16_t frameStart = 0;  // 0: no MP3 frame starts in this block
    uint16_t frameEnd = 0;    // 0: no MP3 frame ends in this block
};

void SerializeAudioBlockHeader(const AudioBlockHeader& header, uint8_t out[kAudioHeaderSize]);
// Whether the block starts with the audio magic; the player tells audio from
// video blocks by that alone.
bool IsAudioBlock(const uint8_t* block);
AudioBlockHeader ParseAudioBlockHeader(const uint8_t in[kAudioHeaderSize]);

}  // namespace rvf
