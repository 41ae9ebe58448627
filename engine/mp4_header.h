// What an MP4 or QuickTime file's movie box says it holds. The framework's
// demultiplexer takes any track shorter than a fifth of the movie for a
// preview picture and leaves it out without a word, so a film whose sound
// is far shorter than its pictures would look to have none; the movie box
// still tells that it has.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

namespace engine {

// In nanoseconds; 0 where the movie box does not say (or the file is no
// MP4).
struct Mp4Lengths {
    int64_t wholeNs = 0;
    int64_t picturesNs = 0;  // of the first picture track
    int64_t soundNs = 0;     // of the sound track, when there is just one
};

Mp4Lengths ReadMp4Lengths(const std::string& path);
// The same for the file's bytes in `file`, read from its start.
Mp4Lengths ReadMp4Lengths(std::istream& file);

}  // namespace engine
