/*
 * Shifts the raw sound on its way into the MP3 encoder by dropping its first samples or putting
 * silence before them. One probe on the encoder's input does the work: segment and caps events
 * fill DelayState, the first buffer after the format is known settles how much to drop or add, and
 * once that is done buffers only have their times moved back. The pictures' start comes from
 * PictureStart, which holds the sound at the feeding queue until the time is known or no longer
 * waited for.
 */
#include "platform/filters/encoder_delay.h"

#include "platform/filters/picture_start.h"

#include <gst/audio/audio.h>

#include <algorithm>
#include <memory>

namespace platform {
namespace {

struct DelayState {
    std::shared_ptr<PictureStart> pictures;
    GstAudioInfo format;
    GstSegment segment;
    bool known = false;      // the format
    bool started = false;    // the first samples came
    guint64 toDrop = 0;      // samples still to drop
    GstClockTime shift = 0;  // how far later buffers move back
};

// Clock times are unsigned: a time earlier than the shift stops at 0, where a plain subtraction
// would wrap to a huge one.
GstClockTime MovedBack(GstClockTime time, GstClockTime shift) { return time > shift ? time - shift : 0; }

// Rounds down to the nanosecond: the two delays together, 1105 samples, last 23020833 ns at 48000
// Hz.
GstClockTime SamplesTime(guint64 samples, const GstAudioInfo& format)
{
    return gst_util_uint64_scale_int(samples, GST_SECOND, GST_AUDIO_INFO_RATE(&format));
}

// Samples the sound is early by, so that its first sample plays at the
// first picture: negative where it starts after the pictures.
gint64 LeadOf(const DelayState& state, GstBuffer* first)
{
    // At 48000 Hz with pictures from 1.0 s, sound from 0.9 s is 4800 samples apart and gives 1105
    // + 4800 = 5905 to drop; sound from 1.1 s gives 1105 - 4800 = -3695, a gap to fill.
    gint64 lead = kMp3EncoderDelaySamples + kMp3DecoderDelaySamples;
    const GstClockTime pictures = FirstPictureTime(*state.pictures);
    const GstClockTime sound = state.segment.format == GST_FORMAT_TIME && GST_BUFFER_PTS_IS_VALID(first)
                                   ? gst_segment_to_running_time(&state.segment, GST_FORMAT_TIME, GST_BUFFER_PTS(first))
                                   : GST_CLOCK_TIME_NONE;
    if (!GST_CLOCK_TIME_IS_VALID(pictures) || !GST_CLOCK_TIME_IS_VALID(sound))
        return lead;
    // The smaller time is taken from the larger because both are unsigned; the sign comes back in
    // the return below.
    const gint64 apart = static_cast<gint64>(gst_util_uint64_scale_int_round(
        pictures > sound ? pictures - sound : sound - pictures, GST_AUDIO_INFO_RATE(&state.format), GST_SECOND));
    return pictures > sound ? lead + apart : lead - apart;
}

// `buffer` with `count` samples of silence before it; the writer makes up
// whole frames of silence itself.
GstBuffer* AfterSilence(GstBuffer* buffer, guint64 count, const GstAudioInfo& format)
{
    const gsize size = count * static_cast<gsize>(GST_AUDIO_INFO_BPF(&format));
    GstBuffer* silence = gst_buffer_new_allocate(nullptr, size, nullptr);
    GstMapInfo map;
    gst_buffer_map(silence, &map, GST_MAP_WRITE);
    // Silence is not zero bytes in every sample format, so the format itself fills the block.
    gst_audio_format_info_fill_silence(format.finfo, map.data, size);
    gst_buffer_unmap(silence, &map);
    const GstClockTime before = SamplesTime(count, format);
    GST_BUFFER_PTS(silence) = GST_BUFFER_PTS_IS_VALID(buffer) ? MovedBack(GST_BUFFER_PTS(buffer), before)
                                                               : GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(silence) =
        GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) + before : GST_CLOCK_TIME_NONE;
    // Takes over both buffers; the result keeps the times set on the silence, which therefore had
    // to cover the sound as well.
    return gst_buffer_append(silence, buffer);
}

GstPadProbeReturn OnEncoderInput(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* state = static_cast<DelayState*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
            gst_event_copy_segment(event, &state->segment);
        } else if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS && !state->known) {
            GstCaps* caps = nullptr;
            gst_event_parse_caps(event, &caps);
            if (gst_audio_info_from_caps(&state->format, caps) && GST_AUDIO_INFO_RATE(&state->format) > 0) {
                // The first usable caps fix the format and the shift for good; later caps events
                // pass through without changing either.
                state->known = true;
                state->shift = SamplesTime(kMp3EncoderDelaySamples + kMp3DecoderDelaySamples, state->format);
            }
        }
        return GST_PAD_PROBE_OK;
    }
    if (!state->known)
        return GST_PAD_PROBE_OK;
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!state->started) {
        // Decided once, on the first buffer, and not again after a later segment.
        state->started = true;
        const gint64 lead = LeadOf(*state, buffer);
        if (lead >= 0) {
            state->toDrop = static_cast<guint64>(lead);
        } else if (const guint64 silence = static_cast<guint64>(-lead) % kMp3FrameSamples; silence > 0) {
            // Only the part short of a whole frame is added: for a lead of -3695, 3695 % 1152 =
            // 239 samples, the other three frames being left to the writer. An exact multiple of
            // 1152 adds nothing.
            buffer = AfterSilence(buffer, silence, state->format);
            GST_PAD_PROBE_INFO_DATA(info) = buffer;
        }
    }
    const gsize frameBytes = static_cast<gsize>(GST_AUDIO_INFO_BPF(&state->format));
    const guint64 samples = gst_buffer_get_size(buffer) / frameBytes;
    if (state->toDrop > 0) {
        const guint64 dropped = std::min(state->toDrop, samples);
        state->toDrop -= dropped;
        // A buffer wholly inside the lead goes, and the count carries over to the next. With 5905
        // to drop and buffers of 1024 samples, five go whole and the sixth loses 785, keeping 239.
        if (dropped == samples)
            return GST_PAD_PROBE_DROP;
        // The rest starts where the pictures start.
        const GstClockTime droppedTime = SamplesTime(dropped, state->format);
        GstBuffer* rest = gst_buffer_copy_region(buffer, GST_BUFFER_COPY_ALL, dropped * frameBytes,
                                                 (samples - dropped) * frameBytes);
        // A region that begins past the buffer's start gets no times from the copy, so they are
        // set here. Where the lead is just the two delays, the time dropped and the shift cancel
        // out, and the rest bears the time of the first sample dropped.
        if (GST_BUFFER_PTS_IS_VALID(buffer))
            GST_BUFFER_PTS(rest) = MovedBack(GST_BUFFER_PTS(buffer) + droppedTime, state->shift);
        GST_BUFFER_DURATION(rest) = GST_BUFFER_DURATION_IS_VALID(buffer) && GST_BUFFER_DURATION(buffer) > droppedTime
                                        ? GST_BUFFER_DURATION(buffer) - droppedTime
                                        : GST_CLOCK_TIME_NONE;
        // The probe owns the buffer it was passed: the old one is released and the new one takes
        // its place in the probe's info.
        gst_buffer_unref(buffer);
        GST_PAD_PROBE_INFO_DATA(info) = rest;
        return GST_PAD_PROBE_OK;
    }
    // May return a copy if others share the buffer, so the result has to go back into the probe's
    // info below.
    buffer = gst_buffer_make_writable(buffer);
    if (GST_BUFFER_PTS_IS_VALID(buffer))
        GST_BUFFER_PTS(buffer) = MovedBack(GST_BUFFER_PTS(buffer), state->shift);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

}  // namespace

void MakeUpForMp3Delay(GstElement* feedingQueue, GstPad* encoderInput, GstPad* encoderOutput)
{
    auto* state = new DelayState;
    // The hold sits at the queue's output, ahead of the encoder's input, so the wait comes before
    // LeadOf reads the pictures' time.
    state->pictures = AwaitPictureStart(feedingQueue, encoderOutput);
    // Until a segment event arrives, the undefined format makes LeadOf treat the sound's time as
    // unknown and use the two delays alone.
    gst_segment_init(&state->segment, GST_FORMAT_UNDEFINED);
    // The probe owns the state from here on and deletes it when it is removed.
    gst_pad_add_probe(encoderInput,
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      &OnEncoderInput, state, [](gpointer data) { delete static_cast<DelayState*>(data); });
}

}  // namespace platform
