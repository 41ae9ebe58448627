// Whether the device's disk keeps ahead of the player: plays the file's
// blocks through the player's buffer, as the disk fills it and the player
// empties it, and finds the first block the player would have to wait for.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace rvf {

// What the device's disk delivers to the player, in all.
inline constexpr double kDiskBytesPerSecond = 80 * 1024;
// The player's buffer on the smallest models; a file of this size or less
// is read whole before playback starts.
inline constexpr double kSmallestBuffer = 1.7e6;

struct DiskStall {
    int64_t block = 0;          // the first block the disk brings too late
    double neededSeconds = 0;   // when the player needs it, from the start of playback
    double sinceSeconds = 0;    // when the buffer was last full: the stretch that outruns the disk starts there
    double bytesPerSecond = 0;  // what the player uses over that stretch
};

// Fed every block of a file in file order, the header block first. The
// buffer is a ring: a block's room comes free once it and every block before
// it have been used. Playback starts once the buffer is full (or the whole
// file is in); from then on the disk reads whenever there is room.
class DiskRateCheck {
public:
    explicit DiskRateCheck(uint32_t blockSize);

    // The next block, which the player needs `seconds` after playback starts.
    void Add(double seconds);
    // The next block, which the player reads past without using it.
    void AddUnused();

    const std::optional<DiskStall>& FirstStall() const { return m_stall; }

private:
    void Take(std::optional<double> seconds);

    uint32_t m_blockSize;
    int64_t m_bufferBlocks;
    double m_blockReadSeconds;
    double m_startSeconds;           // from the first read to the start of playback, once the buffer is full
    std::vector<double> m_freedAt;   // ring: when each of the last m_bufferBlocks blocks' room comes free
    int64_t m_blocks = 0;
    double m_usedUpTo = 0;           // playback time by which every block so far has been used
    double m_readEnd = 0;            // when the disk finishes the latest block, from the first read
    int64_t m_fullAt = -1;           // the block whose use last let a waiting disk go on; -1: the start
    double m_fullSeconds = 0;
    std::optional<DiskStall> m_stall;
};

}  // namespace rvf
