/*
 * Both functions map a GStreamer buffer for reading, copy its bytes into memory libavcodec
 * allocated, and unmap it whether or not that allocation succeeded.
 */
#include "platform/libav_input.h"

#include <cstring>

namespace platform {

bool GiveCodecData(GstBuffer* data, AVCodecContext* codec)
{
    if (!data)
        return true;
    GstMapInfo map;
    if (!gst_buffer_map(data, &map, GST_MAP_READ))
        return false;
    // Zeroed memory, so the padding reads as zeros; extradata_size leaves it out.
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
    // Checked before the cast: av_new_packet takes an int and adds the padding to it.
    const bool made = map.size <= G_MAXINT - AV_INPUT_BUFFER_PADDING_SIZE &&
                      av_new_packet(packet, static_cast<int>(map.size)) == 0;
    if (made)
        std::memcpy(packet->data, map.data, map.size);
    gst_buffer_unmap(input, &map);
    return made;
}

}  // namespace platform
