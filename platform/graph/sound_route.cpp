// The route of an MP3 source's sound. The framework stops at the parsed MP3
// frames; the first of them show whether the device can play them as they
// are and the disk can deliver them beside the pictures. If so they go to
// the writer untouched, which spares decoding and encoding them again;
// otherwise a decoder and the encoder take them, as for any other sound.
#include "platform/graph/filter_graph.h"

#include "platform/filters/lame_filter.h"
#include "platform/graph/mp3_pass_through.h"
#include "platform/filters/rvf_mux_filter.h"

namespace platform {
namespace {

// Parsed MPEG audio layer III: what the writer takes as it is.
bool IsParsedMp3(const GstCaps* caps)
{
    if (!caps || gst_caps_get_size(caps) != 1)
        return false;
    const GstStructure* format = gst_caps_get_structure(caps, 0);
    int version = 0, layer = 0;
    gboolean parsed = FALSE;
    return gst_structure_has_name(format, "audio/mpeg") && gst_structure_get_int(format, "mpegversion", &version) &&
           version == 1 && gst_structure_get_int(format, "layer", &layer) && layer == 3 &&
           gst_structure_get_boolean(format, "parsed", &parsed) && parsed;
}

// The decoder the framework itself would have chosen for these frames.
GstElement* MakeMp3Decoder(GstCaps* caps)
{
    GList* decoders = gst_element_factory_list_get_elements(
        GST_ELEMENT_FACTORY_TYPE_DECODER | GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO, GST_RANK_MARGINAL);
    GList* fitting = gst_element_factory_list_filter(decoders, caps, GST_PAD_SINK, FALSE);
    fitting = g_list_sort(fitting, gst_plugin_feature_rank_compare_func);
    GstElement* decoder = nullptr;
    for (GList* item = fitting; item && !decoder; item = item->next)
        decoder = gst_element_factory_create(GST_ELEMENT_FACTORY(item->data), nullptr);
    gst_plugin_feature_list_free(fitting);
    gst_plugin_feature_list_free(decoders);
    return decoder;
}

}  // namespace

gboolean FilterGraph::OnContinuing(GstElement*, GstPad*, GstCaps* caps, gpointer)
{
    return !IsParsedMp3(caps);
}

void FilterGraph::AwaitMp3(GstPad* pad)
{
    {
        std::lock_guard lock(m_bus.mutex);
        ++m_bus.soundUndecided;
    }
    auto* hold = new Mp3Hold(
        [this] {
            std::lock_guard lock(m_routing.mutex);
            return Mp3PassThroughJudge(m_routing.mux->FrameRate(), m_routing.mux->HasPictures());
        },
        [this](GstPad* decided, bool passThrough) {
            RouteMp3(decided, passThrough);
            // Before the held frames go on: one sent to the writer waits
            // there until the run.
            std::lock_guard lock(m_bus.mutex);
            --m_bus.soundUndecided;
            m_bus.changed.notify_all();
        });
    GstPad* inside = Mp3Hold::InsideOf(pad);
    gst_pad_add_probe(inside, Mp3Hold::kProbeTypes, &FilterGraph::OnMp3Data, hold,
                      [](gpointer data) { delete static_cast<Mp3Hold*>(data); });
    gst_object_unref(inside);
}

// Runs on the sound's streaming thread: the first frames are held until
// they show the route, and sent on behind it.
GstPadProbeReturn FilterGraph::OnMp3Data(GstPad* inside, GstPadProbeInfo* info, gpointer hold)
{
    return static_cast<Mp3Hold*>(hold)->Probe(inside, info);
}

void FilterGraph::RouteMp3(GstPad* pad, bool passThrough)
{
    std::lock_guard lock(m_routing.mutex);
    bool routed = false;
    if (passThrough)
        routed = m_routing.mux->ConnectSound(pad);
    else if (m_routing.encoder)
        routed = LinkThroughDecoder(pad);
    if (routed) {
        ++m_routing.toMux;
        return;
    }
    ++m_routing.notRendered;
    Drain(pad);
}

bool FilterGraph::LinkThroughDecoder(GstPad* pad)
{
    GstCaps* caps = gst_pad_get_current_caps(pad);
    GstElement* decoder = caps ? MakeMp3Decoder(caps) : nullptr;
    if (caps)
        gst_caps_unref(caps);
    if (!decoder)
        return false;
    GstPad* input = m_routing.encoder->TakeInput();
    if (!input) {
        gst_object_unref(gst_object_ref_sink(decoder));
        return false;
    }
    gst_bin_add(GST_BIN(m_pipeline), decoder);
    // Downstream first, so that nothing flows into an element still stopped.
    GstPad* decoded = gst_element_get_static_pad(decoder, "src");
    const bool linked = m_routing.mux->ConnectSound(m_routing.encoder->Output()) &&
                        GST_PAD_LINK_SUCCESSFUL(gst_pad_link(decoded, input));
    gst_object_unref(decoded);
    gst_element_sync_state_with_parent(decoder);
    GstPad* coded = gst_element_get_static_pad(decoder, "sink");
    const bool fed = linked && GST_PAD_LINK_SUCCESSFUL(gst_pad_link(pad, coded));
    gst_object_unref(coded);
    return fed;
}

}  // namespace platform
