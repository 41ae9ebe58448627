#include "platform/filters/encoder_delay.h"

#include <gst/audio/audio.h>

#include <algorithm>

namespace platform {
namespace {

struct DelayState {
    GstAudioInfo format;
    bool known = false;
    guint64 toDrop = 0;      // samples still to drop
    GstClockTime shift = 0;  // how far later buffers move back
};

GstClockTime MovedBack(GstClockTime time, GstClockTime shift) { return time > shift ? time - shift : 0; }

GstPadProbeReturn OnEncoderInput(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* state = static_cast<DelayState*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS && !state->known) {
            GstCaps* caps = nullptr;
            gst_event_parse_caps(event, &caps);
            if (gst_audio_info_from_caps(&state->format, caps) && GST_AUDIO_INFO_RATE(&state->format) > 0) {
                state->known = true;
                state->toDrop = kMp3EncoderDelaySamples + kMp3DecoderDelaySamples;
                state->shift = gst_util_uint64_scale_int(state->toDrop, GST_SECOND, GST_AUDIO_INFO_RATE(&state->format));
            }
        }
        return GST_PAD_PROBE_OK;
    }
    if (!state->known)
        return GST_PAD_PROBE_OK;
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const gsize frameBytes = static_cast<gsize>(GST_AUDIO_INFO_BPF(&state->format));
    const guint64 samples = gst_buffer_get_size(buffer) / frameBytes;
    if (state->toDrop > 0) {
        const guint64 dropped = std::min(state->toDrop, samples);
        state->toDrop -= dropped;
        if (dropped == samples)
            return GST_PAD_PROBE_DROP;
        // The rest starts where the stream started.
        const GstClockTime droppedTime =
            gst_util_uint64_scale_int(dropped, GST_SECOND, GST_AUDIO_INFO_RATE(&state->format));
        GstBuffer* rest = gst_buffer_copy_region(buffer, GST_BUFFER_COPY_ALL, dropped * frameBytes,
                                                 (samples - dropped) * frameBytes);
        if (GST_BUFFER_PTS_IS_VALID(buffer))
            GST_BUFFER_PTS(rest) = MovedBack(GST_BUFFER_PTS(buffer) + droppedTime, state->shift);
        GST_BUFFER_DURATION(rest) = GST_BUFFER_DURATION_IS_VALID(buffer) && GST_BUFFER_DURATION(buffer) > droppedTime
                                        ? GST_BUFFER_DURATION(buffer) - droppedTime
                                        : GST_CLOCK_TIME_NONE;
        gst_buffer_unref(buffer);
        GST_PAD_PROBE_INFO_DATA(info) = rest;
        return GST_PAD_PROBE_OK;
    }
    buffer = gst_buffer_make_writable(buffer);
    if (GST_BUFFER_PTS_IS_VALID(buffer))
        GST_BUFFER_PTS(buffer) = MovedBack(GST_BUFFER_PTS(buffer), state->shift);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

}  // namespace

void MakeUpForMp3Delay(GstPad* encoderInput)
{
    gst_pad_add_probe(encoderInput,
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      &OnEncoderInput, new DelayState, [](gpointer data) { delete static_cast<DelayState*>(data); });
}

}  // namespace platform
