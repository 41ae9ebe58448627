// Which MP3 streams go to the writer as they are: the judgement on their
// first frames, on frames made here byte by byte, and the hold that keeps
// those frames back on a real pad until the judgement is in.
#include "platform/graph/mp3_pass_through.h"

#include "rvf/mp3.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using platform::Mp3PassThroughJudge;
using Verdict = Mp3PassThroughJudge::Verdict;

namespace {

// MPEG-1 layer III at 44.1 kHz; bit rate index 9 is 128 kbit/s, 10 160,
// 14 320, 4 56, 1 32 (the lowest), 0 free format. Channel mode 1 is joint stereo, 2 dual.
std::vector<uint8_t> Frame(int bitrateIndex, int mode = 1, const char* tag = nullptr)
{
    static const int kKbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    const int kbps = bitrateIndex == 0 ? 128 : kKbps[bitrateIndex];
    std::vector<uint8_t> frame(static_cast<size_t>(144000 * kbps / 44100), 0);
    frame[0] = 0xFF;
    frame[1] = 0xFB;
    frame[2] = static_cast<uint8_t>(bitrateIndex << 4);
    frame[3] = static_cast<uint8_t>(mode << 6);
    if (tag)
        std::memcpy(frame.data() + 4 + 32, tag, 4);  // after the side information of a stereo frame
    return frame;
}

std::vector<uint8_t> Frames(int count, int bitrateIndex, int mode = 1)
{
    std::vector<uint8_t> stream;
    for (int i = 0; i < count; ++i) {
        const std::vector<uint8_t> frame = Frame(bitrateIndex, mode);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    return stream;
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<uint8_t> WithoutTheLast(size_t bytes, std::vector<uint8_t> stream)
{
    stream.erase(stream.end() - static_cast<std::ptrdiff_t>(bytes), stream.end());
    return stream;
}

// A second of 44.1 kHz MPEG-1 sound is 39 frames.
constexpr int kSecond = 39;

TEST(Mp3PassThrough, JudgesTheFirstSecondOfFrames)
{
    struct Case {
        const char* what;
        double rate;
        bool pictures;
        std::vector<uint8_t> stream;
        Verdict verdict;
    } cases[] = {
        {"128 kbit/s at the default rate", 69.001, true, Frames(kSecond, 9), Verdict::PassThrough},
        {"128 kbit/s at the highest rate", 70, true, Frames(kSecond, 9), Verdict::PassThrough},
        {"160 kbit/s at the default rate", 69.001, true, Frames(kSecond, 10), Verdict::Reencode},
        {"320 kbit/s at the default rate", 69.001, true, Frames(kSecond, 14), Verdict::Reencode},
        {"320 kbit/s at 25 frames a second", 25, true, Frames(kSecond, 14), Verdict::PassThrough},
        {"320 kbit/s with no pictures", 69.001, false, Frames(kSecond, 14), Verdict::PassThrough},
        {"a bit rate that changes", 25, true, Frames(10, 9) + Frames(kSecond, 10), Verdict::Reencode},
        {"an Info frame of its own bit rate", 69.001, true, Frame(4, 1, "Info") + Frames(kSecond, 9),
         Verdict::PassThrough},
        {"a Xing frame", 25, true, Frame(4, 1, "Xing") + Frames(kSecond, 9), Verdict::Reencode},
        {"a VBRI frame", 25, true, Frame(4, 1, "VBRI") + Frames(kSecond, 9), Verdict::Reencode},
        {"an Info frame later on", 25, true, Frames(3, 9) + Frame(4, 1, "Info") + Frames(kSecond, 9),
         Verdict::Reencode},
        {"the lowest bit rate throughout", 69.001, true, Frames(kSecond, 1), Verdict::Reencode},
        {"dual channel", 69.001, true, Frames(kSecond, 9, 2), Verdict::Reencode},
        {"free format", 69.001, true, Frames(kSecond, 0), Verdict::Reencode},
        {"bytes between frames", 69.001, true, Frames(5, 9) + std::vector<uint8_t>(7, 0x55) + Frames(kSecond, 9),
         Verdict::Reencode},
        {"a change of channels", 69.001, true, Frames(5, 9) + Frames(kSecond, 9, 3), Verdict::Reencode},
    };
    for (const Case& c : cases) {
        // Whole frames at once, and the same bytes in cuts that split them.
        for (size_t cut : {c.stream.size(), size_t{100}}) {
            Mp3PassThroughJudge judge(c.rate, c.pictures);
            for (size_t at = 0; at < c.stream.size() && judge.Current() == Verdict::Undecided; at += cut)
                judge.Look(c.stream.data() + at, std::min(cut, c.stream.size() - at));
            EXPECT_EQ(judge.Current(), c.verdict) << c.what << ", in cuts of " << cut;
        }
    }
}

TEST(Mp3PassThrough, WaitsForASecondOfFramesOrTheEnd)
{
    Mp3PassThroughJudge judge(69.001, true);
    const std::vector<uint8_t> almost = Frames(kSecond - 1, 9);
    EXPECT_EQ(judge.Look(almost.data(), almost.size()), Verdict::Undecided);
    const std::vector<uint8_t> last = Frame(9);
    EXPECT_EQ(judge.Look(last.data(), last.size()), Verdict::PassThrough);

    // A short stream ends first: whole frames pass, nothing or a cut frame
    // does not.
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
        Verdict verdict;
    } ends[] = {
        {"a few whole frames", Frames(3, 9), Verdict::PassThrough},
        {"a few frames at the lowest bit rate", Frames(3, 1), Verdict::PassThrough},
        {"no frames", {}, Verdict::Reencode},
        {"only an Info frame", Frame(4, 1, "Info"), Verdict::Reencode},
        {"a frame cut short", WithoutTheLast(100, Frames(4, 9)), Verdict::Reencode},
    };
    for (const Case& c : ends) {
        Mp3PassThroughJudge early(69.001, true);
        if (!c.stream.empty()) {
            EXPECT_EQ(early.Look(c.stream.data(), c.stream.size()), Verdict::Undecided) << c.what;
        }
        EXPECT_EQ(early.End(), c.verdict) << c.what;
    }
}

// A stream leaving by a ghost pad, as the framework's decoder hands one
// on, with the hold on it, and the pad its route links it to, which notes
// what reaches it, in order: events by name, frames as "frame".
class HeldStream {
public:
    HeldStream(double rate, bool pictures)
    {
        gst_init(nullptr, nullptr);
        m_source = gst_pad_new("src", GST_PAD_SRC);
        m_outlet = gst_ghost_pad_new("outlet", m_source);
        m_peer = gst_pad_new("sink", GST_PAD_SINK);
        g_object_set_data(G_OBJECT(m_peer), "stream", this);
        gst_pad_set_chain_function(m_peer, &HeldStream::OnFrame);
        gst_pad_set_event_function(m_peer, &HeldStream::OnEvent);
        gst_pad_set_active(m_source, TRUE);
        gst_pad_set_active(m_outlet, TRUE);
        gst_pad_set_active(m_peer, TRUE);
        auto* hold = new platform::Mp3Hold([=] { return Mp3PassThroughJudge(rate, pictures); },
                                           [this](GstPad* pad, bool passThrough) {
                                               routes.push_back(passThrough);
                                               gst_pad_link(pad, m_peer);
                                           });
        GstPad* inside = platform::Mp3Hold::InsideOf(m_outlet);
        gst_pad_add_probe(
            inside, platform::Mp3Hold::kProbeTypes,
            [](GstPad* pad, GstPadProbeInfo* info, gpointer held) {
                return static_cast<platform::Mp3Hold*>(held)->Probe(pad, info);
            },
            hold, [](gpointer held) { delete static_cast<platform::Mp3Hold*>(held); });
        gst_object_unref(inside);
        gst_pad_push_event(m_source, gst_event_new_stream_start("mp3"));
        GstCaps* caps = gst_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 1, "layer", G_TYPE_INT, 3,
                                            "parsed", G_TYPE_BOOLEAN, TRUE, nullptr);
        gst_pad_push_event(m_source, gst_event_new_caps(caps));
        gst_caps_unref(caps);
        NewSegment();
    }
    ~HeldStream()
    {
        gst_pad_set_active(m_source, FALSE);
        gst_pad_set_active(m_outlet, FALSE);
        gst_pad_set_active(m_peer, FALSE);
        gst_object_unref(m_source);
        gst_object_unref(m_outlet);
        gst_object_unref(m_peer);
    }
    HeldStream(const HeldStream&) = delete;
    HeldStream& operator=(const HeldStream&) = delete;

    // One buffer a frame, as the framework's parser hands them on.
    void Push(const std::vector<uint8_t>& stream)
    {
        for (size_t at = 0; at < stream.size();) {
            const auto header = rvf::ParseMp3Header(stream.data() + at, stream.size() - at);
            const size_t size = header ? std::min<size_t>(header->FrameBytes(), stream.size() - at) : stream.size() - at;
            GstBuffer* buffer = gst_buffer_new_memdup(stream.data() + at, size);
            EXPECT_EQ(gst_pad_push(m_source, buffer), GST_FLOW_OK);
            at += size;
        }
    }
    void End() { gst_pad_push_event(m_source, gst_event_new_eos()); }
    // What a flushing seek sends down a stream.
    void Seek()
    {
        gst_pad_push_event(m_source, gst_event_new_flush_start());
        gst_pad_push_event(m_source, gst_event_new_flush_stop(TRUE));
        NewSegment();
    }

    std::vector<bool> routes;     // each verdict, true to pass through
    std::vector<std::string> seen;  // at the peer
    std::vector<uint8_t> bytes;     // ... and the frames' bytes

private:
    void NewSegment()
    {
        GstSegment segment;
        gst_segment_init(&segment, GST_FORMAT_TIME);
        gst_pad_push_event(m_source, gst_event_new_segment(&segment));
    }
    static HeldStream* Of(GstPad* pad) { return static_cast<HeldStream*>(g_object_get_data(G_OBJECT(pad), "stream")); }
    static GstFlowReturn OnFrame(GstPad* pad, GstObject*, GstBuffer* buffer)
    {
        HeldStream* stream = Of(pad);
        stream->seen.push_back("frame");
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            stream->bytes.insert(stream->bytes.end(), map.data, map.data + map.size);
            gst_buffer_unmap(buffer, &map);
        }
        gst_buffer_unref(buffer);
        return GST_FLOW_OK;
    }
    static gboolean OnEvent(GstPad* pad, GstObject* parent, GstEvent* event)
    {
        Of(pad)->seen.push_back(GST_EVENT_TYPE_NAME(event));
        return gst_pad_event_default(pad, parent, event);
    }

