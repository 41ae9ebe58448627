// The shared scratch folder and file helpers under the engine tests' names,
// and the kinds of clip those tests convert.
#pragma once

#include "tests/support/ffmpeg_clips.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

#include <string>

namespace testing_support {

using movlark_test::ReadFile;
using movlark_test::RunProgram;
using movlark_test::ScratchDir;
using movlark_test::WriteFile;

// Kinds of small clip the tests convert: one or two seconds of a test
// picture and a tone.
enum class ClipKind { AviMpeg4Mp3, MpegPs, WebmVp8Vorbis, AsfWmv, MkvNoAudio };

// Writes the clip with ffmpeg; true on success.
bool MakeClip(const std::string& path, ClipKind kind, double seconds = 1.0);

}  // namespace testing_support
