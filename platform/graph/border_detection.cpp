#include "platform/graph/border_detection.h"

#include "gst/parsing_demux.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

// A pixel this far above the black the picture codes is still black: a
// bar's noise after compression stays well inside it.
constexpr int kBlackMargin = 24;
// A line of a bar: its mean at most this far above black, and no more than
// this share of its pixels brighter than black's margin (a speck of noise,
// a ringing edge).
constexpr int kBarMeanMargin = 10;
constexpr double kBrightShare = 0.02;
// Pictures that must show something before bars are believed.
constexpr int kLeastEvidence = 3;
// A "bar" wider than this share of the picture is a dark part of what is
// shown (a split screen, a dark half), not a frame around it.
constexpr double kWidestBar = 1.0 / 3.0;
// How long the search waits for the file to give a picture, each time.
constexpr GstClockTime kStepTimeout = 5 * GST_SECOND;
// What the demultiplexer reads ahead of the decoder, each stream: the
// picture after a seek is only ever the first.
constexpr guint kQueuedFrames = 2;
constexpr guint kQueuedBytes = 512 * 1024;

struct LineTest {
    int black;
    int dark;  // black plus the margin
    int meanLimit;
};

template <typename PixelAt>
bool IsBarLine(int length, const LineTest& test, PixelAt pixelAt)
{
    int64_t sum = 0;
    int bright = 0;
    for (int i = 0; i < length; ++i) {
        const int value = pixelAt(i);
        sum += value;
        bright += value > test.dark;
    }
    return sum <= int64_t{test.meanLimit} * length && bright <= kBrightShare * length;
}

}  // namespace

PictureBars BarsOf(const rvf::GreyImage& picture)
{
    PictureBars bars;
    const int w = picture.width;
    const int h = picture.height;
    if (!picture.pixels || w <= 0 || h <= 0)
        return bars;
    const int black = picture.videoRange ? 16 : 0;
    const LineTest test{black, black + kBlackMargin, black + kBarMeanMargin};
    auto rowIsBar = [&](int y) {
        const uint8_t* row = picture.pixels + static_cast<ptrdiff_t>(y) * picture.stride;
        return IsBarLine(w, test, [row](int x) { return row[x]; });
    };
    while (bars.top < h && rowIsBar(bars.top))
        ++bars.top;
    if (bars.top == h) {
        bars.dark = true;
        return bars;
    }
    while (rowIsBar(h - 1 - bars.bottom))
        ++bars.bottom;
    // Columns only between the bars found: those are black anyway.
    const int first = bars.top;
    const int rows = h - bars.top - bars.bottom;
    auto columnIsBar = [&](int x) {
        return IsBarLine(rows, test, [&](int y) {
            return picture.pixels[static_cast<ptrdiff_t>(first + y) * picture.stride + x];
        });
    };
    while (bars.left < w && columnIsBar(bars.left))
        ++bars.left;
    if (bars.left == w) {
        bars.dark = true;
        return bars;
    }
    while (columnIsBar(w - 1 - bars.right))
        ++bars.right;
    return bars;
}

std::optional<rvf::CropRect> CropInsideBars(const std::vector<PictureBars>& pictures, int width, int height)
{
    if (width <= 0 || height <= 0)
        return std::nullopt;
    PictureBars agreed{height, height, width, width, false};
    int evidence = 0;
    for (const PictureBars& bars : pictures) {
        if (bars.dark)
            continue;
        ++evidence;
        agreed.top = std::min(agreed.top, bars.top);
        agreed.bottom = std::min(agreed.bottom, bars.bottom);
        agreed.left = std::min(agreed.left, bars.left);
        agreed.right = std::min(agreed.right, bars.right);
    }
    if (evidence < kLeastEvidence)
        return std::nullopt;
    // Too wide on one side, the bars of that axis are part of the picture.
    if (std::max(agreed.top, agreed.bottom) > kWidestBar * height)
        agreed.top = agreed.bottom = 0;
    if (std::max(agreed.left, agreed.right) > kWidestBar * width)
        agreed.left = agreed.right = 0;
    if (agreed.top + agreed.bottom + agreed.left + agreed.right == 0)
        return std::nullopt;
    return rvf::CropRect{width - agreed.left - agreed.right, height - agreed.top - agreed.bottom, agreed.left,
                         agreed.top, width, height};
}

