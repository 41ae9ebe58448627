#include "gst/plugin.h"

#include "gst/gif_decoder.h"
#include "gst/gif_demux.h"
#include "gst/parsing_demux.h"
#include "gst/picture_decoder.h"
#include "gst/rvf_file_sink.h"
#include "gst/rvf_mux.h"
#include "gst/sound_decoder.h"

namespace gstmovlark {
namespace {

// Above the framework's own decoders of these formats (primary), the GIF
// demultiplexer above the framework's (marginal) and the demultiplexers
// that parse their pictures above the ones they wrap (primary); decodebin
// still puts the parsers in front of every decoder.
constexpr guint kProgramDecoderRank = GST_RANK_PRIMARY + 1;

gboolean InitForThisProgram(GstPlugin* plugin) { return RegisterElements(plugin, true); }

}  // namespace

bool RegisterElements(GstPlugin* plugin, bool forThisProgram)
{
    const guint decoderRank = forThisProgram ? kProgramDecoderRank : guint{GST_RANK_NONE};
    // A muxer is never plugged in of itself; rank none like the framework's.
    return gst_element_register(plugin, kRvfMuxName, GST_RANK_NONE, RvfMuxGetType()) &&
           gst_element_register(plugin, kRvfFileSinkName, GST_RANK_NONE, RvfFileSinkGetType()) &&
           RegisterPictureDecoder(plugin, decoderRank) && RegisterSoundDecoder(plugin, decoderRank) &&
           RegisterGifDemux(plugin, decoderRank) && RegisterGifDecoder(plugin, decoderRank) &&
           RegisterParsingDemuxers(plugin, decoderRank);
}

bool RegisterForThisProgram()
{
    return gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "movlark",
                                      "Rockbox video files and reduced-size decoding", &InitForThisProgram,
                                      MOVLARK_PLUGIN_VERSION, GST_LICENSE_UNKNOWN, "movlark", "Movlark Converter",
                                      "Movlark Converter");
}

}  // namespace gstmovlark
