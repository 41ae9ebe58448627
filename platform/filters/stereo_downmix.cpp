#include "platform/filters/stereo_downmix.h"

#include <algorithm>
#include <cmath>

namespace platform {
namespace {

constexpr float kFull = 1.0f;
constexpr float kMinus3dB = 0.70710678f;
constexpr float kMinus6dB = 0.5f;

enum Side { kLeft, kRight, kBoth, kNeither };

struct Share {
    Side side;
    float gain;
};

// Where a channel goes in two: what a film's mix puts on one side stays on
// it; what stands in the middle goes to both, at -3 dB so that its power is
// what it was; a centre behind is split twice, as it is when mixed down
// through the rear pair. The LFE carries nothing small speakers play and
// only eats the room the mix has before it clips.
Share ShareOf(GstAudioChannelPosition position)
{
    switch (position) {
    case GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT:
    case GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER:
        return {kLeft, kFull};
    case GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT:
    case GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER:
        return {kRight, kFull};
    case GST_AUDIO_CHANNEL_POSITION_MONO:
    case GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER:
    case GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_CENTER:
    case GST_AUDIO_CHANNEL_POSITION_TOP_CENTER:
    case GST_AUDIO_CHANNEL_POSITION_BOTTOM_FRONT_CENTER:
        return {kBoth, kMinus3dB};
    case GST_AUDIO_CHANNEL_POSITION_REAR_CENTER:
    case GST_AUDIO_CHANNEL_POSITION_TOP_REAR_CENTER:
        return {kBoth, kMinus6dB};
    case GST_AUDIO_CHANNEL_POSITION_REAR_LEFT:
    case GST_AUDIO_CHANNEL_POSITION_SIDE_LEFT:
    case GST_AUDIO_CHANNEL_POSITION_SURROUND_LEFT:
    case GST_AUDIO_CHANNEL_POSITION_WIDE_LEFT:
    case GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_LEFT:
    case GST_AUDIO_CHANNEL_POSITION_TOP_REAR_LEFT:
    case GST_AUDIO_CHANNEL_POSITION_TOP_SIDE_LEFT:
    case GST_AUDIO_CHANNEL_POSITION_BOTTOM_FRONT_LEFT:
        return {kLeft, kMinus3dB};
    case GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT:
    case GST_AUDIO_CHANNEL_POSITION_SIDE_RIGHT:
    case GST_AUDIO_CHANNEL_POSITION_SURROUND_RIGHT:
    case GST_AUDIO_CHANNEL_POSITION_WIDE_RIGHT:
    case GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_RIGHT:
    case GST_AUDIO_CHANNEL_POSITION_TOP_REAR_RIGHT:
    case GST_AUDIO_CHANNEL_POSITION_TOP_SIDE_RIGHT:
    case GST_AUDIO_CHANNEL_POSITION_BOTTOM_FRONT_RIGHT:
        return {kRight, kMinus3dB};
    default:  // the LFEs, and what has no place
        return {kNeither, 0.0f};
    }
}

// The positions of `input`'s channels; unpositioned ones take the layout
// the framework gives a sound of that many channels.
std::vector<GstAudioChannelPosition> PositionsOf(const GstAudioInfo& input)
{
    const int channels = GST_AUDIO_INFO_CHANNELS(&input);
    std::vector<GstAudioChannelPosition> positions(input.position, input.position + channels);
    const bool unpositioned = GST_AUDIO_INFO_IS_UNPOSITIONED(&input) ||
                              std::all_of(positions.begin(), positions.end(), [](GstAudioChannelPosition p) {
                                  return p == GST_AUDIO_CHANNEL_POSITION_NONE;
                              });
    if (unpositioned &&
        !gst_audio_channel_positions_from_mask(channels, gst_audio_channel_get_fallback_mask(channels),
                                               positions.data()))
        std::fill(positions.begin(), positions.end(), GST_AUDIO_CHANNEL_POSITION_NONE);
    return positions;
}

// audioconvert's matrix: one array per output channel, a float per input.
void SetMixMatrix(GstElement* convert, const std::array<std::vector<float>, 2>& rows)
{
    GValue matrix = G_VALUE_INIT;
    g_value_init(&matrix, GST_TYPE_ARRAY);
    for (const std::vector<float>& shares : rows) {
        GValue row = G_VALUE_INIT;
        g_value_init(&row, GST_TYPE_ARRAY);
        for (float share : shares) {
            GValue value = G_VALUE_INIT;
            g_value_init(&value, G_TYPE_FLOAT);
            g_value_set_float(&value, share);
            gst_value_array_append_and_take_value(&row, &value);
        }
        gst_value_array_append_and_take_value(&matrix, &row);
    }
    g_object_set_property(G_OBJECT(convert), "mix-matrix", &matrix);
    g_value_unset(&matrix);
}

struct MixTargets {
    GstElement* convert;
    GstElement* output;
    bool mixing = false;  // a matrix is set
};

// Runs on the sound's streaming thread with the input's caps, before the
// convert sees them, so it negotiates for the right count at once.
GstPadProbeReturn OnInputCaps(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
        return GST_PAD_PROBE_OK;
    GstCaps* caps = nullptr;
    gst_event_parse_caps(event, &caps);
    GstAudioInfo input;
    if (!gst_audio_info_from_caps(&input, caps))
        return GST_PAD_PROBE_OK;  // the convert refuses them itself
    auto* targets = static_cast<MixTargets*>(data);
    const std::array<std::vector<float>, 2> rows = StereoDownmixOf(input);
    // A stream that changes to stereo midway takes the convert's own way
    // again (an empty matrix).
    if (!rows[0].empty() || targets->mixing)
        SetMixMatrix(targets->convert, rows);
    targets->mixing = !rows[0].empty();
    GstCaps* wanted = nullptr;
    g_object_get(targets->output, "caps", &wanted, nullptr);
    wanted = gst_caps_make_writable(wanted);
    gst_caps_set_simple(wanted, "channels", G_TYPE_INT, std::min(GST_AUDIO_INFO_CHANNELS(&input), 2), nullptr);
    g_object_set(targets->output, "caps", wanted, nullptr);
    gst_caps_unref(wanted);
    return GST_PAD_PROBE_OK;
}

}  // namespace

std::array<std::vector<float>, 2> StereoDownmixOf(const GstAudioInfo& input)
{
    std::array<std::vector<float>, 2> rows;
    const int channels = GST_AUDIO_INFO_CHANNELS(&input);
    if (channels <= 2)
        return rows;
    rows[kLeft].assign(static_cast<size_t>(channels), 0.0f);
    rows[kRight].assign(static_cast<size_t>(channels), 0.0f);
    const std::vector<GstAudioChannelPosition> positions = PositionsOf(input);
    for (size_t i = 0; i < positions.size(); ++i) {
        const Share share = ShareOf(positions[i]);
        if (share.side == kLeft || share.side == kBoth)
            rows[kLeft][i] = share.gain;
        if (share.side == kRight || share.side == kBoth)
            rows[kRight][i] = share.gain;
    }
    // As loud as it may be without clipping: every channel at full scale
    // and in phase sums to full scale on the louder side.
    float loudest = 0.0f;
    for (const std::vector<float>& row : rows) {
        float sum = 0.0f;
        for (float share : row)
            sum += std::fabs(share);
        loudest = std::max(loudest, sum);
    }
    for (std::vector<float>& row : rows)
        for (float& share : row)
            share = loudest > 0.0f ? share / loudest : 0.0f;
    return rows;
}

void MixToStereoBeforeNegotiation(GstElement* convert, GstElement* output)
{
    GstPad* input = gst_element_get_static_pad(convert, "sink");
    gst_pad_add_probe(input, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &OnInputCaps, new MixTargets{convert, output, false},
                      [](gpointer data) { delete static_cast<MixTargets*>(data); });
    gst_object_unref(input);
}

}  // namespace platform
