/*
 * Buffers the fed bytes and hands out whole frames as pointers into that buffer. Feed appends, and
 * Next is called until it asks for more; End turns a shortage of bytes into a final answer. The
 * stopping walk expects each frame right where the last one ended, while the resynchronising walk
 * also searches forward byte by byte.
 */
#include "rvf/mp3_stream.h"

#include <algorithm>

namespace rvf {

void Mp3StreamWalker::Feed(const uint8_t* data, size_t size)
{
    // Drops the bytes already passed and moves m_bytesOffset by as much, so that offsets into the
    // whole stream stay right. This shift, or growth of the vector, invalidates the data of frames
    // handed out earlier.
    if (m_start > 0) {
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_start));
        m_bytesOffset += m_start;
        m_start = 0;
    }
    m_bytes.insert(m_bytes.end(), data, data + size);
}

Mp3StreamWalker::Step Mp3StreamWalker::Next(Frame* frame)
{
    return m_afterJunk == AfterJunk::Stop ? NextInStep(frame) : NextResynchronising(frame);
}

bool Mp3StreamWalker::Belongs(const std::optional<Mp3FrameHeader>& header) const
{
    return header && (!m_kept || header->SameStreamAs(*m_kept));
}

Mp3StreamWalker::Step Mp3StreamWalker::Take(size_t at, const Mp3FrameHeader& header, Frame* frame)
{
    frame->data = m_bytes.data() + at;
    frame->size = static_cast<size_t>(header.FrameBytes());
    frame->header = header;
    frame->offset = m_bytesOffset + at;
    m_start = at + frame->size;
    m_frameEnd = m_bytesOffset + m_start;
    m_inStep = true;
    return Step::Frame;
}

Mp3StreamWalker::Step Mp3StreamWalker::NextInStep(Frame* frame)
{
    if (m_broken)
        return Step::Broken;
    const size_t left = m_bytes.size() - m_start;
    if (left < 4) {
        if (!m_ended)
            return Step::NeedMore;
        m_broken = left > 0;
        return m_broken ? Step::Broken : Step::Done;
    }
    const auto header = ParseMp3Header(m_bytes.data() + m_start, left);
    if (!Belongs(header)) {
        m_broken = true;
        return Step::Broken;
    }
    if (left < static_cast<size_t>(header->FrameBytes())) {
        if (!m_ended)
            return Step::NeedMore;
        m_broken = true;
        return Step::Broken;
    }
    return Take(m_start, *header, frame);
}

Mp3StreamWalker::Step Mp3StreamWalker::NextResynchronising(Frame* frame)
{
    const size_t size = m_bytes.size();
    size_t p = m_start;
    std::optional<Mp3FrameHeader> header;
    bool needMore = false;
    for (; p + 4 <= size; ++p) {
        header = ParseMp3Header(m_bytes.data() + p, size - p);
        if (Belongs(header)) {
            if (m_inStep && p == m_start)
                break;
            // Out of step, a header counts only when the next frame follows
            // it: stray bytes can look like a header.
            const size_t next = p + static_cast<size_t>(header->FrameBytes());
            // The following header is not all here yet. After End, a frame that fits is accepted
            // without a follower; one that runs past the end is passed over and the search goes
            // on.
            if (next + 4 > size) {
                if (m_ended && next <= size)
                    break;
                needMore = !m_ended;
                if (needMore)
                    break;
            } else if (const auto following = ParseMp3Header(m_bytes.data() + next, size - next);
                       following && following->SameStreamAs(*header)) {
                break;
            }
        }
        // Once the byte at m_start is passed over, headers need a follower to confirm them, in
        // later calls too, until a frame is taken.
        if (p == m_start)
            m_inStep = false;
        header.reset();
    }
    if (needMore) {
        m_start = p;
        return Step::NeedMore;
    }
    if (!header) {
        // Keep the tail that may begin a header.
        m_start = m_ended ? size : size - std::min<size_t>(3, size - m_start);
        return m_ended ? Step::Done : Step::NeedMore;
    }
    // Only a frame in step gets here incomplete; m_start stays on its header so that the next Feed
    // can complete it.
    if (p + static_cast<size_t>(header->FrameBytes()) > size) {
        m_start = p;
        return m_ended ? Step::Done : Step::NeedMore;
    }
    return Take(p, *header, frame);
}

}  // namespace rvf
