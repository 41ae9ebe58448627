// What our libavcodec decoders take from the framework: the container's
// setup data (the caps' "codec_data": H.264's and AAC's configuration,
// WMV's and WMA's header bytes) and each input buffer, copied the way
// libavcodec reads them, with the padding past their end that it reads too.
#pragma once

#include <gst/gst.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace platform {

// Copies the buffer into the codec's extradata. A null buffer is nothing to
// copy; false when it cannot be read or the memory is not there.
bool GiveCodecData(GstBuffer* data, AVCodecContext* codec);

// Makes the packet a padded copy of the buffer; false when the buffer
// cannot be read or is too large for a packet.
bool FillPacket(GstBuffer* input, AVPacket* packet);

}  // namespace platform
