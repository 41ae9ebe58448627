/*
 * Writes the blocks of a video file in playing order and fills in the header last. Block 0 goes
 * out as zeros, the first picture follows, and then each audio block comes with the pictures that
 * play before the next one; without sound the pictures simply follow each other. On the way the
 * Layout object counts positions and collects the totals from which FillHeader makes the header
 * that overwrites block 0. Failures come back either as an errno value or as a sentence in
 * *problem.
 */
#include "rvf/layout.h"

#include "rvf/audio_blocks.h"
#include "rvf/byte_order.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>

namespace rvf {

namespace {

// An audio block stores the distance to the next one, the run plus 1, in a single byte: 254 + 1 =
// 255 is the most that fits.
constexpr int64_t kLongestVideoRun = 254;

// The most data the player must read in any one second of playing.
class PeakMeter {
public:
    void Add(int64_t timeNs)
    {
        // Blocks come nearly in time order; keep the window's times rising.
        m_latest = std::max(m_latest, timeNs);
        m_times.push_back(m_latest);
        // The window is open at its old end: a block exactly one second older than the latest
        // drops out. The time just pushed never does, so the deque cannot run empty here.
        while (m_times.front() <= m_latest - 1'000'000'000)
            m_times.pop_front();
        m_most = std::max(m_most, m_times.size());
    }
    // 70 blocks within a second make 70 * 896 * 8 = 501760 bits.
    uint64_t BitsPerSecond() const { return uint64_t{m_most} * kBlockSize * 8; }

private:
    std::deque<int64_t> m_times;
    int64_t m_latest = INT64_MIN;
    size_t m_most = 0;
};

// Rounds to the nearest whole number and holds it within 32 bits, so a size past 4294967295 is
// stored as that limit and does not wrap round.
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
    // The measured peak can be below the average, because the header block counts in the file size
    // but not in the meter. 700 pictures at an even 70 a second peak at 501760, while 701 blocks
    // in 10 seconds average 502477.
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
        // Counted in blocks until here, stored in bytes: -2 becomes -1792.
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
    // The first picture stands before all sound and the last audio block has none after it, so 3
    // audio blocks carry at most 1 + 254 * 2 = 509 pictures.
    return blocks >= 1 && videoFrames <= 1 + kLongestVideoRun * (blocks - 1);
}

namespace {

// One layout, step by step: the header block kept free, then the audio
// blocks each followed by the run of pictures that plays until the next
// (or the pictures alone), then the header filled in.
class Layout {
public:
    Layout(const LayoutInput& in, BufferedFile& out, int* error, std::string* problem)
        : m_in(in), m_out(out), m_error(error), m_problem(problem), m_frames(in.videoFrames),
          m_nsPerFrame(in.videoFrames > 0 ? 1e9 / in.fileRate : 0)
    {
    }

    bool Run(Header& header)
    {
        if (!WriteHeaderPlaceholder() || !StartPictures())
            return false;
        if (!(m_in.audio ? WriteInterleaved(*m_in.audio) : WritePicturesAlone()))
            return false;
        return WriteHeader(header);
    }

private:
    bool Written(bool ok)
    {
        if (!ok)
            *m_error = m_out.LastError();
        return ok;
    }

    // The player reads each block by the time it plays.
    void Read(int64_t meterNs, double neededNs)
    {
        // The meter finds the peak for the header; the disk object, which a caller may leave out,
        // gets the same blocks in file order with their times in seconds.
        m_meter.Add(meterNs);
        if (m_in.disk)
            m_in.disk->Add(neededNs / 1e9);
    }

    bool WriteHeaderPlaceholder()
    {
        // Takes up the room of block 0, which is why m_position starts at 1.
        m_block.fill(0);
        if (!Written(m_out.Write(m_block.data(), m_block.size())))
            return false;
        if (m_in.disk)
            m_in.disk->Add(0);
        return true;
    }

    // The first picture comes right after the header.
    bool StartPictures()
    {
        if (m_frames <= 0)
            return true;
        if (!m_in.video->Rewind()) {
            *m_error = m_in.video->LastError();
            return false;
        }
        return WriteFrame();
    }

