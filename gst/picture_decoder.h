// Our own picture decoder, on libavcodec, for the common formats: H.264,
// H.265, VP8, VP9, MPEG-4 part 2 (DivX, Xvid), MS-MPEG-4 v1/v2/v3 (DivX 3),
// WMV1 and WMV2, H.263, FLV and MPEG-1/2. The device shows 112 x 64 pixels, each an
// average of about 11 x 11 source pixels at 720p. H.264 and H.265 are
// decoded without the in-loop deblocking filter that the framework's own
// decoders always run: it changes nothing one can see there, and costs
// about a sixth of the decode. The older codecs decode at a half or a
// quarter of the size where the picture stays at least as large as the
// screen. Only the luma plane of each picture is handed on, without copying
// it. Taking these formats here also spares their files the framework's
// libav plugin, some 177 libraries loaded before the first picture. VP8
// and VP9 are decoded whole, as the framework's libvpx decoders do
// (libavcodec's pictures are the same), but on frame threads, which use
// more CPUs than libvpx's tiles (VP8's libvpx decoder runs on one), with
// the luma handed on instead of each picture copied out of libvpx. For a
// look at a few moments of a file (the border search), it decodes only the
// key picture each seek lands on, and gives it at once.
#pragma once

#include <gst/gst.h>

namespace gstmovlark {

constexpr const char* kPictureDecoderName = "movlarkpicturedec";

// Makes the decoder known to the framework, as a feature of `plugin`, at
// `rank` (see gst/plugin.h for which). Once per process.
bool RegisterPictureDecoder(GstPlugin* plugin, guint rank);

// What the decoder's input takes (a reference for the caller).
GstCaps* PictureDecoderInputCaps();

}  // namespace gstmovlark