namespace {

struct Search {
    GstElement* pipeline = nullptr;
    GstElement* pictures = nullptr;  // the appsink
    std::mutex mutex;
    bool linked = false;
    int storedWidth = 0;
    int storedHeight = 0;
};

// A parsed stream goes to its decoder without a second parser (see
// gst/parsing_demux.h).
gint OnAutoplugSelect(GstElement*, GstPad*, GstCaps* caps, GstElementFactory* factory, gpointer)
{
    return gstmovlark::ParserAddsNothing(caps, factory) ? 2 : 0;  // "skip" : "try"
}

// Streams stop being decoded where a picture's coded form shows its size,
// and sound is never decoded: the search needs neither.
gboolean OnAutoplugContinue(GstElement*, GstPad*, GstCaps* caps, gpointer data)
{
    auto* search = static_cast<Search*>(data);
    const GstStructure* format = gst_caps_get_structure(caps, 0);
    if (!format)
        return TRUE;
    const char* name = gst_structure_get_name(format);
    if (g_str_has_prefix(name, "video/") && !gst_structure_has_name(format, "video/x-raw")) {
        int width = 0, height = 0;
        if (gst_structure_get_int(format, "width", &width) && gst_structure_get_int(format, "height", &height) &&
            width > 0 && height > 0) {
            std::lock_guard lock(search->mutex);
            search->storedWidth = width;
            search->storedHeight = height;
        }
        return TRUE;
    }
    return !g_str_has_prefix(name, "audio/");
}

void OnPadAdded(GstElement*, GstPad* pad, gpointer data)
{
    auto* search = static_cast<Search*>(data);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure* format = caps ? gst_caps_get_structure(caps, 0) : nullptr;
    const bool picture = format && gst_structure_has_name(format, "video/x-raw");
    if (caps)
        gst_caps_unref(caps);
    {
        std::lock_guard lock(search->mutex);
        if (picture && !search->linked) {
            GstPad* sink = gst_element_get_static_pad(search->pictures, "sink");
            GstElement* convert = gst_bin_get_by_name(GST_BIN(search->pipeline), "convert");
            GstPad* convertSink = convert ? gst_element_get_static_pad(convert, "sink") : nullptr;
            search->linked = convertSink && GST_PAD_LINK_SUCCESSFUL(gst_pad_link(pad, convertSink));
            if (convertSink)
                gst_object_unref(convertSink);
            if (convert)
                gst_object_unref(convert);
            gst_object_unref(sink);
            return;
        }
    }
    // Other streams go nowhere, without holding the file back.
    GstElement* drop = gst_element_factory_make("fakesink", nullptr);
    if (!drop)
        return;
    g_object_set(drop, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(search->pipeline), drop);
    gst_element_sync_state_with_parent(drop);
    GstPad* sink = gst_element_get_static_pad(drop, "sink");
    gst_pad_link(pad, sink);
    gst_object_unref(sink);
}

// The picture the search holds after its last step, looked at.
std::optional<PictureBars> TakePicture(Search& search, int* width, int* height)
{
    GstSample* sample = gst_app_sink_try_pull_preroll(GST_APP_SINK(search.pictures), 0);
    if (!sample)
        return std::nullopt;
    std::optional<PictureBars> bars;
    GstVideoInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstCaps* caps = gst_sample_get_caps(sample);
    GstVideoFrame frame;
    if (buffer && caps && gst_video_info_from_caps(&info, caps) &&
        gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
        rvf::GreyImage image;
        image.pixels = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
        image.width = GST_VIDEO_FRAME_WIDTH(&frame);
        image.height = GST_VIDEO_FRAME_HEIGHT(&frame);
        image.stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
        image.videoRange = info.colorimetry.range == GST_VIDEO_COLOR_RANGE_16_235;
        bars = BarsOf(image);
        *width = image.width;
        *height = image.height;
        gst_video_frame_unmap(&frame);
    }
    gst_sample_unref(sample);
    return bars;
}

bool Settled(GstElement* pipeline)
{
    return gst_element_get_state(pipeline, nullptr, nullptr, kStepTimeout) == GST_STATE_CHANGE_SUCCESS;
}

}  // namespace