    bool WriteFrame()
    {
        size_t got = 0;
        // The source must hold m_frames whole pictures. If it ends early without an error of its
        // own, EIO is reported.
        if (!m_in.video->Read(m_block.data(), m_block.size(), &got) || got != m_block.size()) {
            *m_error = m_in.video->LastError() ? m_in.video->LastError() : EIO;
            return false;
        }
        if (!Written(m_out.Write(m_block.data(), m_block.size())))
            return false;
        // Worked out from the picture's number and not by adding up, so rounding errors do not
        // grow over a long clip.
        const double timeNs = double(m_nextFrame) * m_nsPerFrame;
        Read(static_cast<int64_t>(timeNs), timeNs);
        // Keeps where the last 512 pictures went; picture 512 takes the place of picture 0.
        // AssociatedPicture looks back through it.
        m_framePositions[static_cast<size_t>(m_nextFrame) % m_framePositions.size()] = m_position;
        ++m_position;
        ++m_nextFrame;
        return true;
    }

    bool WritePicturesAlone()
    {
        while (m_nextFrame < m_frames)
            if (!WriteFrame())
                return false;
        return true;
    }

    bool WriteInterleaved(AudioTrack& audio)
    {
        AudioBlockCutter cutter(audio.Stream(), audio.Bytes());
        if (!cutter.Start()) {
            *m_error = cutter.Error();
            return false;
        }
        const int64_t blocks = static_cast<int64_t>(cutter.BlockCount());
        const double frameNs = audio.FrameNs();
        // Without an error code from the cutter, both EIO and a sentence are handed back.
        auto cutFailed = [&]() {
            *m_error = cutter.Error() ? cutter.Error() : EIO;
            if (!cutter.Error())
                *m_problem = "the sound stream could not be cut into blocks";
            return false;
        };
        // One block is read ahead, because the number of pictures after a block depends on when
        // the next one starts to play.
        AudioBlockPart current;
        AudioBlockPart next;
        if (!cutter.Next(current))
            return cutFailed();
        for (int64_t j = 0; j < blocks; ++j) {
            const bool hasNext = j + 1 < blocks;
            if (hasNext && !cutter.Next(next))
                return cutFailed();
            const double timeNs = double(current.firstFrame) * frameNs;
            const int64_t run = hasNext ? PicturesAfter(j, blocks, double(next.firstFrame) * frameNs) : 0;
            // Only the run before the last audio block can pass 254, since it takes all the
            // pictures left. The second test catches a single audio block with more than one
            // picture.
            if (run > kLongestVideoRun || (!hasNext && m_nextFrame < m_frames)) {
                *m_problem = "the sound is too short to carry the pictures";
                return false;
            }
            if (!WriteAudioBlock(current, j, hasNext, run, timeNs))
                return false;
            for (int64_t i = 0; i < run; ++i)
                if (!WriteFrame())
                    return false;
            std::swap(current, next);
        }
        return true;
    }

    // How many pictures follow audio block j, which is not the last: those
    // that play before the next block's sound; after the one before last,
    // all that are left, for the file ends on its last audio block.
    int64_t PicturesAfter(int64_t j, int64_t blocks, double nextTimeNs) const
    {
        if (j + 1 == blocks - 1)
            return m_frames - m_nextFrame;
        int64_t run = 0;
        // With 20 ms a picture, picture 1 due and the next sound at 55 ms, those at 20 and 40 ms
        // fit and the one at 60 does not: a run of 2. Pictures cut off by the limit of 254 are
        // taken up by the following run.
        while (m_nextFrame + run < m_frames && run < kLongestVideoRun &&
               double(m_nextFrame + run) * m_nsPerFrame < nextTimeNs)
            ++run;
        return run;
    }

