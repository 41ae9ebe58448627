/*
 * Cuts the stream into payloads of one block each and works out where frames begin and end in
 * them. Start rewinds the stream and comes before Next, which fills the window, copies one
 * payload, passes the frames starting in it and drops the used bytes. Bytes read ahead to complete
 * a frame stay in the window for the next block. A failure sticks and stops every later Next.
 */
#include "rvf/audio_blocks.h"

#include <algorithm>
#include <cstring>

namespace rvf {

AudioBlockCutter::AudioBlockCutter(BufferedFile& stream, uint64_t totalBytes) : m_stream(stream), m_total(totalBytes) {}

bool AudioBlockCutter::Start()
{
    m_window.clear();
    m_window.reserve(kAudioPayloadPerBlock + 4);
    if (!m_stream.Rewind()) {
        m_failed = true;
        return false;
    }
    return true;
}

bool AudioBlockCutter::Fill(size_t bytes)
{
    const uint64_t wanted = std::min<uint64_t>(bytes, m_total - m_blockAt);
    while (m_window.size() < wanted) {
        const size_t old = m_window.size();
        m_window.resize(wanted);
        size_t got = 0;
        if (!m_stream.Read(m_window.data() + old, wanted - old, &got) || got != wanted - old) {
            m_failed = true;
            return false;
        }
        // Only the new bytes are fed, so the walker sees each stream byte once although the window
        // keeps some across blocks.
        m_walker.Feed(m_window.data() + old, got);
        m_readAt += got;
        if (m_readAt == m_total)
            m_walker.End();
    }
    return true;
}

bool AudioBlockCutter::PassFrames(uint64_t blockEnd, AudioBlockPart& part)
{
    uint64_t lastStart = UINT64_MAX;
    Mp3StreamWalker::Frame frame;
    while (m_nextFrameAt < blockEnd) {
        switch (m_walker.Next(&frame)) {
        case Mp3StreamWalker::Step::Frame:
            break;
        case Mp3StreamWalker::Step::NeedMore:
            // The rest of a frame that starts in this block.
            if (!Fill(m_window.size() + kAudioPayloadPerBlock))
                return false;
            continue;
        case Mp3StreamWalker::Step::Broken:
        case Mp3StreamWalker::Step::Done:
            m_failed = true;
            return false;
        }
        if (part.frameStart == 0)
            part.frameStart = static_cast<uint16_t>(kAudioHeaderSize + (frame.offset - m_blockAt));
        lastStart = frame.offset;
        m_nextFrameAt = frame.offset + frame.size;
        ++m_nextFrameIndex;
    }
    // A frame ends where the next begins, or where the stream ends.
    const size_t used = static_cast<size_t>(blockEnd - m_blockAt);
    // With 400-byte frames and a block covering 0 to 1000, the frame at 800 runs over, so the last
    // end is 800. If one frame fills the whole block, frameEnd stays 0.
    if (m_nextFrameAt == blockEnd)
        part.frameEnd = static_cast<uint16_t>(kAudioHeaderSize + used);
    else if (lastStart != UINT64_MAX && lastStart > m_blockAt)
        part.frameEnd = static_cast<uint16_t>(kAudioHeaderSize + (lastStart - m_blockAt));
    return true;
}

bool AudioBlockCutter::Next(AudioBlockPart& part)
{
    if (m_blockAt >= m_total || m_failed)
        return false;
    const uint64_t blockEnd = std::min<uint64_t>(m_blockAt + kAudioPayloadPerBlock, m_total);
    const size_t used = static_cast<size_t>(blockEnd - m_blockAt);
    if (!Fill(used))
        return false;
    part.data.fill(0);
    std::memcpy(part.data.data(), m_window.data(), used);
    part.frameStart = 0;
    part.frameEnd = 0;
    // m_nextFrameIndex counts the frames passed, so unless a frame starts exactly here, the first
    // byte belongs to the one before.
    part.firstFrame = m_nextFrameAt == m_blockAt ? m_nextFrameIndex : m_nextFrameIndex - 1;
    if (!PassFrames(blockEnd, part))
        return false;
    m_window.erase(m_window.begin(), m_window.begin() + static_cast<ptrdiff_t>(used));
    m_blockAt = blockEnd;
    return true;
}

}  // namespace rvf
