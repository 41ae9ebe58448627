#include "engine/avi_header.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

namespace engine {
namespace {

// The header list is a few kB; one far larger is not one to trust.
constexpr uint32_t kLargestHeader = 1u << 20;

uint32_t Le32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

int64_t LengthNs(uint64_t units, uint64_t scale, uint64_t rate)
{
    if (rate == 0 || scale == 0 || units == 0)
        return 0;
    // In long double: a day of 48 kHz sound counts 4e9 samples.
    return static_cast<int64_t>(static_cast<long double>(units) * scale * 1e9L / rate);
}

struct Streams {
    AviLengths lengths;
    int soundStreams = 0;
};

// One stream header: its type, then scale, rate and length in units of
// scale / rate seconds.
void ReadStreamHeader(const char* data, uint32_t size, Streams& streams)
{
    if (size < 36)
        return;
    const int64_t ns = LengthNs(Le32(data + 32), Le32(data + 20), Le32(data + 24));
    if (std::memcmp(data, "vids", 4) == 0 && streams.lengths.picturesNs == 0)
        streams.lengths.picturesNs = ns;
    if (std::memcmp(data, "auds", 4) == 0 && ++streams.soundStreams == 1)
        streams.lengths.soundNs = ns;
}

// The chunks of a list, each padded to an even size; the lists inside it
// read as it does.
void ReadChunks(const char* data, uint32_t size, Streams& streams)
{
    uint32_t at = 0;
    while (size - at >= 8) {
        const char* id = data + at;
        const uint32_t length = Le32(data + at + 4);
        const char* body = data + at + 8;
        if (length > size - at - 8)
            return;
        if (std::memcmp(id, "LIST", 4) == 0 && length >= 4)
            ReadChunks(body + 4, length - 4, streams);
        else if (std::memcmp(id, "avih", 4) == 0 && length >= 20)
            // Microseconds a frame, and (at 16) the frames of the file's
            // first part.
            streams.lengths.wholeNs = LengthNs(Le32(body + 16), Le32(body), 1'000'000);
        else if (std::memcmp(id, "strh", 4) == 0)
            ReadStreamHeader(body, length, streams);
        at += 8 + length + (length & 1);
    }
}

}  // namespace

AviLengths ReadAviLengths(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    char riff[24];
    if (!file.read(riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "AVI ", 4) != 0 ||
        std::memcmp(riff + 12, "LIST", 4) != 0 || std::memcmp(riff + 20, "hdrl", 4) != 0)
        return {};
    const uint32_t size = Le32(riff + 16);
    if (size < 4 || size > kLargestHeader)
        return {};
    std::vector<char> header(size - 4);
    if (!file.read(header.data(), static_cast<std::streamsize>(header.size())))
        return {};
    Streams streams;
    ReadChunks(header.data(), static_cast<uint32_t>(header.size()), streams);
    AviLengths lengths = streams.lengths;
    if (streams.soundStreams != 1)
        lengths.soundNs = 0;
    // The file's first part may count fewer frames than its streams hold.
    lengths.wholeNs = std::max({lengths.wholeNs, lengths.picturesNs, lengths.soundNs});
    return lengths;
}

}  // namespace engine
