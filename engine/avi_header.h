// What an AVI file's header says it holds. The framework's demultiplexer,
// when the index at the file's end is missing (a file cut short), tells
// only the length it finds by scanning what is left, so a cut file would
// look whole to it; the header, at the file's start, still says how long
// it was made.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

// In nanoseconds; 0 where the header does not say (or the file is no AVI).
struct AviLengths {
    int64_t wholeNs = 0;
    int64_t picturesNs = 0;  // of the first picture stream
    int64_t soundNs = 0;     // of the sound stream, when there is just one
};

AviLengths ReadAviLengths(const std::string& path);

}  // namespace engine
