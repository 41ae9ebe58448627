// The window's own events: the graph's notification posted from other
// threads, and the window timers.
#include "app/graph_notify_event.h"
#include "tests/support/dialog_fixture.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimerEvent>

#include <thread>
#include <vector>

namespace {

// Records the events of one kind that reach the window, and on which thread.
class EventRecorder : public QObject {
public:
    // An event filter sees the target's events before the target does; Qt drops it when the
    // recorder is destroyed.
    explicit EventRecorder(QObject* target) { target->installEventFilter(this); }

    std::vector<std::pair<uint32_t, LONG_PTR>> notifications;
    int timerTicks = 0;
    bool allOnWindowThread = true;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == GraphNotifyEvent::EventType()) {
            const auto* n = static_cast<GraphNotifyEvent*>(e);
            notifications.emplace_back(n->Message(), n->InstanceData());
            // Once false it stays false, so a single delivery on another thread is enough to fail
            // the test.
            allOnWindowThread = allOnWindowThread && QThread::currentThread() == watched->thread();
        } else if (e->type() == QEvent::Timer) {
            ++timerTicks;
        }
        // False passes the event on, so the window still handles what is recorded here.
        return false;
    }
};

using WindowEvents = DialogTest;

TEST_F(WindowEvents, NotificationsPostedFromStreamingThreadsArriveOnTheWindowsThread)
{
    EventRecorder recorder(dlg.get());
    INotifyWindow* window = dlg.get();
    std::vector<std::thread> threads;
    // Each thread captures its own copy of t, so the data values are 0 to 24, 100 to 124, 200 to
    // 224 and 300 to 324.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([window, t] {
            for (int i = 0; i < 25; ++i)
                window->PostGraphNotify(WM_GRAPHNOTIFY, t * 100 + i);
        });
    for (std::thread& t : threads)
        t.join();
    // All posts are done after the joins, but this thread has not processed events yet; anything
    // recorded by now would have been delivered directly from a posting thread.
    EXPECT_TRUE(recorder.notifications.empty()) << "delivered before the event loop ran";
    // Four threads with 25 posts each: none may be lost or merged.
    QTRY_COMPARE(recorder.notifications.size(), size_t(100));
    EXPECT_TRUE(recorder.allOnWindowThread);
    for (const auto& [message, data] : recorder.notifications) {
        EXPECT_EQ(message, WM_GRAPHNOTIFY);
        EXPECT_TRUE(data >= 0 && data < 400);
    }
}

TEST_F(WindowEvents, NotificationStillQueuedWhenTheWindowGoesIsDropped)
{
    // The event is still queued when its receiver is destroyed; Qt removes the pending events of a
    // destroyed object, so processing must not touch the old window.
    dlg->PostGraphNotify(WM_GRAPHNOTIFY, 1);
    dlg.reset();
    QCoreApplication::processEvents();  // nothing left to deliver to
    OpenWindow();
}

TEST_F(WindowEvents, TimersTickUntilKilledAndReturnTheirIdentifiers)
{
    EventRecorder recorder(dlg.get());
    EXPECT_EQ(dlg->SetTimer(IDT_PROGRESS, 5), IDT_PROGRESS);
    QTRY_VERIFY(recorder.timerTicks >= 3);
    EXPECT_TRUE(dlg->KillTimer(IDT_PROGRESS));
    // The first call removed the timer, so a second one finds nothing to kill and says so, as does
    // an identifier never set.
    EXPECT_FALSE(dlg->KillTimer(IDT_PROGRESS));
    EXPECT_FALSE(dlg->KillTimer(0));
    // Ticks already queued are let through before the count is taken, so they are not mistaken for
    // a live timer.
    QCoreApplication::processEvents();
    const int ticks = recorder.timerTicks;
    // Six periods of the 5 ms timer, long enough for one still running to show.
    QTest::qWait(30);
    EXPECT_EQ(recorder.timerTicks, ticks);
}

TEST_F(WindowEvents, SettingATimerAgainReplacesIt)
{
    EventRecorder recorder(dlg.get());
    dlg->SetTimer(IDT_CLOCK, 5);
    dlg->SetTimer(IDT_CLOCK, 5);
    QTRY_VERIFY(recorder.timerTicks >= 2);
    // One kill must end all ticking: had the second SetTimer added a timer beside the first, the
    // count would go on rising below.
    EXPECT_TRUE(dlg->KillTimer(IDT_CLOCK));
    QCoreApplication::processEvents();
    const int ticks = recorder.timerTicks;
    QTest::qWait(30);
    EXPECT_EQ(recorder.timerTicks, ticks) << "a second timer kept ticking";
}

}  // namespace
