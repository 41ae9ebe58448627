/*
 * Bridges GStreamer buffers and libavcodec: container setup data becomes the codec context's
 * extradata, an input buffer becomes a packet, and the library's log lines go to a debug category.
 * Both copies map the buffer for reading, duplicate its bytes and unmap it, so nothing keeps
 * pointing into the framework's memory.
 */
#include "gst/libav_input.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

GST_DEBUG_CATEGORY_STATIC(movlark_libav_debug);

namespace gstmovlark {

namespace {

// libav's numbers fall as severity grows: AV_LOG_FATAL (8) is below AV_LOG_ERROR (16), so it also
// gives GST_LEVEL_WARNING.
GstDebugLevel DebugLevelOf(int codecLevel)
{
    if (codecLevel <= AV_LOG_ERROR)
        return GST_LEVEL_WARNING;
    if (codecLevel <= AV_LOG_WARNING)
        return GST_LEVEL_INFO;
    return GST_LEVEL_DEBUG;
}

void ToDebugLog(void* object, int codecLevel, const char* format, va_list args)
{
    if (codecLevel > AV_LOG_VERBOSE)
        return;
    const GstDebugLevel level = DebugLevelOf(codecLevel);
    if (level > gst_debug_category_get_threshold(movlark_libav_debug))
        return;
    char line[1024];
    int printPrefix = 1;
    av_log_format_line2(object, codecLevel, format, args, line, sizeof line, &printPrefix);
    size_t length = std::strlen(line);
    // Ending in a newline would break the log's own lines; a message of nothing else becomes empty
    // and is dropped.
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
        line[--length] = '\0';
    if (length > 0)
        GST_CAT_LEVEL_LOG(movlark_libav_debug, level, nullptr, "%s", line);
}

}  // namespace

void SendCodecMessagesToTheDebugLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The category must exist before the callback that reads its threshold is installed.
        GST_DEBUG_CATEGORY_INIT(movlark_libav_debug, "movlarklibav", 0, "libavcodec's own messages");
        av_log_set_callback(ToDebugLog);
    });
}

bool GiveCodecData(GstBuffer* data, AVCodecContext* codec)
{
    if (!data)
        return true;
    GstMapInfo map;
    if (!gst_buffer_map(data, &map, GST_MAP_READ))
        return false;
    // Zeroed, so the padding is too; the context owns it from here.
    codec->extradata = static_cast<uint8_t*>(av_mallocz(map.size + AV_INPUT_BUFFER_PADDING_SIZE));
    if (codec->extradata) {
        std::memcpy(codec->extradata, map.data, map.size);
        codec->extradata_size = static_cast<int>(map.size);
    }
    gst_buffer_unmap(data, &map);
    return codec->extradata != nullptr;
}

bool FillPacket(GstBuffer* input, AVPacket* packet)
{
    GstMapInfo map;
    if (!gst_buffer_map(input, &map, GST_MAP_READ))
        return false;
    // A packet's size is an int, padding included.
    const bool made = map.size <= G_MAXINT - AV_INPUT_BUFFER_PADDING_SIZE &&
                      av_new_packet(packet, static_cast<int>(map.size)) == 0;
    if (made)
        std::memcpy(packet->data, map.data, map.size);
    gst_buffer_unmap(input, &map);
    return made;
}

}  // namespace gstmovlark
