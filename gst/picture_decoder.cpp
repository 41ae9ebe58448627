#include "gst/picture_decoder.h"

#include "gst/decoding_plan.h"
#include "gst/libav_input.h"

#include <gst/video/gstvideodecoder.h>
#include <gst/video/video.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstring>

GST_DEBUG_CATEGORY_STATIC(movlark_picture_decoder_debug);
#define GST_CAT_DEFAULT movlark_picture_decoder_debug

namespace gstmovlark {
namespace {


// libavcodec starts no more frame threads than this of its own accord.
constexpr int kMostThreads = 16;

// A picture the codec has not returned once it has returned one this many
// frames younger never will: H.264 and H.265 reorder at most 16 pictures,
// and each frame thread holds back one more; the rest is to spare.
constexpr guint32 kMostFramesBehind = 16 + kMostThreads + 16;

struct MovlarkPictureDecoder {
    GstVideoDecoder parent;

    AVCodecContext* codec;
    AVPacket* packet;
    AVFrame* picture;
    GstVideoCodecState* input;
    // The size the output caps were set for; 0 before the first picture.
    int outWidth;
    int outHeight;
    // Downstream reads a picture's plane at whatever stride its meta gives.
    bool downstreamTakesStrides;
    // The youngest frame the codec has returned (its system frame number).
    guint32 newestNumber;
    // The container times its frames in decode order (AVI): see
    // ForgetDecodeOrderTime.
    bool timedInDecodeOrder;
    // A frame came with a presentation time of its own, apart from its
    // decoding time (MPEG program streams): the container's times are real.
    bool timedInDisplayOrder;
    // The time of the picture passed on last, in such a stream.
    GstClockTime lastShownPts;
    // At most this many threads; 0: as many as the CPUs this conversion
    // may use call for.
    int maxThreads;
    // The key pictures alone, each drained out of the codec as soon as it
    // is in (see DecodeKeyPictureAlone); as the property was when the
    // stream's format was set.
    bool keyPicturesOnly;
    bool keyPicturesOnlyAsked;
    // Since the last flush a key picture gave nothing alone: it and the
    // pictures after it are decoded as usual.
    bool decodingAll;
    // Pictures passed on, counted.
    guint64 picturesOut;
};

struct MovlarkPictureDecoderClass {
    GstVideoDecoderClass parent;
};

G_DEFINE_TYPE(MovlarkPictureDecoder, movlark_picture_decoder, GST_TYPE_VIDEO_DECODER)

using PictureDecoder = MovlarkPictureDecoder;
#define PICTURE_DECODER(obj) (reinterpret_cast<PictureDecoder*>(obj))

// What decodebin's parsers and demultiplexers hand on for the formats we
// decode. MPEG-1/2 and MPEG-4 part 2 come through their parsers, whole
// pictures each; the others come from the demultiplexer as they lie.
GstStaticPadTemplate gSinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-h264, alignment=(string)au, stream-format=(string){ avc, avc3, byte-stream }; "
                    "video/x-h265, alignment=(string)au, stream-format=(string){ hvc1, hev1, byte-stream }; "
                    "video/mpeg, mpegversion=(int){ 1, 2, 4 }, systemstream=(boolean)false; "
                    "video/x-divx, divxversion=(int)[ 3, 5 ]; "
                    "video/x-xvid; "
                    "video/x-msmpeg, msmpegversion=(int){ 41, 42, 43 }; "
                    "video/x-wmv, wmvversion=(int){ 1, 2 }; "
                    "video/x-h263, variant=(string)itu; "
                    "video/x-flash-video, flvversion=(int)1; "
                    "video/x-vp9; "
                    "video/x-vp8"));

// The writer reads only the grey picture.
GstStaticPadTemplate gSourceTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw, format=(string)GRAY8"));

void CloseCodec(PictureDecoder* self)
{
    avcodec_free_context(&self->codec);
    self->outWidth = self->outHeight = 0;
}

// Which codec decodes a stream of these caps, and the four-character code
// it is told the stream came with: the MPEG-4 part 2 decoder works around
// the known faults of DivX's and Xvid's encoders by that code when the
// stream itself does not name its encoder.
struct CodecChoice {
    AVCodecID id = AV_CODEC_ID_NONE;
    unsigned tag = 0;
};

