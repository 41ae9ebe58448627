// Installed, the plugin must leave every other application's choice of
// decoders as it was: our reduced-size decoders, our GIF elements and our
// demultiplexers are there at rank none.
// The program's own registration ranks them first. (A program of its own:
// a process holds one registration of each element name.)
#include "gst/gif_decoder.h"
#include "gst/gif_demux.h"
#include "gst/picture_decoder.h"
#include "gst/parsing_demux.h"
#include "gst/plugin.h"
#include "gst/rvf_mux.h"
#include "gst/sound_decoder.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

namespace {

// Our elements that decodebin plugs in of itself, in the program.
const char* const kRanked[] = {gstmovlark::kPictureDecoderName, gstmovlark::kSoundDecoderName,
                               gstmovlark::kGifDemuxName, gstmovlark::kGifDecoderName,
                               gstmovlark::kProgramStreamDemuxName, gstmovlark::kAviDemuxName};

guint RankOf(const char* name)
{
    GstElementFactory* factory = gst_element_factory_find(name);
    if (!factory)
        return G_MAXUINT;
    const guint rank = gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory));
    gst_object_unref(factory);
    return rank;
}

TEST(Plugin, InstalledItRanksOurDecodersNoneAndTheProgramRanksThemFirst)
{
    gst_init(nullptr, nullptr);
    auto installed = [](GstPlugin* plugin) -> gboolean { return gstmovlark::RegisterElements(plugin, false); };
    ASSERT_TRUE(gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "movlarkinstalled", "as installed",
                                           installed, "1", GST_LICENSE_UNKNOWN, "test", "test", "test"));
    EXPECT_EQ(RankOf(gstmovlark::kRvfMuxName), guint{GST_RANK_NONE});
    for (const char* decoder : kRanked)
        EXPECT_EQ(RankOf(decoder), guint{GST_RANK_NONE}) << decoder;

    ASSERT_TRUE(gstmovlark::RegisterForThisProgram());
    for (const char* decoder : kRanked)
        EXPECT_GT(RankOf(decoder), guint{GST_RANK_PRIMARY}) << decoder;
    // The framework's GIF demultiplexer, which repeats a file for ever at
    // time 0, is passed over.
    // Nor the demultiplexers that hand their pictures on unparsed.
    EXPECT_GT(RankOf(gstmovlark::kProgramStreamDemuxName), RankOf("mpegpsdemux"));
    EXPECT_GT(RankOf(gstmovlark::kAviDemuxName), RankOf("avidemux"));
    if (RankOf("avdemux_gif") != G_MAXUINT) {
        EXPECT_GT(RankOf(gstmovlark::kGifDemuxName), RankOf("avdemux_gif"));
    }
}

}  // namespace
