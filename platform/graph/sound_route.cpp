// The route of an MP3 source's sound. The framework stops at the parsed MP3
// frames; the first of them show whether the device can play them as they
// are and the disk can deliver them beside the pictures. If so they go to
// the writer untouched, which spares decoding and encoding them again;
// otherwise a decoder and the encoder take them, as for any other sound.
#include "platform/graph/filter_graph.h"

#include "platform/filters/lame_filter.h"
#include "platform/graph/mp3_pass_through.h"
#include "platform/filters/rvf_mux_filter.h"

#include <cstring>
#include <optional>
#include <vector>

namespace platform {
namespace {

using Verdict = Mp3PassThroughJudge::Verdict;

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

// What a stream's probe keeps until its route is chosen.
struct Mp3Wait {
    FilterGraph* graph = nullptr;
    std::optional<Mp3PassThroughJudge> judge;
    std::vector<GstBuffer*> held;  // frames looked at, in order
    bool decided = false;

    ~Mp3Wait()
    {
        for (GstBuffer* buffer : held)
            gst_buffer_unref(buffer);
    }
};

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
    auto* wait = new Mp3Wait;
    wait->graph = this;
    gst_pad_add_probe(pad,
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_BUFFER |
                                                   GST_PAD_PROBE_TYPE_BUFFER_LIST |
                                                   GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      &FilterGraph::OnMp3Data, wait, [](gpointer data) { delete static_cast<Mp3Wait*>(data); });
}

// Runs on the sound's streaming thread. The frames looked at are held back
// (dropped here, kept in the wait) and sent on once the route exists.
GstPadProbeReturn FilterGraph::OnMp3Data(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    auto* wait = static_cast<Mp3Wait*>(data);
    if (wait->decided)
        return GST_PAD_PROBE_PASS;  // a held frame on its way
    FilterGraph* graph = wait->graph;
    if (!wait->judge) {
        std::lock_guard lock(graph->m_routing.mutex);
        RvfMuxFilter* mux = graph->m_routing.mux;
        wait->judge.emplace(mux->FrameRate(), mux->HasPictures());
    }
    Verdict verdict = Verdict::Reencode;
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            verdict = wait->judge->Look(map.data, map.size);
            gst_buffer_unmap(buffer, &map);
        }
        if (verdict == Verdict::Undecided) {
            wait->held.push_back(gst_buffer_ref(buffer));
            return GST_PAD_PROBE_DROP;
        }
    } else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_EOS)
            return GST_PAD_PROBE_PASS;
        verdict = wait->judge->End();
    }
    wait->decided = true;
    graph->RouteMp3(pad, verdict == Verdict::PassThrough);
    {
        std::lock_guard lock(graph->m_bus.mutex);
        --graph->m_bus.soundUndecided;
        graph->m_bus.changed.notify_all();
    }
    // After the count: a frame sent to the writer waits there until the run.
    GstFlowReturn flow = GST_FLOW_OK;
    for (GstBuffer* buffer : wait->held) {
        if (flow == GST_FLOW_OK)
            flow = gst_pad_push(pad, buffer);
        else
            gst_buffer_unref(buffer);
    }
    wait->held.clear();
    return GST_PAD_PROBE_REMOVE;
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