constexpr unsigned FourCc(const char (&code)[5])
{
    return static_cast<unsigned>(static_cast<unsigned char>(code[0])) |
           static_cast<unsigned>(static_cast<unsigned char>(code[1])) << 8 |
           static_cast<unsigned>(static_cast<unsigned char>(code[2])) << 16 |
           static_cast<unsigned>(static_cast<unsigned char>(code[3])) << 24;
}

CodecChoice CodecFor(const GstStructure* format)
{
    struct Row {
        const char* name;
        const char* versionField;  // null: any stream of the name
        int version;
        CodecChoice choice;
    };
    static const Row kRows[] = {
        {"video/x-h264", nullptr, 0, {AV_CODEC_ID_H264}},
        {"video/x-h265", nullptr, 0, {AV_CODEC_ID_HEVC}},
        {"video/mpeg", "mpegversion", 1, {AV_CODEC_ID_MPEG1VIDEO}},
        {"video/mpeg", "mpegversion", 2, {AV_CODEC_ID_MPEG2VIDEO}},
        {"video/mpeg", "mpegversion", 4, {AV_CODEC_ID_MPEG4, FourCc("mp4v")}},
        {"video/x-divx", "divxversion", 3, {AV_CODEC_ID_MSMPEG4V3, FourCc("DIV3")}},
        {"video/x-divx", "divxversion", 4, {AV_CODEC_ID_MPEG4, FourCc("DIVX")}},
        {"video/x-divx", "divxversion", 5, {AV_CODEC_ID_MPEG4, FourCc("DIVX")}},
        {"video/x-xvid", nullptr, 0, {AV_CODEC_ID_MPEG4, FourCc("XVID")}},
        {"video/x-msmpeg", "msmpegversion", 41, {AV_CODEC_ID_MSMPEG4V1}},
        {"video/x-msmpeg", "msmpegversion", 42, {AV_CODEC_ID_MSMPEG4V2}},
        {"video/x-msmpeg", "msmpegversion", 43, {AV_CODEC_ID_MSMPEG4V3}},
        {"video/x-wmv", "wmvversion", 1, {AV_CODEC_ID_WMV1}},
        {"video/x-wmv", "wmvversion", 2, {AV_CODEC_ID_WMV2}},
        {"video/x-h263", nullptr, 0, {AV_CODEC_ID_H263}},
        {"video/x-flash-video", nullptr, 0, {AV_CODEC_ID_FLV1}},
        {"video/x-vp9", nullptr, 0, {AV_CODEC_ID_VP9}},
        {"video/x-vp8", nullptr, 0, {AV_CODEC_ID_VP8}},
    };
    for (const Row& row : kRows) {
        int version = 0;
        if (gst_structure_has_name(format, row.name) &&
            (!row.versionField || (gst_structure_get_int(format, row.versionField, &version) && version == row.version)))
            return row.choice;
    }
    return {};
}

bool HasDeblockingWorthSkipping(AVCodecID id) { return id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC; }

ThreadGain ThreadGainOf(AVCodecID id)
{
    if (id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC)
        return ThreadGain::kEveryThread;
    return id == AV_CODEC_ID_VP9 ? ThreadGain::kUpToEight : ThreadGain::kUpToFour;
}

