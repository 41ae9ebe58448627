#include "rvf/disk_rate.h"

#include <algorithm>

namespace rvf {

namespace {

// The disk's rate is a rough figure and the player shows the frame before a
// moment longer while its MP3 decoder plays from what it holds: a block
// this much late goes unnoticed. Far below any stretch that truly outruns
// the disk, which falls further behind with every second.
constexpr double kUnnoticedLateSeconds = 0.1;

}  // namespace

DiskRateCheck::DiskRateCheck(uint32_t blockSize)
    : m_blockSize(blockSize),
      m_bufferBlocks(std::max<int64_t>(1, static_cast<int64_t>(kSmallestBuffer / blockSize))),
      m_blockReadSeconds(blockSize / kDiskBytesPerSecond),
      m_startSeconds(double(m_bufferBlocks) * m_blockReadSeconds),
      m_freedAt(static_cast<size_t>(m_bufferBlocks), 0.0)
{
}

void DiskRateCheck::Add(double seconds) { Take(seconds); }

void DiskRateCheck::AddUnused() { Take(std::nullopt); }

void DiskRateCheck::Take(std::optional<double> seconds)
{
    const int64_t block = m_blocks++;
    double& slot = m_freedAt[static_cast<size_t>(block % m_bufferBlocks)];
    // The blocks that fill the buffer before playback are all in by its
    // start, whether the buffer fills or the file ends first: none of them
    // can be late. Later blocks wait for the room of the one a buffer back.
    if (block < m_bufferBlocks) {
        m_readEnd = double(block + 1) * m_blockReadSeconds;
    } else {
        const double roomAt = m_startSeconds + slot;
        if (roomAt > m_readEnd) {
            m_readEnd = roomAt;
            m_fullAt = block - m_bufferBlocks;
            m_fullSeconds = slot;
        }
        m_readEnd += m_blockReadSeconds;
        const double arrives = m_readEnd - m_startSeconds;
        if (seconds && !m_stall && arrives > *seconds + kUnnoticedLateSeconds) {
            DiskStall stall;
            stall.block = block;
            stall.neededSeconds = *seconds;
            stall.sinceSeconds = m_fullSeconds;
            const double stretch = std::max(*seconds - m_fullSeconds, m_blockReadSeconds);
            stall.bytesPerSecond = double(block - m_fullAt) * m_blockSize / stretch;
            m_stall = stall;
        }
    }
    if (seconds)
        m_usedUpTo = std::max(m_usedUpTo, *seconds);
    slot = m_usedUpTo;
}

}  // namespace rvf
