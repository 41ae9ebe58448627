/*
 * Wraps libavcodec's GIF decoder as a GStreamer video decoder element. The base class calls
 * OnStart to open the codec, OnSetFormat to keep the input caps, then OnHandleFrame for each
 * buffer: one packet goes in, one composed screen comes out, and HandOn copies it into an output
 * buffer. That buffer is also kept in `last`, so that an empty input buffer can show it again and
 * OnFinish can tell whether anything was decoded. The codec draws on top of its earlier pictures,
 * so buffers must arrive in file order, with OnFlush before a jump.
 */
#include "gst/gif_decoder.h"

#include "gst/libav_input.h"

#include <gst/video/gstvideodecoder.h>
#include <gst/video/video.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>

GST_DEBUG_CATEGORY_STATIC(movlark_gif_decoder_debug);
#define GST_CAT_DEFAULT movlark_gif_decoder_debug

namespace gstmovlark {
namespace {

// Threads: everything on the streaming thread, start and stop with it
// stopped.
struct MovlarkGifDecoder {
    // Has to stay the first member: GObject treats a pointer to the instance as a pointer to its
    // parent.
    GstVideoDecoder parent;

    AVCodecContext* codec;
    AVPacket* packet;
    AVFrame* picture;
    // Our own reference to the input caps' state; SetOutput passes it on so that the output takes
    // over such things as the frame rate.
    GstVideoCodecState* input;
    // What the output caps were set for; unknown before the first picture.
    GstVideoFormat outFormat;
    int outWidth;
    int outHeight;
    // The picture handed on last, for the empty buffer that shows it again.
    GstBuffer* last;
};

struct MovlarkGifDecoderClass {
    GstVideoDecoderClass parent;
};

G_DEFINE_TYPE(MovlarkGifDecoder, movlark_gif_decoder, GST_TYPE_VIDEO_DECODER)

using GifDecoder = MovlarkGifDecoder;
#define GIF_DECODER(obj) (reinterpret_cast<GifDecoder*>(obj))

GstStaticPadTemplate gSinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-movlark-gif"));
// The four formats are those FormatOf can return; one added there has to be added here, or
// negotiation fails.
GstStaticPadTemplate gSourceTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw, format=(string){ BGRA, ARGB, RGBA, ABGR }"));

// The codec composes in 32-bit colour with alpha, in the byte order of the
// machine.
GstVideoFormat FormatOf(int pixelFormat)
{
    switch (pixelFormat) {
    case AV_PIX_FMT_BGRA:
        return GST_VIDEO_FORMAT_BGRA;
    case AV_PIX_FMT_ARGB:
        return GST_VIDEO_FORMAT_ARGB;
    case AV_PIX_FMT_RGBA:
        return GST_VIDEO_FORMAT_RGBA;
    case AV_PIX_FMT_ABGR:
        return GST_VIDEO_FORMAT_ABGR;
    default:
        return GST_VIDEO_FORMAT_UNKNOWN;
    }
}

// Each call takes a null pointer and leaves null behind, so this serves both a start that failed
// halfway and a normal stop, and may run twice.
void Close(GifDecoder* self)
{
    avcodec_free_context(&self->codec);
    av_packet_free(&self->packet);
    av_frame_free(&self->picture);
    gst_buffer_replace(&self->last, nullptr);
    g_clear_pointer(&self->input, gst_video_codec_state_unref);
    self->outFormat = GST_VIDEO_FORMAT_UNKNOWN;
    self->outWidth = self->outHeight = 0;
}

gboolean OnStart(GstVideoDecoder* decoder)
{
    GifDecoder* self = GIF_DECODER(decoder);
    const AVCodec* gif = avcodec_find_decoder(AV_CODEC_ID_GIF);
    self->codec = gif ? avcodec_alloc_context3(gif) : nullptr;
    self->packet = av_packet_alloc();
    self->picture = av_frame_alloc();
    if (!self->codec || !self->packet || !self->picture) {
        Close(self);
        return FALSE;
    }
    // OnHandleFrame expects the picture straight after sending its packet, which frame threads
    // would delay.
    self->codec->thread_count = 1;
    if (avcodec_open2(self->codec, gif, nullptr) != 0) {
        Close(self);
        return FALSE;
    }
    return TRUE;
}

gboolean OnStop(GstVideoDecoder* decoder)
{
    Close(GIF_DECODER(decoder));
    return TRUE;
}

gboolean OnSetFormat(GstVideoDecoder* decoder, GstVideoCodecState* state)
{
    GifDecoder* self = GIF_DECODER(decoder);
    g_clear_pointer(&self->input, gst_video_codec_state_unref);
    self->input = gst_video_codec_state_ref(state);
    return TRUE;
}

// Negotiates only when the format or size differs from the last success. The three fields are set
// at the very end, so after a failure the next picture tries again.
bool SetOutput(GifDecoder* self, GstVideoFormat format, int width, int height)
{
    if (format == self->outFormat && width == self->outWidth && height == self->outHeight)
        return true;
    GstVideoCodecState* state = gst_video_decoder_set_output_state(&self->parent, format, static_cast<guint>(width),
                                                                   static_cast<guint>(height), self->input);
    if (!state)
        return false;
    // The call returned a reference of ours; the base class keeps its own.
    gst_video_codec_state_unref(state);
    if (!gst_video_decoder_negotiate(&self->parent))
        return false;
    self->outFormat = format;
    self->outWidth = width;
    self->outHeight = height;
    return true;
}

// Copies the composed screen out: the codec draws the next picture over
// the same memory.
GstFlowReturn HandOn(GifDecoder* self, GstVideoCodecFrame* frame)
{
    // Every way out of here gives the frame back to the base class, by releasing it on failure or
    // finishing it at the end, so the caller must not touch it afterwards.
    const AVFrame* picture = self->picture;
    const GstVideoFormat format = FormatOf(picture->format);
    if (format == GST_VIDEO_FORMAT_UNKNOWN) {
        GST_ELEMENT_ERROR(self, STREAM, DECODE, ("The pictures of this GIF file could not be decoded."),
                          ("pixel format %d", picture->format));
        gst_video_decoder_release_frame(&self->parent, frame);
        return GST_FLOW_ERROR;
    }
    if (!SetOutput(self, format, picture->width, picture->height)) {
        gst_video_decoder_release_frame(&self->parent, frame);
        return GST_FLOW_NOT_NEGOTIATED;
    }
    const GstFlowReturn allocated = gst_video_decoder_allocate_output_frame(&self->parent, frame);
    if (allocated != GST_FLOW_OK) {
        gst_video_decoder_release_frame(&self->parent, frame);
        return allocated;
    }
    GstVideoCodecState* out = gst_video_decoder_get_output_state(&self->parent);
    GstVideoFrame mapped;
    const bool copied = out && gst_video_frame_map(&mapped, &out->info, frame->output_buffer, GST_MAP_WRITE);
    if (copied) {
        // All four formats take 4 bytes a pixel, so a row of 101 pixels is 404 bytes. Either side
        // may pad its rows further, hence the copy row by row with separate strides.
        const size_t rowBytes = static_cast<size_t>(picture->width) * 4;
        auto* to = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, 0));
        const int toStride = GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, 0);
        for (int y = 0; y < picture->height; ++y)
            std::memcpy(to + static_cast<ptrdiff_t>(y) * toStride,
                        picture->data[0] + static_cast<ptrdiff_t>(y) * picture->linesize[0], rowBytes);
        gst_video_frame_unmap(&mapped);
    }
    if (out)
        gst_video_codec_state_unref(out);
    if (!copied) {
        gst_video_decoder_release_frame(&self->parent, frame);
        return GST_FLOW_ERROR;
    }
    // Has to come before finishing, which gives up the frame and its hold on the buffer; the
    // replace takes a reference of its own and drops the one on the picture before.
    gst_buffer_replace(&self->last, frame->output_buffer);
    return gst_video_decoder_finish_frame(&self->parent, frame);
}