bool OpenCodec(PictureDecoder* self, const GstVideoCodecState* state)
{
    const CodecChoice choice = CodecFor(gst_caps_get_structure(state->caps, 0));
    const AVCodec* decoder = choice.id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(choice.id);
    if (!decoder)
        return false;
    self->codec = avcodec_alloc_context3(decoder);
    if (!self->codec)
        return false;
    if (!GiveCodecData(state->codec_data, self->codec))
        return false;
    self->codec->codec_tag = choice.tag;
    // MS-MPEG-4 and WMV pictures do not say their size: the container does.
    self->codec->width = GST_VIDEO_INFO_WIDTH(&state->info);
    self->codec->height = GST_VIDEO_INFO_HEIGHT(&state->info);
    self->codec->lowres = ReducedSizeLevel(self->codec->width, self->codec->height, decoder->max_lowres);
    const bool deblocks = HasDeblockingWorthSkipping(choice.id);
    if (deblocks) {
        // Deblocking smooths block edges a few pixels wide, far below what
        // one of the screen's pixels shows.
        self->codec->skip_loop_filter = AVDISCARD_ALL;
        self->codec->flags2 |= AV_CODEC_FLAG2_FAST;
    }
    int threads = std::min(DecoderThreads(ThreadGainOf(choice.id), self->codec->lowres > 0), kMostThreads);
    GST_OBJECT_LOCK(self);
    if (self->maxThreads > 0)
        threads = std::min(threads, self->maxThreads);
    // Where a key picture may be coded as two fields, each a packet of its
    // own (H.264 that says it may be interlaced; MPEG-2, whose parser does
    // not say), the first field alone would come out half decoded: such
    // streams are decoded as usual.
    self->keyPicturesOnly = self->keyPicturesOnlyAsked && choice.id != AV_CODEC_ID_MPEG2VIDEO &&
                            GST_VIDEO_INFO_INTERLACE_MODE(&state->info) == GST_VIDEO_INTERLACE_MODE_PROGRESSIVE;
    GST_OBJECT_UNLOCK(self);
    self->decodingAll = false;
    self->codec->thread_count = threads;
    self->codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    GST_DEBUG_OBJECT(self, "%s, tag %08x, reduced by %d, %d threads", decoder->name, choice.tag, self->codec->lowres,
                     self->codec->thread_count);
    return avcodec_open2(self->codec, decoder, nullptr) == 0;
}

// Where the picture's grey lies: its luma plane as it is, luma of more than
// 8 bits, or (in the rare RGB-coded stream) the three colour planes.
struct LumaLayout {
    enum Kind { kDirect, kDeepLuma, kPlanarRgb } kind;
    int bytesPerSample;  // 1 or 2
    int shift;  // what brings a sample down to 8 bits
    bool bigEndian;
    int planes[3];  // of luma (first only), or of red, green and blue
};

bool LumaLayoutOf(int pixelFormat, LumaLayout* layout)
{
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pixelFormat));
    if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)) ||
        desc->nb_components < 1)
        return false;
    const AVComponentDescriptor& first = desc->comp[0];
    const int bytes = first.depth <= 8 ? 1 : 2;
    if (first.depth < 8 || first.depth > 16 || first.step != bytes || first.offset != 0)
        return false;
    *layout = {LumaLayout::kDeepLuma, bytes, first.shift + first.depth - 8, (desc->flags & AV_PIX_FMT_FLAG_BE) != 0,
               {first.plane, 0, 0}};
    if (desc->flags & AV_PIX_FMT_FLAG_RGB) {
        if (!(desc->flags & AV_PIX_FMT_FLAG_PLANAR) || desc->nb_components < 3)
            return false;
        for (int c = 1; c < 3; ++c)
            if (desc->comp[c].depth != first.depth || desc->comp[c].step != bytes || desc->comp[c].offset != 0)
                return false;
        layout->kind = LumaLayout::kPlanarRgb;
        for (int c = 0; c < 3; ++c)
            layout->planes[c] = desc->comp[c].plane;
        return true;
    }
    if (first.plane != 0)
        return false;
    if (bytes == 1 && first.shift == 0)
        layout->kind = LumaLayout::kDirect;
    return true;
}

unsigned SampleAt(const uint8_t* row, int x, const LumaLayout& layout)
{
    if (layout.bytesPerSample == 1)
        return row[x] >> layout.shift;
    const uint8_t* sample = row + 2 * x;
    const unsigned value = layout.bigEndian ? (sample[0] << 8 | sample[1]) : (sample[1] << 8 | sample[0]);
    return std::min(value >> layout.shift, 255u);
}

void ReleasePlaneRef(gpointer plane)
{
    AVBufferRef* held = static_cast<AVBufferRef*>(plane);
    av_buffer_unref(&held);
}