// The search decodes beside the conversion's own decoder, a few pictures
// only: on one thread it holds a set of pictures once, where frame threads
// would hold one each (at 1080p some 40 MB more at the conversion's peak).
// Our decoder takes only the key picture each seek lands on, and gives it
// at once: after a seek it would otherwise decode the pictures of the
// reorder delay too before the first came out.
void OnElementAdded(GstBin*, GstBin*, GstElement* element, gpointer)
{
    GObjectClass* type = G_OBJECT_GET_CLASS(element);
    if (GstElementFactory* factory = gst_element_get_factory(element);
        factory && std::strcmp(GST_OBJECT_NAME(factory), "decodebin") == 0)
        g_object_set(element, "max-size-buffers", kQueuedFrames, "max-size-bytes", kQueuedBytes, nullptr);
    if (g_object_class_find_property(type, "max-threads"))
        g_object_set(element, "max-threads", 1, nullptr);
    if (g_object_class_find_property(type, "key-pictures-only"))
        g_object_set(element, "key-pictures-only", TRUE, nullptr);
}

BorderSearch SearchBorders(const std::string& uri, int samples)
{
    BorderSearch result;
    Search search;
    search.pipeline = gst_pipeline_new("movlark-border-search");
    GstElement* source = gst_element_factory_make("uridecodebin", nullptr);
    GstElement* convert = gst_element_factory_make("videoconvert", "convert");
    search.pictures = gst_element_factory_make("appsink", nullptr);
    if (!search.pipeline || !source || !convert || !search.pictures) {
        for (GstElement* e : {search.pipeline, source, convert, search.pictures})
            if (e)
                gst_object_unref(gst_object_ref_sink(e));
        return result;
    }
    GstCaps* grey = gst_caps_from_string(
        "video/x-raw, format=(string){ GRAY8, I420, YV12, NV12, NV21, Y42B, Y444, Y41B }");
    g_object_set(search.pictures, "caps", grey, "sync", FALSE, "max-buffers", 1u, "enable-last-sample", FALSE, nullptr);
    gst_caps_unref(grey);
    g_object_set(source, "uri", uri.c_str(), nullptr);
    g_signal_connect(source, "autoplug-continue", G_CALLBACK(OnAutoplugContinue), &search);
    g_signal_connect(source, "autoplug-select", G_CALLBACK(OnAutoplugSelect), nullptr);
    g_signal_connect(source, "pad-added", G_CALLBACK(OnPadAdded), &search);
    g_signal_connect(search.pipeline, "deep-element-added", G_CALLBACK(OnElementAdded), nullptr);
    gst_bin_add_many(GST_BIN(search.pipeline), source, convert, search.pictures, nullptr);
    gst_element_link(convert, search.pictures);

    std::vector<PictureBars> seen;
    int width = 0, height = 0;
    gst_element_set_state(search.pipeline, GST_STATE_PAUSED);
    if (Settled(search.pipeline) && TakePicture(search, &width, &height)) {
        gint64 duration = -1;
        if (samples > 0 && gst_element_query_duration(search.pipeline, GST_FORMAT_TIME, &duration) && duration > 0) {
            for (int i = 0; i < samples; ++i) {
                // Spread over the file, clear of its first and last
                // moments, which are often black or a title.
                const gint64 at = duration * (i + 1) / (samples + 1);
                if (!gst_element_seek_simple(search.pipeline, GST_FORMAT_TIME,
                                             static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT |
                                                                       GST_SEEK_FLAG_SNAP_BEFORE),
                                             at) ||
                    !Settled(search.pipeline))
                    break;
                int w = 0, h = 0;
                const std::optional<PictureBars> bars = TakePicture(search, &w, &h);
                if (!bars || w != width || h != height)
                    break;
                seen.push_back(*bars);
            }
        }
    } else {
        width = height = 0;
    }
    gst_element_set_state(search.pipeline, GST_STATE_NULL);
    {
        std::lock_guard lock(search.mutex);
        result.storedWidth = search.storedWidth;
        result.storedHeight = search.storedHeight;
    }
    if (width > 0 && (result.storedWidth <= 0 || result.storedHeight <= 0)) {
        // A stream whose coded form does not say its size: the decoder
        // gave it whole.
        result.storedWidth = width;
        result.storedHeight = height;
    }
    result.crop = CropInsideBars(seen, width, height);
    gst_object_unref(search.pipeline);
    return result;
}

}  // namespace platform
