#include "gst/sound_decoder.h"

#include "gst/libav_input.h"

#include <gst/audio/gstaudiodecoder.h>
#include <gst/audio/audio.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

GST_DEBUG_CATEGORY_STATIC(movlark_sound_decoder_debug);
#define GST_CAT_DEFAULT movlark_sound_decoder_debug

namespace gstmovlark {
namespace {


struct MovlarkSoundDecoder {
    GstAudioDecoder parent;

    AVCodecContext* codec;
    AVPacket* packet;
    AVFrame* samples;
    // What the output format was set for; 0 before the first samples.
    int outRate;
    int outChannels;
    int outSampleFormat;
};

struct MovlarkSoundDecoderClass {
    GstAudioDecoderClass parent;
};

G_DEFINE_TYPE(MovlarkSoundDecoder, movlark_sound_decoder, GST_TYPE_AUDIO_DECODER)

using SoundDecoder = MovlarkSoundDecoder;
#define SOUND_DECODER(obj) (reinterpret_cast<SoundDecoder*>(obj))

// Mono and stereo only: the device plays no more, and a file of more
// channels goes to the framework's decoder, whose output carries the
// channel positions the mix down to stereo needs. WMA cannot be decoded
// without its packet size and bit rate (they decide how its bands are
// laid out), so caps without them stay with the framework's decoder.
GstStaticPadTemplate gSinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/mpeg, mpegversion=(int){ 2, 4 }, stream-format=(string){ raw, adts }, "
                    "channels=(int)[ 1, 2 ], framed=(boolean)true; "
                    "audio/mpeg, mpegversion=(int)1, layer=(int)[ 1, 3 ], channels=(int)[ 1, 2 ], parsed=(boolean)true; "
                    "audio/x-wma, wmaversion=(int){ 1, 2 }, block_align=(int)[ 1, MAX ], "
                    "bitrate=(int)[ 1, MAX ], rate=(int)[ 1, MAX ], channels=(int)[ 1, 2 ]"));

// Every sound the sink template takes, and the codec that decodes it.
struct CodecOfCaps {
    const char* media;
    const char* field;  // an integer field of the caps that tells the codec
    int value;
    const char* layerField;  // and a second one, or null
    int layer;
    AVCodecID codec;
    // Which of the codec's decoders, where libavcodec has several: the one
    // the framework's libav plugin would have taken, so that the sound
    // comes out as it did through that plugin. Null: libavcodec's first.
    const char* decoderName;
};
constexpr CodecOfCaps kCodecs[] = {
    {"audio/mpeg", "mpegversion", 1, "layer", 1, AV_CODEC_ID_MP1, "mp1float"},
    {"audio/mpeg", "mpegversion", 1, "layer", 2, AV_CODEC_ID_MP2, "mp2float"},
    {"audio/mpeg", "mpegversion", 1, "layer", 3, AV_CODEC_ID_MP3, "mp3"},
    {"audio/mpeg", "mpegversion", 2, nullptr, 0, AV_CODEC_ID_AAC, nullptr},
    {"audio/mpeg", "mpegversion", 4, nullptr, 0, AV_CODEC_ID_AAC, nullptr},
    {"audio/x-wma", "wmaversion", 1, nullptr, 0, AV_CODEC_ID_WMAV1, nullptr},
    {"audio/x-wma", "wmaversion", 2, nullptr, 0, AV_CODEC_ID_WMAV2, nullptr},
};

bool HasField(const GstStructure* format, const char* field, int value)
{
    int found = 0;
    return gst_structure_get_int(format, field, &found) && found == value;
}

const AVCodec* DecoderOf(const GstStructure* format)
{
    for (const CodecOfCaps& entry : kCodecs) {
        if (gst_structure_has_name(format, entry.media) && HasField(format, entry.field, entry.value) &&
            (!entry.layerField || HasField(format, entry.layerField, entry.layer))) {
            const AVCodec* named = entry.decoderName ? avcodec_find_decoder_by_name(entry.decoderName) : nullptr;
            return named ? named : avcodec_find_decoder(entry.codec);
        }
    }
    return nullptr;
}