// The luma plane as it lies in the codec's own picture. libavcodec keeps
// each plane in a buffer of its own: only the luma's is held until
// downstream lets go of it, the colour planes go back to the codec at once.
// Null where the plane is not found whole in one buffer.
GstBuffer* WrapLuma(const AVFrame* picture)
{
    const gsize size = static_cast<gsize>(picture->linesize[0]) * static_cast<gsize>(picture->height);
    const auto start = reinterpret_cast<uintptr_t>(picture->data[0]);
    AVBufferRef* plane = nullptr;
    for (AVBufferRef* candidate : picture->buf) {
        const auto from = candidate ? reinterpret_cast<uintptr_t>(candidate->data) : 0;
        if (candidate && start >= from && start - from + size <= candidate->size) {
            plane = av_buffer_ref(candidate);
            break;
        }
    }
    if (!plane)
        return nullptr;
    GstBuffer* buffer =
        gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, picture->data[0], size, 0, size, plane, &ReleasePlaneRef);
    gsize offsets[GST_VIDEO_MAX_PLANES] = {0};
    gint strides[GST_VIDEO_MAX_PLANES] = {picture->linesize[0]};
    gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_GRAY8,
                                   static_cast<guint>(picture->width), static_cast<guint>(picture->height), 1, offsets,
                                   strides);
    return buffer;
}

GstBuffer* CopyLuma(PictureDecoder* self, const AVFrame* picture, const LumaLayout& layout)
{
    GstVideoCodecState* output = gst_video_decoder_get_output_state(&self->parent);
    if (!output)
        return nullptr;
    GstBuffer* buffer = gst_video_decoder_allocate_output_buffer(&self->parent);
    GstVideoFrame frame;
    if (!buffer || !gst_video_frame_map(&frame, &output->info, buffer, GST_MAP_WRITE)) {
        if (buffer)
            gst_buffer_unref(buffer);
        gst_video_codec_state_unref(output);
        return nullptr;
    }
    const int width = std::min(picture->width, GST_VIDEO_FRAME_WIDTH(&frame));
    const int height = std::min(picture->height, GST_VIDEO_FRAME_HEIGHT(&frame));
    auto* to = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    const int toStride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = to + static_cast<ptrdiff_t>(y) * toStride;
        const uint8_t* from[3];
        for (int c = 0; c < 3; ++c)
            from[c] = picture->data[layout.planes[c]] + static_cast<ptrdiff_t>(y) * picture->linesize[layout.planes[c]];
        if (layout.kind == LumaLayout::kDirect) {
            std::memcpy(row, from[0], static_cast<size_t>(width));
        } else if (layout.kind == LumaLayout::kDeepLuma) {
            for (int x = 0; x < width; ++x)
                row[x] = static_cast<uint8_t>(SampleAt(from[0], x, layout));
        } else {
            // The luma that a conversion to YUV would give (BT.601, video range).
            for (int x = 0; x < width; ++x) {
                const unsigned red = SampleAt(from[0], x, layout), green = SampleAt(from[1], x, layout),
                               blue = SampleAt(from[2], x, layout);
                row[x] = static_cast<uint8_t>(16 + ((66 * red + 129 * green + 25 * blue + 128) >> 8));
            }
        }
    }
    gst_video_frame_unmap(&frame);
    gst_video_codec_state_unref(output);
    return buffer;
}

bool LumaIsFullRange(const AVFrame* picture)
{
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture->format));
    return desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB) && picture->color_range == AVCOL_RANGE_JPEG;
}

// Output caps for the picture's size, with the input's rate and aspect.
bool EnsureOutputState(PictureDecoder* self, const AVFrame* picture)
{
    if (picture->width == self->outWidth && picture->height == self->outHeight)
        return true;
    GstVideoCodecState* state = gst_video_decoder_set_output_state(
        &self->parent, GST_VIDEO_FORMAT_GRAY8, static_cast<guint>(picture->width), static_cast<guint>(picture->height),
        self->input);
    if (!state)
        return false;
    // Grey pictures count as full range unless told otherwise, and the
    // input's caps seldom tell; the codec knows. Luma made from RGB above is
    // in video's range too.
    state->info.colorimetry.range =
        LumaIsFullRange(picture) ? GST_VIDEO_COLOR_RANGE_0_255 : GST_VIDEO_COLOR_RANGE_16_235;
    // The container may say nothing of the aspect; the stream may.
    const GstStructure* format = gst_caps_get_structure(self->input->caps, 0);
    if (!gst_structure_has_field(format, "pixel-aspect-ratio") && picture->sample_aspect_ratio.num > 0 &&
        picture->sample_aspect_ratio.den > 0) {
        GST_VIDEO_INFO_PAR_N(&state->info) = picture->sample_aspect_ratio.num;
        GST_VIDEO_INFO_PAR_D(&state->info) = picture->sample_aspect_ratio.den;
    }
    gst_video_codec_state_unref(state);
    if (!gst_video_decoder_negotiate(&self->parent))
        return false;
    self->outWidth = picture->width;
    self->outHeight = picture->height;
    return true;
}

