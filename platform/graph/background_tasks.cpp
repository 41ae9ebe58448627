#include "platform/graph/background_tasks.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {
namespace {

constexpr const char* kMark = "movlark-background-nice";
constexpr int kLowestPriority = 19;

// A task pool that runs each task on a thread of its own, lowered before the
// task starts. Only lowering is possible without privileges, and it cannot
// be undone: hence threads that end with their task.
struct BackgroundPool {
    GstTaskPool parent;
    int niceSteps;
};

struct BackgroundPoolClass {
    GstTaskPoolClass parent;
};

G_DEFINE_TYPE(BackgroundPool, background_pool, GST_TYPE_TASK_POOL)

struct Work {
    GstTaskPoolFunction function;
    gpointer data;
    int niceSteps;
};

void LowerThisThread(int niceSteps)
{
    // Batch scheduling: the thread does not preempt the decoder when it
    // wakes for its next buffer, it waits for the decoder's turn to end.
    sched_param param{};
    sched_setscheduler(0, SCHED_BATCH, &param);
    errno = 0;
    const int processNice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    if (errno == 0)
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), std::min(processNice + niceSteps, kLowestPriority));
}

gpointer RunLowered(gpointer data)
{
    const Work work = *static_cast<Work*>(data);
    delete static_cast<Work*>(data);
    // A thread that cannot be lowered still does its work.
    LowerThisThread(work.niceSteps);
    work.function(work.data);
    return nullptr;
}

gpointer Push(GstTaskPool* pool, GstTaskPoolFunction function, gpointer data, GError** error)
{
    auto* work = new Work{function, data, reinterpret_cast<BackgroundPool*>(pool)->niceSteps};
    GThread* thread = g_thread_try_new("background", &RunLowered, work, error);
    if (!thread)
        delete work;
    return thread;
}

void Join(GstTaskPool*, gpointer id)
{
    if (id)
        g_thread_join(static_cast<GThread*>(id));
}

void DisposeHandle(GstTaskPool*, gpointer id)
{
    if (id)
        g_thread_unref(static_cast<GThread*>(id));
}

void Prepare(GstTaskPool*, GError**) {}
void Cleanup(GstTaskPool*) {}

void background_pool_class_init(BackgroundPoolClass* klass)
{
    GstTaskPoolClass* pool = GST_TASK_POOL_CLASS(klass);
    pool->prepare = Prepare;
    pool->cleanup = Cleanup;
    pool->push = Push;
    pool->join = Join;
    pool->dispose_handle = DisposeHandle;
}

void background_pool_init(BackgroundPool* pool)
{
    pool->niceSteps = 0;
}

}  // namespace

void RunInBackground(GstElement* queue, int niceSteps)
{
    // Stored one above the steps, so that a mark of no steps is still a mark.
    g_object_set_data(G_OBJECT(queue), kMark, GINT_TO_POINTER(std::max(niceSteps, 0) + 1));
}

void PlaceBackgroundTask(GstMessage* message)
{
    GstStreamStatusType type;
    GstElement* owner = nullptr;
    gst_message_parse_stream_status(message, &type, &owner);
    if (type != GST_STREAM_STATUS_TYPE_CREATE || !owner)
        return;
    const int mark = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(owner), kMark));
    if (mark == 0)
        return;
    const GValue* value = gst_message_get_stream_status_object(message);
    if (!value || !G_VALUE_HOLDS(value, GST_TYPE_TASK))
        return;
    // A pool of its own for each task: the task holds the only reference,
    // and nothing is shared between the streaming threads that post these.
    auto* pool = static_cast<BackgroundPool*>(g_object_new(background_pool_get_type(), nullptr));
    gst_object_ref_sink(pool);
    pool->niceSteps = mark - 1;
    gst_task_set_pool(GST_TASK(g_value_get_object(value)), GST_TASK_POOL(pool));
    gst_object_unref(pool);
}

}  // namespace platform
