/*
 * Maps each clip kind to the ffmpeg codec and container arguments that produce it, then passes
 * them with the asked length and a 160x120 picture to the shared helper, whose result is returned
 * unchanged.
 */
#include "test_support.h"

namespace testing_support {

bool MakeClip(const std::string& path, ClipKind kind, double seconds)
{
    movlark_test::ClipKind clip = {"", true, true, {}, seconds, "160x120"};
    switch (kind) {
    case ClipKind::AviMpeg4Mp3:
        clip.ffmpegArgs = {"-c:v", "mpeg4", "-c:a", "libmp3lame", "-f", "avi"};
        break;
    case ClipKind::MpegPs:
        clip.ffmpegArgs = {"-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg"};
        break;
    case ClipKind::WebmVp8Vorbis:
        clip.ffmpegArgs = {"-c:v", "libvpx", "-deadline", "realtime", "-c:a", "libvorbis", "-f", "webm"};
        break;
    case ClipKind::AsfWmv:
        clip.ffmpegArgs = {"-c:v", "wmv2", "-c:a", "wmav2", "-f", "asf"};
        break;
    case ClipKind::MkvNoAudio:
        // Cleared because this kind's arguments name no sound codec.
        clip.sound = false;
        clip.ffmpegArgs = {"-c:v", "mpeg4", "-f", "matroska"};
        break;
    }
    return movlark_test::MakeClip(path, clip);
}

}  // namespace testing_support