// Frames the codec took and will never return (a damaged picture it could
// not decode) are let go of, so that they do not pile up.
void ReleaseAbandonedFrames(PictureDecoder* self, bool all)
{
    GList* frames = gst_video_decoder_get_frames(&self->parent);
    for (GList* l = frames; l; l = l->next) {
        auto* frame = static_cast<GstVideoCodecFrame*>(l->data);
        if (all || frame->system_frame_number + kMostFramesBehind < self->newestNumber)
            gst_video_decoder_release_frame(&self->parent, gst_video_codec_frame_ref(frame));
    }
    g_list_free_full(frames, reinterpret_cast<GDestroyNotify>(gst_video_codec_frame_unref));
}

// In a stream whose presentation times are real but not on every frame,
// a picture without one follows the one before it by a frame's length:
// pictures come out in display order, and the next time given sets the
// clock right again. The base class would guess from decoding times, which
// lie a reordering away.
void TimeBetweenTimedPictures(PictureDecoder* self, GstVideoCodecFrame* frame)
{
    if (!self->timedInDisplayOrder)
        return;
    if (!GST_CLOCK_TIME_IS_VALID(frame->pts) && GST_CLOCK_TIME_IS_VALID(self->lastShownPts)) {
        GstClockTime step = frame->duration;
        const GstVideoInfo* info = self->input ? &self->input->info : nullptr;
        if (!GST_CLOCK_TIME_IS_VALID(step) && info && info->fps_n > 0 && info->fps_d > 0)
            step = gst_util_uint64_scale_int(GST_SECOND, info->fps_d, info->fps_n);
        if (GST_CLOCK_TIME_IS_VALID(step))
            frame->pts = self->lastShownPts + step;
    }
    if (GST_CLOCK_TIME_IS_VALID(frame->pts))
        self->lastShownPts = frame->pts;
}

GstFlowReturn PushPicture(PictureDecoder* self, const AVFrame* picture)
{
    if (picture->pts < 0 || picture->pts > G_MAXUINT32)
        return GST_FLOW_OK;
    const auto number = static_cast<guint32>(picture->pts);
    GstVideoCodecFrame* frame = gst_video_decoder_get_frame(&self->parent, static_cast<int>(number));
    if (!frame)
        return GST_FLOW_OK;
    self->newestNumber = std::max(self->newestNumber, number);
    LumaLayout layout{};
    if (!LumaLayoutOf(picture->format, &layout)) {
        gst_video_decoder_release_frame(&self->parent, frame);
        GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("The pictures of this file are in a format that cannot be read."),
                          ("libavcodec picture format %d has no luma plane", picture->format));
        return GST_FLOW_NOT_NEGOTIATED;
    }
    if (!EnsureOutputState(self, picture)) {
        gst_video_decoder_release_frame(&self->parent, frame);
        return GST_FLOW_NOT_NEGOTIATED;
    }
    // Where downstream reads only the default stride, a picture padded
    // wider than that is copied.
    const bool wrap = layout.kind == LumaLayout::kDirect && picture->linesize[0] > 0 &&
                      (self->downstreamTakesStrides || picture->linesize[0] == GST_ROUND_UP_4(picture->width));
    GST_LOG_OBJECT(self, "picture %u, %dx%d, stride %d, %s", number, picture->width, picture->height,
                   picture->linesize[0], wrap ? "wrapped" : "copied");
    frame->output_buffer = wrap ? WrapLuma(picture) : nullptr;
    if (!frame->output_buffer)
        frame->output_buffer = CopyLuma(self, picture, layout);
    TimeBetweenTimedPictures(self, frame);
    GstFlowReturn result = GST_FLOW_ERROR;
    if (frame->output_buffer) {
        ++self->picturesOut;
        result = gst_video_decoder_finish_frame(&self->parent, frame);
    } else {
        gst_video_decoder_release_frame(&self->parent, frame);
    }
    ReleaseAbandonedFrames(self, false);
    return result;
}

