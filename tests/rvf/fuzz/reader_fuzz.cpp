// One input for the reader: any bytes, treated as a file. Whatever they
// hold, the reader must answer with problems or an error, and the frames and
// sound it offers must be readable.
#include "rvf/reader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    rvf::Reader reader;
    if (!reader.OpenMemory(data, size))
        return 0;
    (void)reader.Playable();
    std::vector<uint8_t> grey;
    const int64_t frames = reader.FrameCount();
    for (int64_t i = 0; i < frames && i < 4; ++i)
        (void)reader.ReadFrame(i, grey);
    if (frames > 0)
        (void)reader.ReadFrame(frames - 1, grey);
    std::vector<uint8_t> stream;
    (void)reader.ReadMp3(stream);
    return 0;
}
