// The picture side of the writer: turns source pictures with timestamps into
// the file's frames, one every 1 / rate seconds, and spools them to disk.
// Runs on the picture thread only; nothing in it is shared with sound.
#pragma once

#include "rvf/file_io.h"
#include "rvf/frame_rate.h"
#include "rvf/picture.h"
#include "rvf/writer.h"

#include <cstdint>
#include <string>

namespace rvf {

class VideoTrack {
public:
    bool Open(const std::string& folder, const FrameRatePlan& plan);
    int OpenError() const { return m_spool.LastError(); }

    // False when the image cannot be read or the spool cannot be written;
    // `error` then holds the errno of the spool, or 0 for a bad image.
    bool Add(const GreyImage& image, int64_t ptsNs, int* error);

    bool HasPictures() const { return m_havePicture; }
    int64_t OriginNs() const { return m_originNs; }
    // How long the source's pictures run from the first one.
    int64_t SourceDurationNs() const;
    // Shows the last picture until the file holds `frames` frames.
    bool CompleteTo(int64_t frames, int* error);
    int64_t FramesWritten() const { return m_nextFrame; }
    BufferedFile& Spool() { return m_spool; }

private:
    // Start of file frame `index` on the device, from the first frame.
    int64_t ShowTimeNs(int64_t index) const;
    const LcdPicture& PictureOfNextFrame();
    bool EmitUntil(int64_t relativeNs, int* error);
    bool EmitNext(int* error);
    void KeepSampleBeforeReplacing();

    FrameRatePlan m_plan;
    Ditherer m_ditherer;
    BufferedFile m_spool;
    PictureReducer m_reducer;
    LcdPicture m_held;
    LcdPicture m_incoming;
    LcdPicture m_kept;  // the picture of the sample being shown, once the held one moved on
    LcdFrame m_frame{};
    bool m_havePicture = false;
    int64_t m_originNs = 0;
    int64_t m_heldNs = 0;  // from the origin
    int64_t m_lastIntervalNs = 0;
    int64_t m_nextFrame = 0;
    int64_t m_sample = -1;  // the sample whose frames are being written
    int64_t m_ditheredSample = -1;  // the sample m_frame shows
    bool m_blending = false;
    bool m_sampleKept = false;  // its picture is m_kept, not m_held
};

}  // namespace rvf