// Passes on every picture the codec has ready.
GstFlowReturn ReceivePictures(PictureDecoder* self)
{
    // Each damaged picture is one error, and the pictures after it still
    // come out; but the base class tolerates any number of errors, so a
    // codec that only ever fails must not hold the stream here.
    constexpr int kMostErrorsInARow = 64;
    for (int errors = 0;;) {
        const int received = avcodec_receive_frame(self->codec, self->picture);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return GST_FLOW_OK;
        if (received < 0) {
            GstFlowReturn result = GST_FLOW_OK;
            GST_VIDEO_DECODER_ERROR(self, 1, STREAM, DECODE, ("A picture of this file could not be decoded."),
                                    ("avcodec_receive_frame: %d", received), result);
            if (result != GST_FLOW_OK || ++errors >= kMostErrorsInARow)
                return result;
            continue;
        }
        errors = 0;
        const GstFlowReturn pushed = PushPicture(self, self->picture);
        av_frame_unref(self->picture);
        if (pushed != GST_FLOW_OK)
            return pushed;
    }
}

// Sends a packet, or the end of the stream (null), taking pictures out
// whenever the codec's input is full.
GstFlowReturn SendPacket(PictureDecoder* self, const AVPacket* packet, bool* refused)
{
    *refused = false;
    for (;;) {
        const int sent = avcodec_send_packet(self->codec, packet);
        if (sent == AVERROR(EAGAIN)) {
            const GstFlowReturn result = ReceivePictures(self);
            if (result != GST_FLOW_OK)
                return result;
            continue;
        }
        if (sent < 0 && sent != AVERROR_EOF)
            *refused = true;
        return ReceivePictures(self);
    }
}

GstFlowReturn Drain(PictureDecoder* self)
{
    if (!self->codec)
        return GST_FLOW_OK;
    bool refused = false;
    const GstFlowReturn result = SendPacket(self, nullptr, &refused);
    // After the end the codec takes nothing more until it is flushed.
    avcodec_flush_buffers(self->codec);
    ReleaseAbandonedFrames(self, true);
    return result;
}

// A key picture decoded on its own: the codec is drained at once, so that
// the picture comes out now rather than once the reorder delay's pictures
// have gone in after it (at 720p H.264, two more decoded for nothing), and
// flushed to take the next key picture afresh. One that gives nothing alone
// (a hidden picture, shown by the ones after it) is decoded again, and the
// pictures after it as usual until the next flush.
GstFlowReturn DecodeKeyPictureAlone(PictureDecoder* self, bool* refused)
{
    const guint64 before = self->picturesOut;
    GstFlowReturn result = SendPacket(self, self->packet, refused);
    if (result != GST_FLOW_OK)
        return result;
    bool ended = false;
    result = SendPacket(self, nullptr, &ended);
    avcodec_flush_buffers(self->codec);
    if (result != GST_FLOW_OK || self->picturesOut != before)
        return result;
    if (*refused) {
        // Flushed, the codec will never give the damaged picture.
        ReleaseAbandonedFrames(self, true);
        return result;
    }
    GST_DEBUG_OBJECT(self, "a key picture gave nothing alone: decoding all pictures from it");
    self->decodingAll = true;
    return SendPacket(self, self->packet, refused);
}

// ---- The base class's virtual methods ----------------------------------------

gboolean OnStart(GstVideoDecoder* decoder)
{
    PictureDecoder* self = PICTURE_DECODER(decoder);
    self->packet = av_packet_alloc();
    self->picture = av_frame_alloc();
    self->newestNumber = 0;
    self->timedInDecodeOrder = false;
    self->timedInDisplayOrder = false;
    self->lastShownPts = GST_CLOCK_TIME_NONE;
    return self->packet && self->picture;
}

gboolean OnStop(GstVideoDecoder* decoder)
{
    PictureDecoder* self = PICTURE_DECODER(decoder);
    CloseCodec(self);
    av_packet_free(&self->packet);
    av_frame_free(&self->picture);
    g_clear_pointer(&self->input, gst_video_codec_state_unref);
    return TRUE;
}

