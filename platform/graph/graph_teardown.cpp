#include "platform/graph/graph_teardown.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {
namespace {

struct Teardowns {
    std::mutex mutex;
    std::condition_variable done;
    int underWay = 0;
};

// Never destroyed: a teardown's thread still touches it after the last
// waiter has returned and the program's statics are going.
Teardowns& TheTeardowns()
{
    static Teardowns* const teardowns = new Teardowns;
    return *teardowns;
}

}  // namespace

void StartTeardown(std::function<void()> teardown)
{
    Teardowns& t = TheTeardowns();
    {
        std::lock_guard lock(t.mutex);
        ++t.underWay;
    }
    std::thread(
        [&t](std::function<void()> work) {
            work();
            // Whatever the work held goes before it counts as done.
            work = nullptr;
            std::lock_guard lock(t.mutex);
            --t.underWay;
            t.done.notify_all();
        },
        std::move(teardown))
        .detach();
}

int TeardownsUnderWay()
{
    Teardowns& t = TheTeardowns();
    std::lock_guard lock(t.mutex);
    return t.underWay;
}

void WaitForTeardowns()
{
    Teardowns& t = TheTeardowns();
    std::unique_lock lock(t.mutex);
    t.done.wait(lock, [&t] { return t.underWay == 0; });
}

}  // namespace platform
