#include "platform/graph/sound_track_choice.h"

#include <gst/gst.h>
#include <gst/tag/tag.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace platform {
namespace {

bool AllOf(const std::string& text, int (*test)(int))
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [test](char c) { return test(static_cast<unsigned char>(c)) != 0; });
}

// Two- and three-letter codes of one language compare equal ("en", "eng").
std::string CommonLanguageCode(const std::string& code)
{
    std::string lower = code;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const gchar* two = gst_tag_get_language_code_iso_639_1(lower.c_str());
    return two ? two : lower;
}

// From a decoded pad up to the demultiplexer's: ghost pad, decoder,
// parser, perhaps a queue.
constexpr int kMostStepsUp = 8;

// The stream's own language among the tags sent through `pad`.
std::string LanguageOf(GstPad* pad)
{
    std::string found;
    for (guint i = 0; found.empty(); ++i) {
        GstEvent* tags = gst_pad_get_sticky_event(pad, GST_EVENT_TAG, i);
        if (!tags)
            break;
        GstTagList* list = nullptr;
        gst_event_parse_tag(tags, &list);
        gchar* language = nullptr;
        if (gst_tag_list_get_scope(list) == GST_TAG_SCOPE_STREAM &&
            gst_tag_list_get_string(list, GST_TAG_LANGUAGE_CODE, &language)) {
            found = language;
            g_free(language);
        }
        gst_event_unref(tags);
    }
    return found;
}

// The pad a stream came through before `pad`, a reference, or null: a
// ghost pad's target, or the input of the element whose output it is.
GstPad* UpstreamOf(GstPad* pad)
{
    if (GST_IS_GHOST_PAD(pad))
        return gst_ghost_pad_get_target(GST_GHOST_PAD(pad));
    if (GST_PAD_IS_SINK(pad))
        return gst_pad_get_peer(pad);
    GstElement* element = gst_pad_get_parent_element(pad);
    if (!element)
        return nullptr;
    GstPad* input = element->numsinkpads == 1 ? gst_element_get_static_pad(element, "sink") : nullptr;
    gst_object_unref(element);
    return input;
}

}  // namespace

SoundTrackFacts FactsOf(GstPad* decoded)
{
    SoundTrackFacts facts;
    if (GstEvent* start = gst_pad_get_sticky_event(decoded, GST_EVENT_STREAM_START, 0)) {
        GstStreamFlags flags = GST_STREAM_FLAG_NONE;
        gst_event_parse_stream_flags(start, &flags);
        facts.markedDefault = (flags & GST_STREAM_FLAG_SELECT) != 0;
        gst_event_unref(start);
    }
    // The decoder and the parser hold the stream's tags back until their
    // first output, which the pad has not sent yet: they are found on the
    // way up to the demultiplexer.
    GstPad* pad = GST_PAD(gst_object_ref(decoded));
    for (int step = 0; pad && facts.language.empty() && step < kMostStepsUp; ++step) {
        facts.language = LanguageOf(pad);
        GstPad* next = UpstreamOf(pad);
        gst_object_unref(pad);
        pad = next;
    }
    if (pad)
        gst_object_unref(pad);
    return facts;
}

bool IsSoundTrackChoice(const std::string& choice)
{
    if (AllOf(choice, &isdigit))
        return choice.size() < 6 && std::atoi(choice.c_str()) >= 1;
    return (choice.size() == 2 || choice.size() == 3) && AllOf(choice, &isalpha);
}

int ChooseSoundTrack(const std::vector<SoundTrackFacts>& tracks, const std::string& choice)
{
    const int count = static_cast<int>(tracks.size());
    if (choice.empty()) {
        for (int i = 0; i < count; ++i)
            if (tracks[static_cast<size_t>(i)].markedDefault)
                return i;
        return count > 0 ? 0 : -1;
    }
    if (AllOf(choice, &isdigit)) {
        const int number = std::atoi(choice.c_str());
        return number >= 1 && number <= count ? number - 1 : -1;
    }
    const std::string wanted = CommonLanguageCode(choice);
    // Of several in the language, the one the file marks, else the first.
    int found = -1;
    for (int i = 0; i < count; ++i) {
        const SoundTrackFacts& track = tracks[static_cast<size_t>(i)];
        if (track.language.empty() || CommonLanguageCode(track.language) != wanted)
            continue;
        if (track.markedDefault)
            return i;
        if (found < 0)
            found = i;
    }
    return found;
}

}  // namespace platform