gboolean OnSetFormat(GstVideoDecoder* decoder, GstVideoCodecState* state)
{
    PictureDecoder* self = PICTURE_DECODER(decoder);
    if (self->input && gst_caps_is_equal(self->input->caps, state->caps))
        return TRUE;
    // New stream headers: what the old ones decoded goes out first.
    Drain(self);
    CloseCodec(self);
    g_clear_pointer(&self->input, gst_video_codec_state_unref);
    self->input = gst_video_codec_state_ref(state);
    if (!OpenCodec(self, state)) {
        CloseCodec(self);
        GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("The pictures of this file cannot be decoded."),
                          ("the codec did not open for %" GST_PTR_FORMAT, state->caps));
        return FALSE;
    }
    return TRUE;
}

// AVI gives each frame the time of its place in decode order, as a
// decoding time, and as a presentation time too on key frames only. Once a
// frame shows that, the key frames' presentation times are let go of as
// well: the base class then gives each picture the earliest decoding time
// still unused, which is its time in display order. Kept, a key frame's
// decode-order time would repeat a time among the reordered pictures
// around it.
//
// An MPEG program stream also leaves presentation times out, on frames
// whose packet started none, but the times it gives are true ones, and a
// frame shown as soon as it is decoded has both times equal: forgotten,
// its picture would take a neighbour's time.
void ForgetDecodeOrderTime(PictureDecoder* self, GstVideoCodecFrame* frame)
{
    if (GST_CLOCK_TIME_IS_VALID(frame->dts) && GST_CLOCK_TIME_IS_VALID(frame->pts) && frame->pts != frame->dts)
        self->timedInDisplayOrder = true;
    if (self->timedInDisplayOrder)
        return;
    if (GST_CLOCK_TIME_IS_VALID(frame->dts) && !GST_CLOCK_TIME_IS_VALID(frame->pts))
        self->timedInDecodeOrder = true;
    if (self->timedInDecodeOrder && frame->pts == frame->dts)
        frame->pts = GST_CLOCK_TIME_NONE;
}

GstFlowReturn OnHandleFrame(GstVideoDecoder* decoder, GstVideoCodecFrame* frame)
{
    PictureDecoder* self = PICTURE_DECODER(decoder);
    ForgetDecodeOrderTime(self, frame);
    if (!self->codec) {
        gst_video_decoder_release_frame(decoder, frame);
        return GST_FLOW_NOT_NEGOTIATED;
    }
    const bool alone = self->keyPicturesOnly && !self->decodingAll;
    if (alone && !GST_VIDEO_CODEC_FRAME_IS_SYNC_POINT(frame)) {
        gst_video_decoder_release_frame(decoder, frame);
        return GST_FLOW_OK;
    }
    if (!FillPacket(frame->input_buffer, self->packet)) {
        gst_video_decoder_release_frame(decoder, frame);
        return GST_FLOW_ERROR;
    }
    // The frame's number rides along with the packet through the codec's
    // reordering; the picture that comes out names the frame it belongs to.
    self->packet->pts = frame->system_frame_number;
    if (GST_VIDEO_CODEC_FRAME_IS_SYNC_POINT(frame))
        self->packet->flags |= AV_PKT_FLAG_KEY;
    bool refused = false;
    GstFlowReturn result =
        alone ? DecodeKeyPictureAlone(self, &refused) : SendPacket(self, self->packet, &refused);
    av_packet_unref(self->packet);
    // A damaged packet is counted; its frame stays until the codec's later
    // pictures show that it will not come out.
    if (refused && result == GST_FLOW_OK)
        GST_VIDEO_DECODER_ERROR(self, 1, STREAM, DECODE, ("A picture of this file could not be decoded."),
                                ("avcodec_send_packet refused frame %u", frame->system_frame_number), result);
    gst_video_codec_frame_unref(frame);
    return result;
}

GstFlowReturn OnFinish(GstVideoDecoder* decoder) { return Drain(PICTURE_DECODER(decoder)); }
GstFlowReturn OnDrain(GstVideoDecoder* decoder) { return Drain(PICTURE_DECODER(decoder)); }

gboolean OnFlush(GstVideoDecoder* decoder)
{
    PictureDecoder* self = PICTURE_DECODER(decoder);
    if (self->codec)
        avcodec_flush_buffers(self->codec);
    self->newestNumber = 0;
    self->lastShownPts = GST_CLOCK_TIME_NONE;
    self->decodingAll = false;
    return TRUE;
}

