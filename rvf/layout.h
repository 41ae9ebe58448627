// Lays out the finished file: the header block, then video and audio blocks
// interleaved in time order so that the player's walk meets every frame and
// all of the sound.
#pragma once

#include "rvf/audio_track.h"
#include "rvf/disk_rate.h"
#include "rvf/file_io.h"
#include "rvf/format.h"

#include <cstdint>
#include <string>

namespace rvf {

struct LayoutInput {
    BufferedFile* video = nullptr;  // `videoFrames` frames of kBlockSize bytes
    int64_t videoFrames = 0;
    double fileRate = 0;
    uint32_t frameTime = 0;
    AudioTrack* audio = nullptr;    // resolved, or null for a file without sound
    DiskRateCheck* disk = nullptr;  // told of every block as it is laid out, when given
};

// Whether `audioBytes` of sound make enough audio blocks to carry `videoFrames`
// frames between them: the runs of video between two audio blocks are at
// most 254 long, and the file must end on an audio block.
bool AudioCarriesVideo(uint64_t audioBytes, int64_t videoFrames);

// Writes the whole file to `out` and fills in `header`. False with an errno
// in `error`, or with `problem` set when the streams cannot be laid out.
bool LayOut(const LayoutInput& input, BufferedFile& out, Header& header, int* error, std::string* problem);

}  // namespace rvf