    GstPad* m_source;
    GstPad* m_outlet;
    GstPad* m_peer;
};

std::vector<std::string> Seen(int frames, bool ended = true)
{
    std::vector<std::string> seen = {"stream-start", "caps", "segment"};
    seen.insert(seen.end(), static_cast<size_t>(frames), "frame");
    if (ended)
        seen.push_back("eos");
    return seen;
}

// Whatever decides, first frames or the stream's end, every frame reaches
// the route once, in order, after the events that describe them and
// before the end.
TEST(Mp3Hold, SendsOnWhatItHeldBehindTheRoute)
{
    struct Case {
        const char* what;
        double rate;
        std::vector<uint8_t> stream;
        bool passThrough;
    } cases[] = {
        {"a single frame", 69.001, Frames(1, 9), true},
        {"just under a second", 69.001, Frames(kSecond - 1, 9), true},
        {"a second exactly", 69.001, Frames(kSecond, 9), true},
        {"more than a second", 69.001, Frames(kSecond + 5, 9), true},
        {"a first frame too fast for the disk", 69.001, Frames(3, 14), false},
        {"a short stream whose bit rate changes", 25, Frames(3, 9) + Frames(2, 10), false},
        {"a short stream whose last frame is cut", 69.001, WithoutTheLast(100, Frames(4, 9)), false},
        {"no frames at all", 69.001, {}, false},
    };
    for (const Case& c : cases) {
        HeldStream stream(c.rate, true);
        stream.Push(c.stream);
        stream.End();
        EXPECT_EQ(stream.routes, std::vector<bool>{c.passThrough}) << c.what;
        size_t frames = 0;
        for (size_t at = 0; at < c.stream.size(); ++frames) {
            const auto header = rvf::ParseMp3Header(c.stream.data() + at, c.stream.size() - at);
            at += header ? std::min<size_t>(header->FrameBytes(), c.stream.size() - at) : c.stream.size() - at;
        }
        EXPECT_EQ(stream.seen, Seen(static_cast<int>(frames))) << c.what;
        EXPECT_EQ(stream.bytes, c.stream) << c.what;
    }
}

// A seek in the hold throws away the frames from before it; those after it
// are judged on their own.
TEST(Mp3Hold, StartsAfreshAfterASeek)
{
    HeldStream stream(25, true);
    stream.Push(Frames(5, 9));
    stream.Seek();
    // Judged with the frames before the seek, a change of bit rate.
    const std::vector<uint8_t> after = Frames(3, 10);
    stream.Push(after);
    EXPECT_TRUE(stream.routes.empty());
    stream.End();
    EXPECT_EQ(stream.routes, std::vector<bool>{true});
    EXPECT_EQ(stream.seen, Seen(3));
    EXPECT_EQ(stream.bytes, after);
}

}  // namespace
