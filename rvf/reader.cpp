/*
 * Opens a Rockbox video file, or the same bytes in memory, checks its blocks against its header
 * and hands out its frames and MP3 stream. Both ways of opening set a Source and then run Walk,
 * which builds the tables the later reads use: the kind of each block, the chain of audio blocks,
 * and the blocks the player shows as frames. A file that cannot be read or is of another kind
 * gives an error Status; other faults are collected through Report, and the walk goes on where the
 * header allows it. The checks run in a fixed order because the later ones compare times and
 * positions that the earlier ones worked out. ReadFrameBits, ReadFrame and ReadMp3 then fetch
 * blocks from the Source again on each call, so no pictures or sound are kept.
 */
#include "rvf/reader.h"

#include "rvf/byte_order.h"
#include "rvf/disk_rate.h"
#include "rvf/file_io.h"
#include "rvf/frame_rate.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rvf {

// Where the bytes come from, so that the walk and the reads are the same for a file and for
// memory.
class Reader::Source {
public:
    // Virtual because the sources are deleted through this base.
    virtual ~Source() = default;
    virtual uint64_t Size() const = 0;
    // Exactly `size` bytes at `offset`, or false.
    virtual bool ReadAt(uint64_t offset, void* data, size_t size) const = 0;
};

namespace {

// Owns the descriptor it is given and closes it on destruction. The size is the one taken at
// opening; if the file shrinks later, a read past its new end fails.
class FileSource final : public Reader::Source {
public:
    explicit FileSource(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
    ~FileSource() override { ::close(m_fd); }
    uint64_t Size() const override { return m_size; }
    bool ReadAt(uint64_t offset, void* data, size_t size) const override
    {
        auto* bytes = static_cast<uint8_t*>(data);
        size_t done = 0;
        while (done < size) {
            // pread takes its own offset and leaves the descriptor's position alone, so reads in
            // any order do not disturb each other. It may return fewer bytes than asked for, hence
            // the loop.
            const ssize_t n = ::pread(m_fd, bytes + done, size - done, static_cast<off_t>(offset + done));
            // A signal came before any byte was read: the same piece is asked for again.
            if (n < 0 && errno == EINTR)
                continue;
            // 0 is the end of the file, which is a failure here since the whole range was asked
            // for. The buffer may by then be partly filled.
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

private:
    int m_fd;
    uint64_t m_size;
};

// Only points at the caller's bytes: they must stay alive and in place for as long as the Reader
// reads from them.
class MemorySource final : public Reader::Source {
public:
    MemorySource(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint64_t Size() const override { return m_size; }
    bool ReadAt(uint64_t offset, void* data, size_t size) const override
    {
        // The offset is tested first so that the subtraction cannot wrap. Comparing offset + size
        // instead could overflow. With 100 bytes, 20 bytes at offset 90 are refused, because 20 is
        // more than the 10 left.
        if (offset > m_size || size > m_size - offset)
            return false;
        // An empty read may come with null pointers, which memcpy must not get even for 0 bytes.
        if (size)
            std::memcpy(data, m_data + offset, size);
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
};

// Bigger blocks than any LCD needs are no file of this kind.
constexpr uint32_t kLargestBlock = 1 << 20;
// How far the time of the video block an audio block points at may lie
// from the time of its sound.
constexpr double kAssociationToleranceSeconds = 0.5;

// The player keeps kBufferedSeconds at bps_peak in its buffer before it
// reads again.
constexpr double kBufferedSeconds = 5;

// For messages: %g keeps six significant digits and drops trailing zeros, so 12.5 stays "12.5" and
// 1234567 becomes "1.23457e+06".
std::string Num(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

// Defined here rather than in the header because Source is a complete type only in this file, and
// deleting m_source needs that.
Reader::Reader() = default;
Reader::~Reader() = default;

// Succeeds for a file with faults too, as long as it could be read and has the right magic; the
// faults are then in m_problems.
Status Reader::Open(const std::string& path)
{
    // Not blocking: a named pipe must not hang the reader before it is refused.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return Status::Error(DescribeFileError("Could not open", path, errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // Chosen without errno, which says nothing when fstat worked and the file is merely of the
        // wrong kind. If fstat itself failed, the zeroed info is no directory and the answer is
        // EINVAL.
        const int error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return Status::Error(DescribeFileError("Could not open", path, error));
    }
    // From here on the source owns fd, so the error return below must not close it.
    m_source = std::make_unique<FileSource>(fd, static_cast<uint64_t>(info.st_size));
    Status status = Walk();
    if (!status)
        return Status::Error("\"" + path + "\": " + status.message);
    return status;
}

// Keeps the pointer, not a copy. Messages carry no path here, unlike those of Open.
Status Reader::OpenMemory(const uint8_t* data, size_t size)
{
    m_source = std::make_unique<MemorySource>(data, size);
    return Walk();
}

// Block 0 stands for the header, and -1 for a finding that belongs to no single block.
void Reader::Report(int64_t block, std::string text) { m_problems.push_back({block, std::move(text)}); }

int Reader::FrameWidth() const { return static_cast<int>(m_header.videoWidth); }
int Reader::FrameHeight() const { return static_cast<int>(m_header.videoHeight); }

// Block numbers count from the header as block 0. The product is taken in 64 bits so that files
// over 4 GB do not wrap. When it returns false, the contents of bytes are not to be used.
bool Reader::ReadBlock(int64_t block, std::vector<uint8_t>& bytes) const
{
    bytes.resize(m_blockSize);
    return m_source->ReadAt(uint64_t(block) * m_blockSize, bytes.data(), m_blockSize);
}

// Everything from an earlier file is cleared first, so a Reader can be opened again. CheckHeader
// must come before the rest, as it sets the block size and count; the MP3 check needs the chain;
// the associations and totals need the times from both the sound and the video walk.
Status Reader::Walk()
{
    m_problems.clear();
    m_summary = {};
    m_walkable = false;
    m_blocks.clear();
    m_chain.clear();
    m_shown.clear();
    m_frameOfBlock.clear();
    m_summary.fileBytes = m_source->Size();
    if (m_summary.fileBytes < kHeaderBytes)
        return Status::Error("the file is too short to be a Rockbox video file (" + std::to_string(m_summary.fileBytes) +
                             " bytes).");
    uint8_t bytes[kHeaderBytes];
    if (!m_source->ReadAt(0, bytes, sizeof bytes))
        return Status::Error("the file could not be read.");
    m_header = ParseHeader(bytes);
    if (m_header.magic != kFileMagic)
        return Status::Error("this is not a Rockbox video file: it does not start with \"RVFh\".");

    CheckHeader();
    // Ok, though nothing was walked: the tables stay empty and the reported problems tell why.
    if (!m_walkable)
        return Status::Ok();
    const int64_t blocks = m_summary.blocks;
    m_blocks.resize(static_cast<size_t>(blocks));
    uint8_t head[kAudioHeaderSize];
    // One pass to sort the blocks into audio and video, reading only the first few bytes of each.
    // It starts at 1 because block 0 is the header, whose entry in m_blocks stays at its defaults.
    for (int64_t b = 1; b < blocks; ++b) {
        if (!m_source->ReadAt(uint64_t(b) * m_blockSize, head, sizeof head))
            return Status::Error("the file could not be read at block " + std::to_string(b) + ".");
        BlockInfo& info = m_blocks[static_cast<size_t>(b)];
        info.audio = IsAudioBlock(head);
        if (info.audio)
            info.audioHeader = ParseAudioBlockHeader(head);
        else
            ++m_summary.videoBlocks;
    }
    if (m_header.audioFormat != kAudioNone) {
        WalkAudioChain();
        CheckMp3Stream();
    } else {
        for (int64_t b = 1; b < blocks; ++b)
            if (m_blocks[static_cast<size_t>(b)].audio)
                Report(b, "an audio block in a file without sound: the player shows it as a frame");
    }
    if (m_header.videoFormat != kVideoNone)
        WalkVideo();
    else if (m_summary.videoBlocks > 0 && m_header.audioFormat != kAudioNone)
        Report(-1, std::to_string(m_summary.videoBlocks) + " video blocks in a file without video");
    CheckAssociations();
    CheckTotals();
    return Status::Ok();
}

// Reports what is wrong in the header and decides whether the blocks can be walked. Faults that
// leave the block layout clear, such as a wrong version, are only reported; those that would make
// the walk index wrongly or misread blocks leave m_walkable false.
void Reader::CheckHeader()
{
    const Header& h = m_header;
    const uint64_t size = m_summary.fileBytes;
    if (h.version != kVersion)
        Report(0, "version is " + std::to_string(h.version) + ", not 100");
    for (unsigned i = 0; i < kHeaderFields; ++i)
        if (IsReservedField(i) && h.raw[i] != 0)
            Report(0, "reserved header field " + std::to_string(i) + " is not 0");
    if (h.flags & ~kFlagLoop)
        Report(0, "unknown flags are set");
    if (h.bpsAverage < 8)
        Report(0, "bps_average is " + std::to_string(h.bpsAverage) + ": the player needs at least 8");
    if (h.bpsPeak < h.bpsAverage)
        Report(0, "bps_peak is below bps_average");
    // Returns before m_blockSize is set, since everything below divides by it. A blocksize of 0
    // ends here too.
    if (h.blocksize < kHeaderBytes || h.blocksize > kLargestBlock) {
        Report(0, "blocksize " + std::to_string(h.blocksize) + " cannot hold the header");
        return;
    }
    m_blockSize = h.blocksize;
    // Rounded down: bytes left over at the end belong to no block and are never walked.
    m_summary.blocks = static_cast<int64_t>(size / m_blockSize);
    if (size % m_blockSize != 0)
        Report(m_summary.blocks, "the file does not end on a block boundary: " + std::to_string(size % m_blockSize) +
                                     " bytes of a block are left over (truncated?)");
    if (h.resumePos >= size && h.resumePos != 0)
        Report(0, "resume_pos lies beyond the end of the file");

    // A start must be a multiple of the block size, lie past the header and fall within the whole
    // blocks. With blocks of 896 bytes, 896 and 1792 can be starts, while 0 is the header and 900
    // lies inside a block. The walks index m_blocks by these positions without testing them again.
    auto checkStart = [&](uint32_t position, const char* field) {
        if (position % m_blockSize != 0 || position < m_blockSize || position / m_blockSize >= uint64_t(m_summary.blocks)) {
            Report(0, std::string(field) + " (" + std::to_string(position) + ") is not the start of a block in the file");
            return false;
        }
        return true;
    };
    bool walkable = true;
    if (h.videoFormat > kVideoRaw) {
        Report(0, "video_format " + std::to_string(h.videoFormat) + " is unknown");
        walkable = false;
    }
    if (h.videoFormat == kVideoRaw) {
        if (h.videoWidth == 0 || h.videoWidth > unsigned(kLcdWidth))
            Report(0, "video_width " + std::to_string(h.videoWidth) + " is not 1 to 112");
        if (h.videoHeight == 0 || h.videoHeight > unsigned(kLcdHeight) || h.videoHeight % 8 != 0)
            Report(0, "video_height " + std::to_string(h.videoHeight) + " is not a multiple of 8 up to 64");
        // One block holds exactly one frame: 112 x 64 pixels at 8 to a byte make 896 bytes. The
        // product is taken in 64 bits, as both factors come unchecked from the file.
        if (uint64_t(h.videoWidth) * h.videoHeight / 8 != m_blockSize) {
            Report(0, "blocksize " + std::to_string(m_blockSize) + " is not the size of one " +
                          std::to_string(h.videoWidth) + " x " + std::to_string(h.videoHeight) + " frame");
            walkable = false;
        }
        if (h.videoFrametime == 0)
            Report(0, "video_frametime is 0");
        else if (h.videoFrametime > kMaxFrameTimeAnyTimer)
            Report(0, "video_frametime " + std::to_string(h.videoFrametime) + " is beyond the frame timer's reach (" +
                          std::to_string(kMaxFrameTimeAnyTimer) + ")");
        else if (h.videoFrametime > kMaxFrameTime)
            Report(0, "video_frametime " + std::to_string(h.videoFrametime) + " is beyond the Ondio's frame timer (" +
                          std::to_string(kMaxFrameTime) + ")");
        // checkStart is called first so that it reports even when walkable is already false; the
        // other order would skip it. The same holds for the audio start below.
        walkable = checkStart(h.video1stFrame, "video_1st_frame") && walkable;
    }
    if (h.audioFormat == kAudioMp3)
        Report(0, "audio_format 1: the player plays only MP3 with every byte's bits reversed (2)");
    else if (h.audioFormat > kAudioMp3Reversed) {
        Report(0, "audio_format " + std::to_string(h.audioFormat) + " is unknown");
        walkable = false;
    }
    if (h.audioFormat != kAudioNone) {
        if (h.audioHeadersize != kAudioHeaderSize)
            Report(0, "audio_headersize is " + std::to_string(h.audioHeadersize) + ", not 12");
        walkable = checkStart(h.audio1stFrame, "audio_1st_frame") && walkable;
    }
    if (h.videoFormat == kVideoNone && h.audioFormat == kAudioNone)
        Report(0, "the file has neither video nor audio");
    // With neither video nor audio no start was checked, so the count is tested here: a walk needs
    // the header and at least one block more.
    m_walkable = walkable && m_summary.blocks >= 2;
}

// Follows next_block from audio_1st_frame, which CheckHeader has placed inside the file, and fills
// m_chain in playing order. The links count in blocks, not bytes: with audio blocks at 2 and 6,
// the first has next_block 4 and the second previous_block 4. A broken link ends the chain, but
// what was found up to there is kept and checked.
void Reader::WalkAudioChain()
{
    const int64_t blocks = m_summary.blocks;
    int64_t position = m_header.audio1stFrame / m_blockSize;
    int64_t previous = -1;
    while (true) {
        BlockInfo& info = m_blocks[static_cast<size_t>(position)];
        if (!info.audio) {
            Report(position, previous < 0 ? "audio_1st_frame is not an audio block"
                                          : "the audio chain lands on a block that is not an audio block (from block " +
                                                std::to_string(previous) + ")");
            break;
        }
        info.onChain = true;
        // The -1 values mean not known yet; TakeMp3Frames fills them in where a frame touches the
        // block.
        m_chain.push_back({position, -1, -1, -1});
        const AudioBlockHeader& a = info.audioHeader;
        // The first block of the chain has nothing before it and must say 0.
        const int64_t expectedPrevious = previous < 0 ? 0 : position - previous;
        if (a.previousBlock != expectedPrevious)
            Report(position, "previous_block is " + std::to_string(a.previousBlock) + ", the previous audio block is " +
                                 std::to_string(expectedPrevious) + " back");
        if (a.nextBlock == 0)
            break;
        previous = position;
        position += a.nextBlock;
        // Tested before the loop goes round, because the next turn uses position as an index.
        if (position >= blocks) {
            Report(previous, "next_block points beyond the end of the file");
            break;
        }
    }
    m_summary.audioBlocks = static_cast<int64_t>(m_chain.size());
    for (int64_t b = 1; b < blocks; ++b) {
        const BlockInfo& info = m_blocks[static_cast<size_t>(b)];
        if (info.audio && !info.onChain)
            Report(b, "an audio block that the audio chain passes over");
    }
    if (m_header.videoFormat != kVideoNone && !m_chain.empty()) {
        const int64_t last = m_chain.back().block;
        // One report is enough for all the video after the sound, so the search stops at the first
        // such block.
        for (int64_t b = last + 1; b < blocks; ++b)
            if (!m_blocks[static_cast<size_t>(b)].audio) {
                Report(last, "the sound ends here, before the video blocks that follow: the player skips them");
                break;
            }
    }
}

// Joins the payloads of the chain's blocks into one stream and walks its MP3 frames. Frames may
// run across blocks, so the walker is fed block by block and gives out frames as they become
// complete. An offset in that stream divided by the payload gives the index in m_chain.
void Reader::CheckMp3Stream()
{
    if (m_chain.empty())
        return;
    const size_t payload = m_blockSize - kAudioHeaderSize;
    Mp3StreamWalker walker(Mp3StreamWalker::AfterJunk::Stop);
    std::vector<uint8_t> block;
    bool walking = true;
    for (size_t j = 0; j < m_chain.size() && walking; ++j) {
        if (!ReadBlock(m_chain[j].block, block)) {
            Report(m_chain[j].block, "the block cannot be read");
            // With no frames and no format, the later checks leave out whatever depends on MP3
            // times instead of comparing with half a stream.
            m_summary.mp3Frames = 0;
            m_summary.mp3Format.reset();
            return;
        }
        // The sound is stored with the bits of every byte reversed; the walker needs them in MP3
        // order. Only the copy in memory changes, and the block's own header is left out.
        ReverseBitsInPlace(block.data() + kAudioHeaderSize, payload);
        walker.Feed(block.data() + kAudioHeaderSize, payload);
        walking = TakeMp3Frames(walker);
    }
    // No more bytes will come, so the walker is asked once more for frames it could not give out
    // before.
    walker.End();
    TakeMp3Frames(walker);

    const uint64_t frameAt = walker.FrameEnd();
    m_summary.mp3Bytes = frameAt;
    // At 1152 samples a frame and 44100 Hz, 1000 frames last about 26.12 s.
    if (m_summary.mp3Format)
        m_summary.audioSeconds =
            double(m_summary.mp3Frames) * m_summary.mp3Format->SamplesPerFrame() / m_summary.mp3Format->sampleRate;
    if (m_summary.mp3Frames == 0) {
        Report(m_chain.front().block, "the sound does not start with an MP3 layer III frame");
        return;
    }
    CheckAfterMp3Stream(frameAt);
    CheckFrameBounds(frameAt);
}

// Takes the frames the walker has ready and notes in m_chain which blocks they start, end and
// continue in. True means that it wants more bytes, false that the stream is over or broken.
bool Reader::TakeMp3Frames(Mp3StreamWalker& walker)
{
    const uint64_t payload = m_blockSize - kAudioHeaderSize;
    Mp3StreamWalker::Frame frame;
    for (;;) {
        switch (walker.Next(&frame)) {
        case Mp3StreamWalker::Step::Frame:
            break;
        case Mp3StreamWalker::Step::NeedMore:
            return true;
        case Mp3StreamWalker::Step::Broken:
        case Mp3StreamWalker::Step::Done:
            return false;
        }
        // The first frame sets the format by which the length of the whole stream is reckoned.
        if (!m_summary.mp3Format) {
            m_summary.mp3Format = frame.header;
            walker.KeepTo(frame.header);
        }
        const int64_t frameIndex = m_summary.mp3Frames++;
        m_summary.mp3PeakKbps = std::max(m_summary.mp3PeakKbps, frame.header.bitrateKbps);
        const uint64_t frameAt = frame.offset;
        // With blocks of 896 bytes and 12 of header, the payload is 884. A frame of 417 bytes at
        // stream offset 1700 starts in chain block 1, at byte 12 + 816 = 828 of it. Only the first
        // frame to start in a block sets expectedStart.
        ChainBlock& first = m_chain[static_cast<size_t>(frameAt / payload)];
        if (first.expectedStart < 0)
            first.expectedStart = int(kAudioHeaderSize + frameAt % payload);
        // Rounded up to the first block whose first payload byte can lie in this frame. The frame
        // at 1700 ends at 2117, so block 2, which begins at 1768, gets it as firstFrame, and block
        // 3, at 2652, does not. These are the frames that date the blocks in CheckAssociations and
        // CheckDiskRate.
        for (uint64_t b = (frameAt + payload - 1) / payload; b * payload < frameAt + frame.size; ++b)
            m_chain[static_cast<size_t>(b)].firstFrame = frameIndex;
        if (frameAt % payload == 0)
            first.firstFrame = frameIndex;
        const uint64_t end = frameAt + frame.size;
        // One past the frame's last byte, counted from the start of the block: for an end at 2117,
        // 12 + 348 + 1 = 361 in block 2. Using end - 1 keeps a frame that ends exactly on a
        // block's edge in that block, with 896, rather than in the next. Later frames overwrite
        // the value, so the last one to end in the block stands.
        m_chain[static_cast<size_t>((end - 1) / payload)].expectedEnd = int(kAudioHeaderSize + (end - 1) % payload + 1);
    }
}

// After the last whole frame only zeros, and only in the last block.
void Reader::CheckAfterMp3Stream(uint64_t frameAt)
{
    const size_t payload = m_blockSize - kAudioHeaderSize;
    // The frames fill the chain to its last byte, so there is nothing after them to look at.
    if (frameAt >= uint64_t(m_chain.size()) * payload)
        return;
    std::vector<uint8_t> block;
    const size_t lastBlock = static_cast<size_t>(frameAt / payload);
    // Padding is allowed in the chain's last block only; a stream that stops in an earlier one is
    // broken, whatever bytes follow.
    bool zeros = lastBlock == m_chain.size() - 1;
    if (zeros) {
        if (!ReadBlock(m_chain.back().block, block))
            return;
        for (size_t i = kAudioHeaderSize + frameAt % payload; i < m_blockSize; ++i)
            if (block[i] != 0)
                zeros = false;
    }
    if (!zeros)
        Report(m_chain[lastBlock].block, "the MP3 stream breaks at byte " + std::to_string(frameAt % payload + kAudioHeaderSize) +
                                             " of this block: no frame of the stream starts there");
}

// Each block's frame_start and frame_end, as far as the stream is whole.
void Reader::CheckFrameBounds(uint64_t checkedUpTo)
{
    const size_t payload = m_blockSize - kAudioHeaderSize;
    for (size_t j = 0; j < m_chain.size(); ++j) {
        // Blocks that begin at or after the end of the whole frames have no known bounds to
        // compare with.
        if (uint64_t(j) * payload >= checkedUpTo && j != 0)
            break;
        const ChainBlock& c = m_chain[j];
        const AudioBlockHeader& a = m_blocks[static_cast<size_t>(c.block)].audioHeader;
        // A block in which no frame starts, or none ends, must have 0 in that field.
        const int start = c.expectedStart < 0 ? 0 : c.expectedStart;
        const int end = c.expectedEnd < 0 ? 0 : c.expectedEnd;
        if (a.frameStart != start)
            Report(c.block, "frame_start is " + std::to_string(a.frameStart) + ", the first frame starts at " + std::to_string(start));
        if (a.frameEnd != end)
            Report(c.block, "frame_end is " + std::to_string(a.frameEnd) + ", the last frame ends at " + std::to_string(end));
    }
}

// Works out which video blocks the player shows, and in what order. m_shown leads from frame to
// block and m_frameOfBlock back, with -1 for a block that is not shown.
void Reader::WalkVideo()
{
    const int64_t blocks = m_summary.blocks;
    const int64_t first = m_header.video1stFrame / m_blockSize;
    m_frameOfBlock.assign(static_cast<size_t>(blocks), -1);
    auto show = [&](int64_t b) {
        m_frameOfBlock[static_cast<size_t>(b)] = static_cast<int64_t>(m_shown.size());
        m_shown.push_back(b);
    };
    if (m_blocks[static_cast<size_t>(first)].audio) {
        Report(first, "video_1st_frame is an audio block");
        // Nothing is shown, and the counts and seconds stay at the 0 that Walk set.
        return;
    }
    const bool withSound = m_header.audioFormat != kAudioNone;
    show(first);
    if (withSound) {
        if (first + 1 < blocks && !m_blocks[static_cast<size_t>(first + 1)].audio)
            Report(first + 1, "the block after the first video block is not an audio block: the player skips "
                              "the frames up to the next audio block");
        // How many video blocks may still be shown before the next audio block is due. A
        // next_block of 4 leaves room for 3 frames in between. It starts at 0, so video blocks
        // between the first frame and the first audio block are skipped.
        int64_t expected = 0;
        for (int64_t b = first + 1; b < blocks; ++b) {
            const BlockInfo& info = m_blocks[static_cast<size_t>(b)];
            if (info.audio) {
                if (info.audioHeader.nextBlock == 0)
                    break;  // the sound ends, and with it the pictures
                expected = info.audioHeader.nextBlock - 1;
            } else if (expected > 0) {
                show(b);
                --expected;
            }
        }
    } else {
        for (int64_t b = first + 1; b < blocks; ++b)
            show(b);
    }
    for (int64_t b = 1; b < blocks; ++b)
        if (!m_blocks[static_cast<size_t>(b)].audio && m_frameOfBlock[static_cast<size_t>(b)] < 0)
            Report(b, "a video block the player skips");
    m_summary.framesShown = static_cast<int64_t>(m_shown.size());
    m_summary.videoSeconds = double(m_shown.size()) * RecorderFrameSeconds(m_header.videoFrametime);
}

// Each audio block names a video block by its distance from itself: 3 in block 10 means block 13.
// The two must belong to about the same time. An empty chain returns early, which also keeps least
// and most from staying at their extremes and overflowing in the products below.
void Reader::CheckAssociations()
{
    if (m_header.videoFormat == kVideoNone || m_chain.empty() || m_frameOfBlock.empty())
        return;
    const double frameSeconds = RecorderFrameSeconds(m_header.videoFrametime);
    const double mp3FrameSeconds =
        m_summary.mp3Format ? double(m_summary.mp3Format->SamplesPerFrame()) / m_summary.mp3Format->sampleRate : 0;
    int64_t least = INT64_MAX;
    int64_t most = INT64_MIN;
    for (const ChainBlock& c : m_chain) {
        const int64_t associated = m_blocks[static_cast<size_t>(c.block)].audioHeader.associatedVideo;
        // Taken before the target is tested, so that the header's limits are compared with what
        // the blocks really say, wrong links included.
        least = std::min(least, associated);
        most = std::max(most, associated);
        const int64_t target = c.block + associated;
        if (target < 1 || target >= m_summary.blocks || m_blocks[static_cast<size_t>(target)].audio) {
            Report(c.block, "associated_video (" + std::to_string(associated) + ") does not point at a video block");
            continue;
        }
        const int64_t frame = m_frameOfBlock[static_cast<size_t>(target)];
        // Without a time for both the picture and the sound there is nothing to compare.
        if (frame < 0 || c.firstFrame < 0 || mp3FrameSeconds == 0)
            continue;
        const double videoTime = double(frame) * frameSeconds;
        const double audioTime = double(c.firstFrame) * mp3FrameSeconds;
        // One frame time is added to the tolerance: frames of 20 ms may lie up to 0.52 s apart
        // from their sound.
        if (std::abs(videoTime - audioTime) > kAssociationToleranceSeconds + frameSeconds)
            Report(c.block, "associated_video points at a frame of " + Num(videoTime) + " s for sound of " + Num(audioTime) + " s");
    }
    // The header gives these limits in bytes, the blocks in blocks: a least distance of 3 at 896
    // bytes a block must be written as 2688.
    if (int64_t(m_header.audioMinAssociated) != least * int64_t(m_blockSize))
        Report(0, "audio_min_associated is " + std::to_string(m_header.audioMinAssociated) + ", the blocks give " +
                      std::to_string(least * int64_t(m_blockSize)));
    if (int64_t(m_header.audioMaxAssociated) != most * int64_t(m_blockSize))
        Report(0, "audio_max_associated is " + std::to_string(m_header.audioMaxAssociated) + ", the blocks give " +
                      std::to_string(most * int64_t(m_blockSize)));
}

// Compares the header's sizes, durations and rates with what the walk found. Sizes must match
// exactly; durations and rates get a tolerance, since they are rounded. The disk and buffer checks
// come last.
void Reader::CheckTotals()
{
    const Header& h = m_header;
    const WalkSummary& s = m_summary;
    auto near = [](double actual, double expected, double tolerance) { return std::abs(actual - expected) <= tolerance; };
    if (h.videoFormat != kVideoNone && h.videoFrametime > 0) {
        // Counts all the video blocks, also those the player skips, unlike the duration below,
        // which counts only shown frames.
        if (uint64_t(h.videoPayloadSize) != uint64_t(s.videoBlocks) * m_blockSize)
            Report(0, "video_payload_size is " + std::to_string(h.videoPayloadSize) + ", the video blocks hold " +
                          std::to_string(uint64_t(s.videoBlocks) * m_blockSize));
        const double frames = double(s.framesShown);
        // Frames last what the timer really runs; a writer may have reckoned
        // with the frame time as written, or with the rate it rounds.
        const double cut = h.videoFrametime - RecorderFrameTicks(h.videoFrametime);
        // In milliseconds: 1 for the rounding of the total, and for each frame half a timer tick
        // plus the ticks cut off. 1000 frames with nothing cut may be off by 1 ms plus 500 ticks.
        const double slack = 1 + frames * (0.5 + cut) / kTimerHz * 1000;
        if (!near(h.videoDuration, s.videoSeconds * 1000, slack))
            Report(0, "video_duration is " + std::to_string(h.videoDuration) + " ms, the frames last " +
                          Num(s.videoSeconds * 1000) + " ms");
        // A frame of 896 bytes every 20 ms makes 358400 bits a second, and a header value within
        // 1793 of that passes.
        const double bitrate = double(m_blockSize) * 8 / RecorderFrameSeconds(h.videoFrametime);
        if (!near(h.videoBitrate, bitrate, bitrate * 0.005 + 1))
            Report(0, "video_bitrate is " + std::to_string(h.videoBitrate) + ", the frames make " + Num(bitrate));
    }
    // A count above 0 also means that mp3Format is set, as TakeMp3Frames sets it with the first
    // frame. The code below relies on that when it reads the format and divides by audioSeconds.
    if (h.audioFormat != kAudioNone && s.mp3Frames > 0) {
        if (h.audioPayloadSize != s.mp3Bytes)
            Report(0, "audio_payload_size is " + std::to_string(h.audioPayloadSize) + ", the stream holds " +
                          std::to_string(s.mp3Bytes));
        if (!near(h.audioDuration, s.audioSeconds * 1000, 1))
            Report(0, "audio_duration is " + std::to_string(h.audioDuration) + " ms, the MP3 frames last " +
                          Num(s.audioSeconds * 1000) + " ms");
        const double average = double(s.mp3Bytes) * 8 / s.audioSeconds;
        if (!near(h.audioAvgBitrate, average, average * 0.01 + 1))
            Report(0, "audio_avg_bitrate is " + std::to_string(h.audioAvgBitrate) + ", the stream makes " + Num(average));
        if (h.audioPeakBitrate != uint32_t(s.mp3PeakKbps) * 1000)
            Report(0, "audio_peak_bitrate is " + std::to_string(h.audioPeakBitrate) + ", the highest frame has " +
                          std::to_string(s.mp3PeakKbps * 1000));
        if (h.videoFormat != kVideoNone && s.framesShown > 0) {
            const double mp3FrameSeconds = double(s.mp3Format->SamplesPerFrame()) / s.mp3Format->sampleRate;
            // One MP3 frame of grace, because the sound comes in whole frames and can rarely end
            // exactly with the pictures.
            if (s.audioSeconds + mp3FrameSeconds < s.videoSeconds)
                Report(m_chain.back().block, "the sound (" + Num(s.audioSeconds) + " s) ends before the pictures (" +
                                                 Num(s.videoSeconds) + " s): the player skips the frames after it");
        }
    }
    const double seconds = std::max(s.videoSeconds, s.audioSeconds);
    // A bps_average below 8 has been reported by CheckHeader already.
    if (seconds > 0 && h.bpsAverage >= 8) {
        const double average = double(s.fileBytes) * 8 / seconds;
        if (!near(h.bpsAverage, average, average * 0.02 + 8))
            Report(0, "bps_average is " + std::to_string(h.bpsAverage) + ", the file makes " + Num(average));
    }
    CheckDiskRate();
    // A peak of 800000 bits a second, for example, needs 500000 bytes for the 5 s.
    if (double(h.bpsPeak) / 8 * kBufferedSeconds > kSmallestBuffer)
        Report(0, "bps_peak " + std::to_string(h.bpsPeak) + " asks for more than the player's buffer holds in " +
                      std::to_string(int(kBufferedSeconds)) + " s");
}

// Each block is needed when the walk meets it: a frame at its show time, an
// audio block at the time of the MP3 frame its first byte belongs to.
void Reader::CheckDiskRate()
{
    const double frameSeconds = RecorderFrameSeconds(m_header.videoFrametime);
    const double mp3FrameSeconds =
        m_summary.mp3Format ? double(m_summary.mp3Format->SamplesPerFrame()) / m_summary.mp3Format->sampleRate : 0;
    DiskRateCheck disk(m_blockSize);
    // Every block is passed on exactly once and in file order, unused ones too, so that the block
    // number of a stall fits the file.
    disk.Add(0);  // the header
    size_t chain = 0;
    for (int64_t b = 1; b < m_summary.blocks; ++b) {
        const BlockInfo& info = m_blocks[static_cast<size_t>(b)];
        const int64_t frame = m_frameOfBlock.empty() ? -1 : m_frameOfBlock[static_cast<size_t>(b)];
        if (info.onChain) {
            // Blocks on the chain are met here in the order in which WalkAudioChain added them, so
            // a running index is enough to pair them.
            const int64_t mp3Frame = m_chain[chain++].firstFrame;
            if (mp3Frame >= 0 && mp3FrameSeconds > 0)
                disk.Add(double(mp3Frame) * mp3FrameSeconds);
            else
                disk.AddUnused();
        } else if (frame >= 0) {
            disk.Add(double(frame) * frameSeconds);
        } else {
            disk.AddUnused();
        }
    }
    const auto& stall = disk.FirstStall();
    if (!stall)
        return;
    // Rounded before the test below, so a stretch that begins within the first half second reads
    // as "from the start".
    const double since = std::round(stall->sinceSeconds);
    Report(stall->block, "the player waits for the disk here, " + Num(std::round(stall->neededSeconds)) + " s into the clip: " +
                             (since > 0 ? "from about " + Num(since) + " s on" : std::string("from the start")) +
                             " the file needs " + Num(std::round(stall->bytesPerSecond / 1024)) +
                             " kB/s; the device's disk delivers about 80 (lower the frame rate or the sound's bit rate)");
}

// Frames are numbered as the player shows them, so skipped blocks have no index. The bits come as
// stored, a whole block of them.
Status Reader::ReadFrameBits(int64_t index, std::vector<uint8_t>& bits) const
{
    if (index < 0 || index >= FrameCount())
        return Status::Error("there is no frame " + std::to_string(index));
    if (!ReadBlock(m_shown[static_cast<size_t>(index)], bits))
        return Status::Error("the file could not be read");
    return Status::Ok();
}

// Unpacks a frame to one byte per pixel, row-major, 0 for dark and 255 for unlit.
Status Reader::ReadFrame(int64_t index, std::vector<uint8_t>& grey) const
{
    std::vector<uint8_t> bits;
    Status status = ReadFrameBits(index, bits);
    if (!status)
        return status;
    const int width = FrameWidth();
    const int height = FrameHeight();
    // CheckHeader only reports a height that is not a multiple of 8 and lets the walk go on, so it
    // must be refused here: the last, partial band would be read beyond the end of the block.
    if (width <= 0 || height <= 0 || height % 8 != 0 || size_t(width) * size_t(height) / 8 > bits.size())
        return Status::Error("the frames' size in the header does not fit the blocks");
    grey.assign(size_t(width) * size_t(height), 255);
    // For x = 5, y = 10 at a width of 112, the pixel is in band 1, so its byte is 112 + 5 = 117
    // and its bit is 2.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((bits[size_t((y >> 3) * width + x)] >> (y & 7)) & 1)
                grey[size_t(y * width + x)] = 0;
    return Status::Ok();
}

// Hands the sound to sink piece by piece, one block's payload at a time, with the bits in MP3
// order. The data is valid only during the call, as the buffer is used again for the next block. A
// sink that returns false stops the reading, and the Status is still Ok.
Status Reader::ReadMp3(const std::function<bool(const uint8_t*, size_t)>& sink) const
{
    const size_t payload = m_blockSize - kAudioHeaderSize;
    uint64_t left = m_summary.mp3Bytes;
    std::vector<uint8_t> block;
    for (size_t j = 0; j < m_chain.size() && left > 0; ++j) {
        if (!ReadBlock(m_chain[j].block, block))
            return Status::Error("the file could not be read at block " + std::to_string(m_chain[j].block));
        // The last piece ends with the last whole frame, so the padding after it is not handed
        // out.
        const size_t take = static_cast<size_t>(std::min<uint64_t>(left, payload));
        ReverseBitsInPlace(block.data() + kAudioHeaderSize, take);
        if (!sink(block.data() + kAudioHeaderSize, take))
            break;
        left -= take;
    }
    return Status::Ok();
}

// Collects the whole stream in memory. If a read fails, stream holds what came before the failure.
Status Reader::ReadMp3(std::vector<uint8_t>& stream) const
{
    stream.clear();
    return ReadMp3([&](const uint8_t* data, size_t size) {
        stream.insert(stream.end(), data, data + size);
        return true;
    });
}

}  // namespace rvf
