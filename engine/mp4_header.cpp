#include "engine/mp4_header.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

namespace engine {
namespace {

// The movie box of a long film, with its sample tables, is a few MB; one
// far larger is not one to trust.
constexpr uint64_t kLargestMovieBox = 64u << 20;
// The lengths lie three boxes below the movie box (trak, mdia, mdhd).
constexpr int kDeepest = 4;

uint32_t Be32(const unsigned char* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

uint64_t Be64(const unsigned char* p) { return (static_cast<uint64_t>(Be32(p)) << 32) | Be32(p + 4); }

struct Box {
    char type[4];
    uint64_t headerSize = 0;
    uint64_t size = 0;  // with the header
};

// The box whose header starts `head` (`headBytes` of it at hand) in a
// container with `room` bytes left from it. A size of 0 runs to the
// container's end; 1 says a 64-bit size follows.
bool ReadBoxHeader(const unsigned char* head, uint64_t headBytes, uint64_t room, Box& box)
{
    if (headBytes < 8 || room < 8)
        return false;
    std::memcpy(box.type, head + 4, 4);
    box.headerSize = 8;
    box.size = Be32(head);
    if (box.size == 1) {
        if (headBytes < 16 || room < 16)
            return false;
        box.size = Be64(head + 8);
        box.headerSize = 16;
    } else if (box.size == 0) {
        box.size = room;
    }
    return box.size >= box.headerSize && box.size <= room;
}

bool Is(const Box& box, const char* type) { return std::memcmp(box.type, type, 4) == 0; }

int64_t LengthNs(uint64_t units, uint64_t timescale)
{
    if (units == 0 || timescale == 0)
        return 0;
    const long double ns = static_cast<long double>(units) * 1e9L / timescale;
    // A length past some 290 years is a damaged field, not a film.
    return ns < static_cast<long double>(std::numeric_limits<int64_t>::max() / 2) ? static_cast<int64_t>(ns) : 0;
}

// A movie or media header: a version byte, three of flags, two times of
// creation and change, the time scale and the duration in its units. All
// ones is a duration it does not know.
int64_t HeaderLengthNs(const unsigned char* body, uint64_t size)
{
    if (size < 1)
        return 0;
    if (body[0] == 1) {
        if (size < 32)
            return 0;
        const uint64_t duration = Be64(body + 24);
        return duration == ~uint64_t{0} ? 0 : LengthNs(duration, Be32(body + 20));
    }
    if (size < 20)
        return 0;
    const uint32_t duration = Be32(body + 16);
    return duration == ~uint32_t{0} ? 0 : LengthNs(duration, Be32(body + 12));
}

struct Track {
    int64_t ns = 0;
    char handler[4] = {};
};

struct Movie {
    Mp4Lengths lengths;
    bool hasHeader = false;
    int soundTracks = 0;
};

void ReadBoxes(const unsigned char* data, uint64_t size, int depth, Movie& movie, Track* track)
{
    uint64_t at = 0;
    Box box;
    while (depth < kDeepest && ReadBoxHeader(data + at, size - at, size - at, box)) {
        const unsigned char* body = data + at + box.headerSize;
        const uint64_t bodySize = box.size - box.headerSize;
        if (Is(box, "mvhd") && !track) {
            movie.lengths.wholeNs = HeaderLengthNs(body, bodySize);
            movie.hasHeader = true;
        } else if (Is(box, "trak") && !track) {
            Track found;
            ReadBoxes(body, bodySize, depth + 1, movie, &found);
            if (std::memcmp(found.handler, "vide", 4) == 0 && movie.lengths.picturesNs == 0)
                movie.lengths.picturesNs = found.ns;
            if (std::memcmp(found.handler, "soun", 4) == 0 && ++movie.soundTracks == 1)
                movie.lengths.soundNs = found.ns;
        } else if (Is(box, "mdia") && track) {
            ReadBoxes(body, bodySize, depth + 1, movie, track);
        } else if (Is(box, "mdhd") && track) {
            track->ns = HeaderLengthNs(body, bodySize);
        } else if (Is(box, "hdlr") && track && bodySize >= 12) {
            // Version and flags, a field of no use, then the handler's kind.
            std::memcpy(track->handler, body + 8, 4);
        }
        at += box.size;
    }
}

}  // namespace

Mp4Lengths ReadMp4Lengths(std::istream& file)
{
    file.seekg(0, std::ios::end);
    const std::streamoff end = file.tellg();
    if (end <= 0)
        return {};
    const auto fileSize = static_cast<uint64_t>(end);
    uint64_t at = 0;
    Box box;
    while (at < fileSize) {
        unsigned char head[16];
        const uint64_t headBytes = std::min<uint64_t>(sizeof head, fileSize - at);
        file.clear();
        file.seekg(static_cast<std::streamoff>(at));
        if (!file.read(reinterpret_cast<char*>(head), static_cast<std::streamsize>(headBytes)) ||
            !ReadBoxHeader(head, headBytes, fileSize - at, box))
            return {};
        if (Is(box, "moov")) {
            const uint64_t bodySize = box.size - box.headerSize;
            if (bodySize > kLargestMovieBox)
                return {};
            std::vector<unsigned char> body(bodySize);
            file.seekg(static_cast<std::streamoff>(at + box.headerSize));
            if (!file.read(reinterpret_cast<char*>(body.data()), static_cast<std::streamsize>(bodySize)))
                return {};
            Movie movie;
            ReadBoxes(body.data(), bodySize, 0, movie, nullptr);
            if (!movie.hasHeader)
                return {};
            Mp4Lengths lengths = movie.lengths;
            if (movie.soundTracks != 1)
                lengths.soundNs = 0;
            lengths.wholeNs = std::max({lengths.wholeNs, lengths.picturesNs, lengths.soundNs});
            return lengths;
        }
        at += box.size;
    }
    return {};
}

Mp4Lengths ReadMp4Lengths(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    return ReadMp4Lengths(file);
}

}  // namespace engine