// ASF and Matroska keep their times in whole milliseconds, so a frame's
// time is up to a millisecond off its samples' count: within this the base
// class goes on counting samples instead of leaving gaps and overlaps.
constexpr GstClockTime kTimeTolerance = 10 * GST_MSECOND;

GstStaticPadTemplate gSourceTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format=(string){ " GST_AUDIO_NE(F32) ", " GST_AUDIO_NE(S16) ", " GST_AUDIO_NE(
        S32) " }, layout=(string)interleaved, rate=(int)[ 1, MAX ], channels=(int)[ 1, 2 ]"));

GstAudioFormat OutputFormatOf(int sampleFormat)
{
    switch (av_get_packed_sample_fmt(static_cast<AVSampleFormat>(sampleFormat))) {
    case AV_SAMPLE_FMT_FLT:
        return GST_AUDIO_FORMAT_F32;
    case AV_SAMPLE_FMT_S16:
        return GST_AUDIO_FORMAT_S16;
    case AV_SAMPLE_FMT_S32:
        return GST_AUDIO_FORMAT_S32;
    default:
        return GST_AUDIO_FORMAT_UNKNOWN;
    }
}

bool EnsureOutputFormat(SoundDecoder* self, const AVFrame* samples, int channels)
{
    if (samples->sample_rate == self->outRate && channels == self->outChannels &&
        samples->format == self->outSampleFormat)
        return true;
    const GstAudioFormat format = OutputFormatOf(samples->format);
    if (format == GST_AUDIO_FORMAT_UNKNOWN || samples->sample_rate <= 0 || channels < 1 || channels > 2)
        return false;
    GstAudioInfo info;
    gst_audio_info_init(&info);
    gst_audio_info_set_format(&info, format, samples->sample_rate, channels, nullptr);
    if (!gst_audio_decoder_set_output_format(&self->parent, &info))
        return false;
    self->outRate = samples->sample_rate;
    self->outChannels = channels;
    self->outSampleFormat = samples->format;
    return true;
}

// The samples of one decoded frame, interleaved, added to `out`.
void AppendInterleaved(const AVFrame* samples, int channels, GstBuffer** out)
{
    const auto format = static_cast<AVSampleFormat>(samples->format);
    const int bytes = av_get_bytes_per_sample(format);
    const size_t size = static_cast<size_t>(samples->nb_samples) * static_cast<size_t>(channels * bytes);
    GstBuffer* part = gst_buffer_new_allocate(nullptr, size, nullptr);
    GstMapInfo map;
    gst_buffer_map(part, &map, GST_MAP_WRITE);
    if (!av_sample_fmt_is_planar(format) || channels == 1) {
        std::memcpy(map.data, samples->extended_data[0], size);
    } else {
        for (int i = 0; i < samples->nb_samples; ++i)
            for (int c = 0; c < channels; ++c)
                std::memcpy(map.data + (static_cast<size_t>(i) * channels + c) * bytes,
                            samples->extended_data[c] + static_cast<size_t>(i) * bytes, static_cast<size_t>(bytes));
    }
    gst_buffer_unmap(part, &map);
    *out = *out ? gst_buffer_append(*out, part) : part;
}

void CloseCodec(SoundDecoder* self)
{
    avcodec_free_context(&self->codec);
    self->outRate = self->outChannels = 0;
    self->outSampleFormat = AV_SAMPLE_FMT_NONE;
}

bool OpenCodec(SoundDecoder* self, GstCaps* caps)
{
    const GstStructure* format = gst_caps_get_structure(caps, 0);
    const AVCodec* decoder = DecoderOf(format);
    if (!decoder)
        return false;
    self->codec = avcodec_alloc_context3(decoder);
    if (!self->codec)
        return false;
    const GValue* header = gst_structure_get_value(format, "codec_data");
    if (!GiveCodecData(header && G_VALUE_HOLDS(header, GST_TYPE_BUFFER) ? gst_value_get_buffer(header) : nullptr,
                       self->codec))
        return false;
    int rate = 0, channels = 0, blockAlign = 0, bitrate = 0;
    if (gst_structure_get_int(format, "rate", &rate))
        self->codec->sample_rate = rate;
    if (gst_structure_get_int(format, "channels", &channels))
        av_channel_layout_default(&self->codec->ch_layout, channels);
    if (gst_structure_get_int(format, "block_align", &blockAlign))
        self->codec->block_align = blockAlign;
    if (gst_structure_get_int(format, "bitrate", &bitrate))
        self->codec->bit_rate = bitrate;
    return avcodec_open2(self->codec, decoder, nullptr) == 0;
}

