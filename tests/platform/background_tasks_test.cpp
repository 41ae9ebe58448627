// Streaming threads lowered for the sound's encoding and the writer: the
// marked queue's thread runs lowered, the others do not, and no thread the
// framework reuses for later graphs is left lowered.
#include "platform/graph/background_tasks.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace {

struct ThreadSeen {
    int nice = 0;
    int policy = -1;
};

// Written from the streaming thread, read once the graph has stopped.
struct Recorded {
    std::atomic<int> nice{0};
    std::atomic<int> policy{-1};
};

GstPadProbeReturn RecordThread(GstPad*, GstPadProbeInfo*, gpointer data)
{
    auto* seen = static_cast<Recorded*>(data);
    seen->nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    seen->policy = sched_getscheduler(0);
    return GST_PAD_PROBE_OK;
}

GstBusSyncReply Place(GstBus*, GstMessage* message, gpointer)
{
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_STREAM_STATUS)
        platform::PlaceBackgroundTask(message);
    return GST_BUS_PASS;
}

// Runs a short sound through a queue, marked or not, to its end; returns
// what the queue's streaming thread was.
ThreadSeen RunThroughQueue(int niceSteps, bool marked)
{
    GstElement* pipeline = gst_parse_launch("audiotestsrc num-buffers=20 ! queue name=q ! fakesink", nullptr);
    EXPECT_NE(pipeline, nullptr);
    GstElement* queue = gst_bin_get_by_name(GST_BIN(pipeline), "q");
    if (marked)
        platform::RunInBackground(queue, niceSteps);
    Recorded seen;
    GstPad* src = gst_element_get_static_pad(queue, "src");
    gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_BUFFER, &RecordThread, &seen, nullptr);
    gst_object_unref(src);
    gst_object_unref(queue);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, &Place, nullptr, nullptr);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstMessage* end = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND,
                                                 static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    EXPECT_NE(end, nullptr);
    if (end) {
        EXPECT_EQ(GST_MESSAGE_TYPE(end), GST_MESSAGE_EOS);
        gst_message_unref(end);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    return {seen.nice, seen.policy};
}

int ProcessNice()
{
    return getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
}

TEST(BackgroundTasks, OnlyTheMarkedQueueRunsLoweredAndNoThreadStaysSo)
{
    gst_init(nullptr, nullptr);
    const int base = ProcessNice();

    const ThreadSeen plain = RunThroughQueue(0, false);
    EXPECT_EQ(plain.nice, base);
    EXPECT_EQ(plain.policy, SCHED_OTHER);

    const struct {
        int steps;
        int expectedNice;
    } cases[] = {
        {3, std::min(base + 3, 19)},
        {19, 19},
        {0, base},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        const ThreadSeen lowered = RunThroughQueue(c.steps, true);
        EXPECT_EQ(lowered.nice, c.expectedNice);
        EXPECT_EQ(lowered.policy, SCHED_BATCH);
    }

    // The framework's own pool reuses its threads: had a lowered one gone
    // back to it, a later graph would run at the lower priority.
    for (int i = 0; i < 4; ++i) {
        const ThreadSeen later = RunThroughQueue(0, false);
        EXPECT_EQ(later.nice, base);
        EXPECT_EQ(later.policy, SCHED_OTHER);
    }
}

}  // namespace
