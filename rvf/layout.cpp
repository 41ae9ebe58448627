#include "rvf/layout.h"

#include "rvf/audio_blocks.h"
#include "rvf/byte_order.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>

namespace rvf {

namespace {

constexpr int64_t kLongestVideoRun = 254;

// The most data the player must read in any one second of playing.
class PeakMeter {
public:
    void Add(int64_t timeNs)
    {
        // Blocks come nearly in time order; keep the window's times rising.
        m_latest = std::max(m_latest, timeNs);
        m_times.push_back(m_latest);
        while (m_times.front() <= m_latest - 1'000'000'000)
            m_times.pop_front();
        m_most = std::max(m_most, m_times.size());
    }
    uint64_t BitsPerSecond() const { return uint64_t{m_most} * kBlockSize * 8; }

private:
    std::deque<int64_t> m_times;
    int64_t m_latest = INT64_MIN;
    size_t m_most = 0;
};

uint32_t ClampU32(double value) { return static_cast<uint32_t>(std::clamp(std::llround(value), 0LL, 0xFFFFFFFFLL)); }

struct LayoutTotals {
    int64_t blocks = 0;  // the header block included
    int64_t audioFirstBlock = 0;
    int64_t minAssociated = 0;
    int64_t maxAssociated = 0;
    uint64_t peakBitsPerSecond = 0;
};

// Every field from what was laid out.
void FillHeader(const LayoutInput& in, const LayoutTotals& totals, Header& header)
{
    const int64_t frames = in.videoFrames;
    const double videoSeconds = frames > 0 ? double(frames) / in.fileRate : 0;
    const double audioSeconds = in.audio ? double(in.audio->DurationNs()) / 1e9 : 0;
    const double seconds = std::max(videoSeconds, audioSeconds);
    const uint64_t fileBytes = uint64_t(totals.blocks) * kBlockSize;

    header.flags = seconds < 1.0 ? kFlagLoop : 0;
    header.blocksize = kBlockSize;
    header.bpsAverage = std::max<uint32_t>(8, ClampU32(double(fileBytes) * 8 / seconds));
    header.bpsPeak = std::max<uint32_t>(header.bpsAverage, ClampU32(double(totals.peakBitsPerSecond)));
    if (frames > 0) {
        header.videoFormat = kVideoRaw;
        header.video1stFrame = kBlockSize;
        header.videoDuration = ClampU32(videoSeconds * 1000);
        header.videoPayloadSize = ClampU32(double(frames) * kBlockSize);
        header.videoBitrate = ClampU32(in.fileRate * kBlockSize * 8);
        header.videoFrametime = in.frameTime;
        header.videoPreroll = 0;
        header.videoWidth = kLcdWidth;
        header.videoHeight = kLcdHeight;
    }
    if (in.audio) {
        header.audioFormat = kAudioMp3Reversed;
        header.audio1stFrame = ClampU32(double(totals.audioFirstBlock) * kBlockSize);
        header.audioDuration = ClampU32(audioSeconds * 1000);
        header.audioPayloadSize = ClampU32(double(in.audio->Bytes()));
        header.audioAvgBitrate = ClampU32(double(in.audio->Bytes()) * 8 / audioSeconds);
        header.audioPeakBitrate = static_cast<uint32_t>(in.audio->PeakKbps()) * 1000;
        header.audioHeadersize = kAudioHeaderSize;
        header.audioMinAssociated = static_cast<int32_t>(totals.minAssociated * kBlockSize);
        header.audioMaxAssociated = static_cast<int32_t>(totals.maxAssociated * kBlockSize);
    }
}

}  // namespace

bool AudioCarriesVideo(uint64_t audioBytes, int64_t videoFrames)
{
    const int64_t blocks = static_cast<int64_t>((audioBytes + kAudioPayloadPerBlock - 1) / kAudioPayloadPerBlock);
    if (videoFrames <= 0)
        return blocks >= 1;
    return blocks >= 1 && videoFrames <= 1 + kLongestVideoRun * (blocks - 1);
}

bool LayOut(const LayoutInput& in, BufferedFile& out, Header& header, int* error, std::string* problem)
{
    *error = 0;
    header = Header{};
    std::array<uint8_t, kBlockSize> block{};
    if (!out.Write(block.data(), block.size())) {  // the header, filled in last
        *error = out.LastError();
        return false;
    }
    auto needed = [&](double timeNs) {
        if (in.disk)
            in.disk->Add(timeNs / 1e9);
    };
    needed(0);  // the header
    int64_t position = 1;
    PeakMeter meter;
    const int64_t frames = in.videoFrames;
    const double nsPerFrame = frames > 0 ? 1e9 / in.fileRate : 0;
    int64_t nextFrame = 0;
    std::array<int64_t, 512> framePositions{};

    if (frames > 0 && !in.video->Rewind()) {
        *error = in.video->LastError();
        return false;
    }
    auto writeFrame = [&]() -> bool {
        size_t got = 0;
        if (!in.video->Read(block.data(), block.size(), &got) || got != block.size()) {
            *error = in.video->LastError() ? in.video->LastError() : EIO;
            return false;
        }
        if (!out.Write(block.data(), block.size())) {
            *error = out.LastError();
            return false;
        }
        meter.Add(static_cast<int64_t>(double(nextFrame) * nsPerFrame));
        needed(double(nextFrame) * nsPerFrame);
        framePositions[static_cast<size_t>(nextFrame) % framePositions.size()] = position;
        ++position;
        ++nextFrame;
        return true;
    };

    int64_t audioFirstBlock = 0;
    int64_t minAssociated = 0;
    int64_t maxAssociated = 0;
    if (frames > 0)
        if (!writeFrame())
            return false;

    if (in.audio) {
        AudioTrack& audio = *in.audio;
        AudioBlockCutter cutter(audio.Stream(), audio.Bytes());
        if (!cutter.Start()) {
            *error = cutter.Error();
            return false;
        }
        const int64_t blocks = static_cast<int64_t>(cutter.BlockCount());
        const double frameNs = audio.FrameNs();
        AudioBlockPart current;
        AudioBlockPart next;
        auto cutFailed = [&]() {
            *error = cutter.Error() ? cutter.Error() : EIO;
            if (!cutter.Error())
                *problem = "the sound stream could not be cut into blocks";
            return false;
        };
        if (!cutter.Next(current))
            return cutFailed();
        int64_t previousPosition = 0;
        bool firstAssociation = true;
        for (int64_t j = 0; j < blocks; ++j) {
            const bool hasNext = j + 1 < blocks;
            if (hasNext && !cutter.Next(next))
                return cutFailed();
            const double timeNs = double(current.firstFrame) * frameNs;
            int64_t run = 0;
            if (hasNext && j + 1 == blocks - 1) {
                run = frames - nextFrame;  // the file ends on its last audio block
            } else if (hasNext) {
                const double nextTimeNs = double(next.firstFrame) * frameNs;
                while (nextFrame + run < frames && run < kLongestVideoRun &&
                       double(nextFrame + run) * nsPerFrame < nextTimeNs)
                    ++run;
            }
            if (run > kLongestVideoRun || (!hasNext && nextFrame < frames)) {
                *problem = "the sound is too short to carry the pictures";
                return false;
            }

            AudioBlockHeader audioHeader;
            audioHeader.previousBlock = static_cast<uint8_t>(j == 0 ? 0 : position - previousPosition);
            audioHeader.nextBlock = static_cast<uint8_t>(hasNext ? run + 1 : 0);
            audioHeader.frameStart = current.frameStart;
            audioHeader.frameEnd = current.frameEnd;
            if (frames > 0) {
                // The frame on screen while this block's first byte plays.
                const int64_t shown = std::clamp<int64_t>(
                    static_cast<int64_t>(std::floor(timeNs / nsPerFrame + 1e-6)), 0, frames - 1);
                int64_t target;
                if (shown >= nextFrame && shown < nextFrame + run)
                    target = position + 1 + (shown - nextFrame);
                else if (shown < nextFrame && nextFrame - shown <= int64_t(framePositions.size()))
                    target = framePositions[static_cast<size_t>(shown) % framePositions.size()];
                else if (run > 0)
                    target = position + run;
                else
                    target = framePositions[static_cast<size_t>(nextFrame - 1) % framePositions.size()];
                const int64_t associated = target - position;
                audioHeader.associatedVideo = static_cast<int16_t>(std::clamp<int64_t>(associated, -32768, 32767));
                minAssociated = firstAssociation ? associated : std::min(minAssociated, associated);
                maxAssociated = firstAssociation ? associated : std::max(maxAssociated, associated);
                firstAssociation = false;
            }
            SerializeAudioBlockHeader(audioHeader, block.data());
            std::copy(current.data.begin(), current.data.end(), block.begin() + kAudioHeaderSize);
            ReverseBitsInPlace(block.data() + kAudioHeaderSize, kAudioPayloadPerBlock);
            if (!out.Write(block.data(), block.size())) {
                *error = out.LastError();
                return false;
            }
            meter.Add(static_cast<int64_t>(timeNs));
            needed(timeNs);
            if (j == 0)
                audioFirstBlock = position;
            previousPosition = position;
            ++position;
            for (int64_t i = 0; i < run; ++i)
                if (!writeFrame())
                    return false;
            std::swap(current, next);
        }
    } else {
        while (nextFrame < frames)
            if (!writeFrame())
                return false;
    }

    LayoutTotals totals;
    totals.blocks = position;
    totals.audioFirstBlock = audioFirstBlock;
    totals.minAssociated = minAssociated;
    totals.maxAssociated = maxAssociated;
    totals.peakBitsPerSecond = meter.BitsPerSecond();
    FillHeader(in, totals, header);
    uint8_t bytes[kHeaderBytes];
    SerializeHeader(header, bytes);
    if (!out.WriteAt(0, bytes, sizeof bytes)) {
        *error = out.LastError();
        return false;
    }
    return true;
}

}  // namespace rvf
