// What our libavcodec decoders take from the framework: the container's
// setup data (the caps' "codec_data": H.264's and AAC's configuration,
// WMV's and WMA's header bytes) and each input buffer, copied the way
// libavcodec reads them, with the padding past their end that it reads too.
#pragma once

#include <gst/gst.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace gstmovlark {

// Copies the buffer into the codec's extradata. A null buffer is nothing to
// copy; false when it cannot be read or the memory is not there.
bool GiveCodecData(GstBuffer* data, AVCodecContext* codec);

// Makes the packet a padded copy of the buffer; false when the buffer
// cannot be read or is too large for a packet.
bool FillPacket(GstBuffer* input, AVPacket* packet);

// Sends libavcodec's own messages to the framework's debug log (category
// "movlarklibav") instead of standard error: a damaged file makes hundreds,
// and the decoders report what a user needs as errors of their own.
void SendCodecMessagesToTheDebugLog();

}  // namespace gstmovlark
