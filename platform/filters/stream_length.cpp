/*
 * Finds a stream's length in nanoseconds, or -1 when nothing tells it. StreamLengthAt prefers the
 * tags kept on the pad, either a duration tag or a DURATION= comment, and asks the elements
 * upstream when those give none.
 */
#include "platform/filters/stream_length.h"

#include <cctype>
#include <cstring>

namespace platform {
namespace {

int64_t LengthInTags(const GstTagList* tags)
{
    guint64 ns = 0;
    if (gst_tag_list_get_uint64(tags, GST_TAG_DURATION, &ns) && ns > 0)
        return static_cast<int64_t>(ns);
    int64_t found = -1;
    const guint comments = gst_tag_list_get_tag_size(tags, GST_TAG_EXTENDED_COMMENT);
    for (guint i = 0; i < comments && found < 0; ++i) {
        const gchar* text = nullptr;
        if (gst_tag_list_peek_string_index(tags, GST_TAG_EXTENDED_COMMENT, i, &text))
            found = LengthOfDurationTag(text);
    }
    return found;
}

// The tags of the stream, as the elements before the pad passed them on.
int64_t LengthTaggedAt(GstPad* input)
{
    int64_t found = -1;
    for (guint i = 0; found < 0; ++i) {
        GstEvent* event = gst_pad_get_sticky_event(input, GST_EVENT_TAG, i);
        if (!event)
            break;
        GstTagList* tags = nullptr;
        gst_event_parse_tag(event, &tags);
        // Tags of global scope describe the whole file, whose length need not be this stream's.
        if (tags && gst_tag_list_get_scope(tags) == GST_TAG_SCOPE_STREAM)
            found = LengthInTags(tags);
        gst_event_unref(event);
    }
    return found;
}

}  // namespace

int64_t LengthOfDurationTag(const char* text)
{
    constexpr const char kKey[] = "DURATION=";
    if (!text || std::strncmp(text, kKey, sizeof kKey - 1) != 0)
        return -1;
    const char* p = text + sizeof kKey - 1;
    int64_t fields[3] = {0, 0, 0};
    for (int field = 0; field < 3; ++field) {
        if (!std::isdigit(static_cast<unsigned char>(*p)))
            return -1;
        while (std::isdigit(static_cast<unsigned char>(*p)) && fields[field] < 1'000'000)
            fields[field] = fields[field] * 10 + (*p++ - '0');
        if (field < 2 && *p++ != ':')
            return -1;
    }
    if (fields[1] > 59 || fields[2] > 59)
        return -1;
    // "DURATION=00:01:02.5" gives (0 * 60 + 1) * 60 + 2 = 62 s here, and the fraction adds 5 *
    // 100'000'000, for 62'500'000'000 ns.
    int64_t ns = ((fields[0] * 60 + fields[1]) * 60 + fields[2]) * 1'000'000'000;
    if (*p == '.') {
        ++p;
        int64_t unit = 100'000'000;
        // After nine digits the unit is 0, so finer ones are read but add nothing.
        for (; std::isdigit(static_cast<unsigned char>(*p)); ++p, unit /= 10)
            ns += (*p - '0') * unit;
    }
    // Anything left after the number spoils the whole tag, and a length of zero counts as unknown.
    return *p == '\0' && ns > 0 ? ns : -1;
}

int64_t StreamLengthAt(GstPad* input)
{
    if (const int64_t tagged = LengthTaggedAt(input); tagged > 0)
        return tagged;
    gint64 ns = -1;
    // A query may succeed and still give no usable length, hence the second test.
    if (!gst_pad_peer_query_duration(input, GST_FORMAT_TIME, &ns) || ns <= 0)
        return -1;
    return ns;
}

}  // namespace platform