GstFlowReturn OnHandleFrame(GstVideoDecoder* decoder, GstVideoCodecFrame* frame)
{
    GifDecoder* self = GIF_DECODER(decoder);
    // An empty buffer must not reach the codec, which takes an empty packet for the end of the
    // stream and then accepts no more. It repeats the last picture under the new frame's time, or
    // is dropped when there is none yet.
    if (gst_buffer_get_size(frame->input_buffer) == 0) {
        if (!self->last)
            return gst_video_decoder_drop_frame(decoder, frame);
        // The frame gives up one reference when it is finished, so it gets its own and `last`
        // stays valid for further repeats.
        frame->output_buffer = gst_buffer_ref(self->last);
        return gst_video_decoder_finish_frame(decoder, frame);
    }
    if (!FillPacket(frame->input_buffer, self->packet)) {
        gst_video_decoder_release_frame(decoder, frame);
        return GST_FLOW_ERROR;
    }
    int decoded = avcodec_send_packet(self->codec, self->packet);
    // The codec has taken its own reference to whatever it needs, so the packet can be emptied for
    // the next buffer whether or not it was accepted.
    av_packet_unref(self->packet);
    // Only an accepted packet is followed by a receive, so `decoded` holds the first failure of
    // the two.
    if (decoded == 0)
        decoded = avcodec_receive_frame(self->codec, self->picture);
    if (decoded != 0) {
        // A damaged picture leaves the one before on the screen longer.
        GST_WARNING_OBJECT(self, "picture %u not decoded (%d)", frame->system_frame_number, decoded);
        return gst_video_decoder_drop_frame(decoder, frame);
    }
    const GstFlowReturn result = HandOn(self, frame);
    // Only now, as HandOn reads the pixels from this frame.
    av_frame_unref(self->picture);
    return result;
}