// ---- The base class's virtual methods ----------------------------------------

gboolean OnStart(GstAudioDecoder* decoder)
{
    SoundDecoder* self = SOUND_DECODER(decoder);
    self->packet = av_packet_alloc();
    self->samples = av_frame_alloc();
    return self->packet && self->samples;
}

gboolean OnStop(GstAudioDecoder* decoder)
{
    SoundDecoder* self = SOUND_DECODER(decoder);
    CloseCodec(self);
    av_packet_free(&self->packet);
    av_frame_free(&self->samples);
    return TRUE;
}

gboolean OnSetFormat(GstAudioDecoder* decoder, GstCaps* caps)
{
    SoundDecoder* self = SOUND_DECODER(decoder);
    CloseCodec(self);
    if (!OpenCodec(self, caps)) {
        CloseCodec(self);
        GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("The sound of this file cannot be decoded."),
                          ("the codec did not open for %" GST_PTR_FORMAT, caps));
        return FALSE;
    }
    return TRUE;
}

// Sends `packet` to the codec (null: the end of the stream, for what the
// codec holds back) and adds every frame it gives to `out`. A damaged
// packet counts as the base class counts errors; samples we cannot hand on
// end the stream.
// The samples the stream's own header says to leave out (an MP3's encoder
// delay and padding from its LAME header, as the parser reads them), told
// to libavcodec in its own way so that it drops them from the frame.
bool TellClipping(GstBuffer* input, AVPacket* packet)
{
    const GstAudioClippingMeta* clipping = gst_buffer_get_audio_clipping_meta(input);
    if (!clipping || clipping->format != GST_FORMAT_DEFAULT || (clipping->start == 0 && clipping->end == 0))
        return true;
    uint8_t* skip = av_packet_new_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, 10);
    if (!skip)
        return false;
    const auto start = static_cast<uint32_t>(std::min<guint64>(clipping->start, UINT32_MAX));
    const auto end = static_cast<uint32_t>(std::min<guint64>(clipping->end, UINT32_MAX));
    for (int i = 0; i < 4; ++i) {
        skip[i] = static_cast<uint8_t>(start >> (8 * i));
        skip[4 + i] = static_cast<uint8_t>(end >> (8 * i));
    }
    return true;
}

GstFlowReturn Decode(SoundDecoder* self, const AVPacket* packet, GstBuffer** out)
{
    const int sent = avcodec_send_packet(self->codec, packet);
    int received = 0;
    while (sent >= 0 && (received = avcodec_receive_frame(self->codec, self->samples)) == 0) {
        const int channels = self->samples->ch_layout.nb_channels;
        if (!EnsureOutputFormat(self, self->samples, channels)) {
            av_frame_unref(self->samples);
            if (*out)
                gst_buffer_unref(std::exchange(*out, nullptr));
            GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("The sound of this file is in a format that cannot be read."),
                              ("libavcodec sample format %d, %d channels", self->samples->format, channels));
            return GST_FLOW_NOT_NEGOTIATED;
        }
        AppendInterleaved(self->samples, channels, out);
        av_frame_unref(self->samples);
    }
    GstFlowReturn result = GST_FLOW_OK;
    if (sent < 0 || (received < 0 && received != AVERROR(EAGAIN) && received != AVERROR_EOF))
        GST_AUDIO_DECODER_ERROR(self, 1, STREAM, DECODE, ("The sound of this file could not be decoded."),
                                ("libavcodec: %d", sent < 0 ? sent : received), result);
    return result;
}