gboolean OnDecideAllocation(GstVideoDecoder* decoder, GstQuery* query)
{
    PictureDecoder* self = PICTURE_DECODER(decoder);
    self->downstreamTakesStrides = gst_query_find_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
    return GST_VIDEO_DECODER_CLASS(movlark_picture_decoder_parent_class)->decide_allocation(decoder, query);
}

enum { PROP_0, PROP_MAX_THREADS, PROP_KEY_PICTURES_ONLY };

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec)
{
    PictureDecoder* self = PICTURE_DECODER(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_MAX_THREADS:
        self->maxThreads = g_value_get_int(value);
        break;
    case PROP_KEY_PICTURES_ONLY:
        self->keyPicturesOnlyAsked = g_value_get_boolean(value);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        break;
    }
    GST_OBJECT_UNLOCK(self);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec)
{
    PictureDecoder* self = PICTURE_DECODER(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_MAX_THREADS:
        g_value_set_int(value, self->maxThreads);
        break;
    case PROP_KEY_PICTURES_ONLY:
        g_value_set_boolean(value, self->keyPicturesOnlyAsked);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        break;
    }
    GST_OBJECT_UNLOCK(self);
}

void movlark_picture_decoder_class_init(MovlarkPictureDecoderClass* klass)
{
    GObjectClass* object = G_OBJECT_CLASS(klass);
    object->set_property = SetProperty;
    object->get_property = GetProperty;
    // Named as the framework's libav decoders name theirs.
    g_object_class_install_property(
        object, PROP_MAX_THREADS,
        g_param_spec_int("max-threads", "Most threads",
                         "At most this many decoding threads (0: as many as the CPUs the conversion may use call "
                         "for); read when the stream's format is set",
                         0, kMostThreads, 0,
                         static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(
        object, PROP_KEY_PICTURES_ONLY,
        g_param_spec_boolean("key-pictures-only", "Key pictures only",
                             "Decode only the key pictures, each passed on as soon as it is in: a look at a few "
                             "moments of a file after a seek to each; read when the stream's format is set",
                             FALSE, static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &gSinkTemplate);
    gst_element_class_add_static_pad_template(element, &gSourceTemplate);
    gst_element_class_set_static_metadata(element, "Movlark picture decoder", "Codec/Decoder/Video",
                                          "Decodes H.264, H.265, VP8, VP9, MPEG-4 part 2, MS-MPEG-4, WMV1/2, H.263, FLV "
                                          "and MPEG-1/2 to grey pictures: without deblocking, or at a reduced size",
                                          "Movlark Converter");
    GstVideoDecoderClass* base = GST_VIDEO_DECODER_CLASS(klass);
    base->start = OnStart;
    base->stop = OnStop;
    base->set_format = OnSetFormat;
    base->handle_frame = OnHandleFrame;
    base->finish = OnFinish;
    base->drain = OnDrain;
    base->flush = OnFlush;
    base->decide_allocation = OnDecideAllocation;
}

void movlark_picture_decoder_init(PictureDecoder* self)
{
    GstVideoDecoder* decoder = GST_VIDEO_DECODER(self);
    gst_video_decoder_set_packetized(decoder, TRUE);
    gst_video_decoder_set_needs_format(decoder, TRUE);
    self->codec = nullptr;
    self->packet = nullptr;
    self->picture = nullptr;
    self->input = nullptr;
    self->outWidth = self->outHeight = 0;
    self->downstreamTakesStrides = false;
    self->newestNumber = 0;
    self->timedInDecodeOrder = false;
    self->timedInDisplayOrder = false;
    self->lastShownPts = GST_CLOCK_TIME_NONE;
    self->maxThreads = 0;
    self->keyPicturesOnly = self->keyPicturesOnlyAsked = false;
    self->decodingAll = false;
    self->picturesOut = 0;
}

}  // namespace

GstCaps* PictureDecoderInputCaps() { return gst_static_pad_template_get_caps(&gSinkTemplate); }

bool RegisterPictureDecoder(GstPlugin* plugin, guint rank)
{
    SendCodecMessagesToTheDebugLog();
    GST_DEBUG_CATEGORY_INIT(movlark_picture_decoder_debug, kPictureDecoderName, 0, "our picture decoder");
    return gst_element_register(plugin, kPictureDecoderName, rank, movlark_picture_decoder_get_type());
}

}  // namespace gstmovlark