GstFlowReturn OnFinish(GstVideoDecoder* decoder)
{
    GifDecoder* self = GIF_DECODER(decoder);
    // Single damaged pictures are dropped without an error, so a file with nothing but those is
    // noticed only here.
    if (!self->last) {
        GST_ELEMENT_ERROR(self, STREAM, DECODE, ("No picture of this GIF file could be decoded."), (nullptr));
        return GST_FLOW_ERROR;
    }
    return GST_FLOW_OK;
}

gboolean OnFlush(GstVideoDecoder* decoder)
{
    GifDecoder* self = GIF_DECODER(decoder);
    // A flush can come while no codec is open, and avcodec_flush_buffers needs one.
    if (self->codec)
        avcodec_flush_buffers(self->codec);
    // A picture from before the flush must not be shown again after it.
    gst_buffer_replace(&self->last, nullptr);
    return TRUE;
}

void movlark_gif_decoder_class_init(MovlarkGifDecoderClass* klass)
{
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &gSinkTemplate);
    gst_element_class_add_static_pad_template(element, &gSourceTemplate);
    gst_element_class_set_static_metadata(element, "Movlark GIF decoder", "Codec/Decoder/Video",
                                          "Composes the pictures of a GIF as browsers show them", "Movlark Converter");
    GstVideoDecoderClass* base = GST_VIDEO_DECODER_CLASS(klass);
    base->start = OnStart;
    base->stop = OnStop;
    base->set_format = OnSetFormat;
    base->handle_frame = OnHandleFrame;
    base->finish = OnFinish;
    base->flush = OnFlush;
}

void movlark_gif_decoder_init(GifDecoder* self)
{
    GstVideoDecoder* decoder = GST_VIDEO_DECODER(self);
    // Each input buffer is one whole picture, so the base class needs no parse function.
    gst_video_decoder_set_packetized(decoder, TRUE);
    // Buffers before any caps are refused, so `input` is set by the time SetOutput uses it.
    gst_video_decoder_set_needs_format(decoder, TRUE);
    self->codec = nullptr;
    self->packet = nullptr;
    self->picture = nullptr;
    self->input = nullptr;
    self->outFormat = GST_VIDEO_FORMAT_UNKNOWN;
    self->outWidth = self->outHeight = 0;
    self->last = nullptr;
}

}  // namespace

bool RegisterGifDecoder(GstPlugin* plugin, guint rank)
{
    SendCodecMessagesToTheDebugLog();
    // The category has to exist before an instance logs to it, so it is set up ahead of the
    // registration. The rank weighs this element against others for the same caps when one is
    // chosen automatically.
    GST_DEBUG_CATEGORY_INIT(movlark_gif_decoder_debug, kGifDecoderName, 0, "our GIF decoder");
    return gst_element_register(plugin, kGifDecoderName, rank, movlark_gif_decoder_get_type());
}

}  // namespace gstmovlark
