/*
 * Builds an ffmpeg command line from a ClipKind, with generated inputs first, then the output
 * options and the path, and judges success by the exit code alone.
 */
#include "ffmpeg_clips.h"

#include "run_program.h"

#include <cctype>
#include <sstream>

namespace movlark_test {

bool MakeClip(const std::string& path, const ClipKind& kind)
{
    std::ostringstream seconds;
    seconds << kind.seconds;
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    if (kind.pictures) {
        argv.insert(argv.end(), {"-f", "lavfi", "-i",
                                 "testsrc=size=" + std::string(kind.size) + ":rate=" + std::to_string(kClipFramesPerSecond) +
                                     ":duration=" + seconds.str()});
    }
    // A late tone is shortened by its delay: 4 seconds with a start at 1.5 gives 2.5 seconds of
    // sound. The offset must stand before the input it shifts.
    if (kind.sound && kind.soundStart > 0) {
        std::ostringstream start;
        start << kind.soundStart;
        std::ostringstream soundSeconds;
        soundSeconds << kind.seconds - kind.soundStart;
        argv.insert(argv.end(), {"-itsoffset", start.str(), "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=44100:duration=" + soundSeconds.str()});
    } else if (kind.sound) {
        argv.insert(argv.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + seconds.str()});
    }
    argv.insert(argv.end(), kind.ffmpegArgs.begin(), kind.ffmpegArgs.end());
    argv.push_back(path);
    return RunProgram(argv) == 0;
}

std::string TestNameOf(std::string text)
{
    // The cast matters because isalnum is undefined for negative char values. Different texts can
    // meet in one name: "a-b" and "a.b" both give "a_b".
    for (char& ch : text)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return text;
}

}  // namespace movlark_test