    // Blocks from the audio block at m_position to the picture on screen
    // while its first byte plays.
    int64_t AssociatedPicture(double timeNs, int64_t run) const
    {
        // The small addition keeps a quotient that rounding left at 2.9999999 from naming picture
        // 2 instead of 3. Sound that outlasts the pictures stays with the last one.
        const int64_t shown =
            std::clamp<int64_t>(static_cast<int64_t>(std::floor(timeNs / m_nsPerFrame + 1e-6)), 0, m_frames - 1);
        const auto positionOf = [&](int64_t frame) {
            return m_framePositions[static_cast<size_t>(frame) % m_framePositions.size()];
        };
        // The picture is looked for in the run about to be written, then among those remembered.
        // With the audio block at 10, picture 8 due, a run of 3 and picture 9 shown, the target is
        // 10 + 1 + 1 = 12, so the result is 2. Failing both, the end of the run or the last
        // picture written is used.
        int64_t target;
        if (shown >= m_nextFrame && shown < m_nextFrame + run)
            target = m_position + 1 + (shown - m_nextFrame);
        else if (shown < m_nextFrame && m_nextFrame - shown <= int64_t(m_framePositions.size()))
            target = positionOf(shown);
        else if (run > 0)
            target = m_position + run;
        else
            target = positionOf(m_nextFrame - 1);
        return target - m_position;
    }

    bool WriteAudioBlock(const AudioBlockPart& part, int64_t j, bool hasNext, int64_t run, double timeNs)
    {
        AudioBlockHeader audioHeader;
        // Equals the nextBlock of the audio block before, so it fits the byte for the same reason.
        // 0 marks the first block here and the last one in nextBlock.
        audioHeader.previousBlock = static_cast<uint8_t>(j == 0 ? 0 : m_position - m_previousAudio);
        audioHeader.nextBlock = static_cast<uint8_t>(hasNext ? run + 1 : 0);
        audioHeader.frameStart = part.frameStart;
        audioHeader.frameEnd = part.frameEnd;
        if (m_frames > 0) {
            const int64_t associated = AssociatedPicture(timeNs, run);
            // The field has 16 bits, so the value is limited for the block; the totals keep it
            // unlimited for the 32-bit header fields.
            audioHeader.associatedVideo = static_cast<int16_t>(std::clamp<int64_t>(associated, -32768, 32767));
            const bool first = j == 0;
            m_totals.minAssociated = first ? associated : std::min(m_totals.minAssociated, associated);
            m_totals.maxAssociated = first ? associated : std::max(m_totals.maxAssociated, associated);
        }
        SerializeAudioBlockHeader(audioHeader, m_block.data());
        std::copy(part.data.begin(), part.data.end(), m_block.begin() + kAudioHeaderSize);
        // Only the MP3 data is reversed, to match kAudioMp3Reversed; the 12 bytes before it must
        // stay readable as they are.
        ReverseBitsInPlace(m_block.data() + kAudioHeaderSize, kAudioPayloadPerBlock);
        if (!Written(m_out.Write(m_block.data(), m_block.size())))
            return false;
        Read(static_cast<int64_t>(timeNs), timeNs);
        if (j == 0)
            m_totals.audioFirstBlock = m_position;
        m_previousAudio = m_position;
        ++m_position;
        return true;
    }

    bool WriteHeader(Header& header)
    {
        // The index of the next block is also the number of blocks so far, block 0 included.
        m_totals.blocks = m_position;
        m_totals.peakBitsPerSecond = m_meter.BitsPerSecond();
        FillHeader(m_in, m_totals, header);
        uint8_t bytes[kHeaderBytes];
        SerializeHeader(header, bytes);
        // Covers the first 192 bytes of block 0; the other 704 stay zero from the placeholder.
        return Written(m_out.WriteAt(0, bytes, sizeof bytes));
    }

    const LayoutInput& m_in;
    BufferedFile& m_out;
    int* m_error;
    std::string* m_problem;
    const int64_t m_frames;
    const double m_nsPerFrame;
    // Shared by the placeholder, the pictures and the sound, so its content lasts only until the
    // next block is built.
    std::array<uint8_t, kBlockSize> m_block{};
    int64_t m_position = 1;  // the next block's index in the file
    int64_t m_nextFrame = 0;
    // More than two of the longest runs, 2 * 254 = 508.
    std::array<int64_t, 512> m_framePositions{};
    int64_t m_previousAudio = 0;
    PeakMeter m_meter;
    LayoutTotals m_totals;
};

}  // namespace

// On false, *error may still be 0, and *problem then says what went wrong. *problem is not cleared
// here, so the caller passes in an empty one.
bool LayOut(const LayoutInput& in, BufferedFile& out, Header& header, int* error, std::string* problem)
{
    *error = 0;
    header = Header{};
    return Layout(in, out, error, problem).Run(header);
}

}  // namespace rvf
