// movlarkgifdec: the pictures movlarkgifdemux hands on, composed by
// libavcodec's GIF decoder as browsers compose them: each drawn over the
// screen the ones before left, after their disposal, transparent pixels
// leaving what was there. Hands on the whole screen in colour; the
// writer's converter makes it grey.
#pragma once

#include <gst/gst.h>

namespace gstmovlark {

constexpr const char* kGifDecoderName = "movlarkgifdec";

bool RegisterGifDecoder(GstPlugin* plugin, guint rank);

}  // namespace gstmovlark
