// Our sound decoder, on libavcodec: AAC, MPEG audio (layers 1, 2 and 3:
// MP2 in MPEG program streams, MP3 that is not copied as it is) and WMA
// (versions 1 and 2), mono or stereo. The framework's own decoders of these
// come in a plugin that
// loads libavfilter, libavformat and some hundred and seventy libraries with
// them, about 20 MB of memory and a tenth of a second of start-up for a
// decoder of a few hundred kilobytes; with this one and our picture
// decoder, an MP4 of H.264 and AAC, an ASF of WMV and WMA or an MPEG
// program stream of MPEG-2 and MP2 converts without that plugin.
#pragma once

#include <gst/gst.h>

namespace gstmovlark {

constexpr const char* kSoundDecoderName = "movlarksounddec";

// Makes the decoder known to the framework, as a feature of `plugin`, at
// `rank` (see gst/plugin.h for which). Once per process.
bool RegisterSoundDecoder(GstPlugin* plugin, guint rank);

}  // namespace gstmovlark