// What the codec holds back at the end: WMA its last half block, which
// only the next block's overlap would have completed.
GstFlowReturn Drain(SoundDecoder* self)
{
    GstBuffer* out = nullptr;
    const GstFlowReturn result = Decode(self, nullptr, &out);
    avcodec_flush_buffers(self->codec);
    if (!out)
        return result;
    // The base class times samples with no input frame of their own from
    // those before them.
    const GstFlowReturn finished = gst_audio_decoder_finish_frame(&self->parent, out, 1);
    return result != GST_FLOW_OK ? result : finished;
}

GstFlowReturn OnHandleFrame(GstAudioDecoder* decoder, GstBuffer* input)
{
    SoundDecoder* self = SOUND_DECODER(decoder);
    if (!self->codec)
        return input ? GST_FLOW_NOT_NEGOTIATED : GST_FLOW_OK;
    if (!input)
        return Drain(self);
    // The parser marks an MP3 stream's Xing or LAME header frame so: it holds
    // the stream's table, not sound, and decoded it would be a frame of
    // silence ahead of the first real one.
    if (GST_BUFFER_FLAG_IS_SET(input, GST_BUFFER_FLAG_DECODE_ONLY) &&
        GST_BUFFER_FLAG_IS_SET(input, GST_BUFFER_FLAG_DROPPABLE) && self->codec->codec_id == AV_CODEC_ID_MP3)
        return gst_audio_decoder_finish_frame(decoder, nullptr, 1);
    if (!FillPacket(input, self->packet) || !TellClipping(input, self->packet))
        return GST_FLOW_ERROR;
    GstBuffer* out = nullptr;
    const GstFlowReturn result = Decode(self, self->packet, &out);
    av_packet_unref(self->packet);
    if (result == GST_FLOW_NOT_NEGOTIATED)
        return result;
    // One input frame, decoded or not: the base class keeps the times.
    const GstFlowReturn finished = gst_audio_decoder_finish_frame(decoder, out, 1);
    return result != GST_FLOW_OK ? result : finished;
}

void OnFlush(GstAudioDecoder* decoder, gboolean)
{
    SoundDecoder* self = SOUND_DECODER(decoder);
    if (self->codec)
        avcodec_flush_buffers(self->codec);
}

void movlark_sound_decoder_class_init(MovlarkSoundDecoderClass* klass)
{
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &gSinkTemplate);
    gst_element_class_add_static_pad_template(element, &gSourceTemplate);
    gst_element_class_set_static_metadata(element, "Movlark sound decoder", "Codec/Decoder/Audio",
                                          "Decodes AAC, MPEG audio layers 1 to 3 and WMA (versions 1 and 2), mono or stereo", "Movlark Converter");
    GstAudioDecoderClass* base = GST_AUDIO_DECODER_CLASS(klass);
    base->start = OnStart;
    base->stop = OnStop;
    base->set_format = OnSetFormat;
    base->handle_frame = OnHandleFrame;
    base->flush = OnFlush;
}

void movlark_sound_decoder_init(MovlarkSoundDecoder* self)
{
    gst_audio_decoder_set_needs_format(GST_AUDIO_DECODER(self), TRUE);
    gst_audio_decoder_set_drainable(GST_AUDIO_DECODER(self), TRUE);
    gst_audio_decoder_set_tolerance(GST_AUDIO_DECODER(self), kTimeTolerance);
    self->codec = nullptr;
    self->packet = nullptr;
    self->samples = nullptr;
    self->outRate = self->outChannels = 0;
    self->outSampleFormat = AV_SAMPLE_FMT_NONE;
}

}  // namespace

bool RegisterSoundDecoder(GstPlugin* plugin, guint rank)
{
    SendCodecMessagesToTheDebugLog();
    GST_DEBUG_CATEGORY_INIT(movlark_sound_decoder_debug, kSoundDecoderName, 0, "our sound decoder");
    return gst_element_register(plugin, kSoundDecoderName, rank, movlark_sound_decoder_get_type());
}

}  // namespace gstmovlark
