// The watchdog of a running job and the words a job's end gets, fed with
// the samples and lengths a graph would give.
#include "engine/clock_format.h"
#include "engine/job_outcome.h"
#include "engine/stall_watchdog.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Nanoseconds in a second, the unit of stream times and lengths below.
constexpr int64_t kSecond = 1'000'000'000;

TEST(StallWatchdog, FiresOnlyAfterTheLimitOfRunningAtOnePosition)
{
    // The wait is measured from the first sample or the last change of position, not from time 0:
    // a first sample at 20000 ms does not fire. Reaching the limit is enough, so 10000 ms at one
    // position fires and 9999 does not. After a move at 9250, the sample at 19000 is only 9750 ms
    // later.
    struct Case {
        const char* what;
        std::vector<std::pair<int64_t, int64_t>> samples;  // running ms, position
        bool stalled;                                        // after the last one
    } cases[] = {
        {"never moved, 10 s", {{0, 0}, {5000, 0}, {10000, 0}}, true},
        {"never moved, short of 10 s", {{0, 0}, {9999, 0}}, false},
        {"the first sample starts the wait", {{20000, 0}}, false},
        {"moved, then stood 10 s", {{0, 0}, {250, 5}, {10250, 5}}, true},
        {"a move restarts the wait", {{0, 0}, {9000, 0}, {9250, 1}, {19000, 1}}, false},
        {"a move back is a move too", {{0, 7}, {9000, 7}, {9250, 3}, {19000, 3}}, false},
        {"moving all along", {{0, 0}, {5000, 100}, {10000, 200}, {15000, 300}}, false},
    };
    for (const Case& c : cases) {
        // The watchdog remembers the last position and when it changed, so each case needs a new
        // one.
        engine::StallWatchdog watchdog;
        bool stalled = false;
        for (const auto& [ms, position] : c.samples)
            stalled = watchdog.Stalled(ms, position);
        EXPECT_EQ(stalled, c.stalled) << c.what;
    }
    engine::StallWatchdog quick(300);
    EXPECT_FALSE(quick.Stalled(0, 4));
    EXPECT_TRUE(quick.Stalled(300, 4)) << "the limit is the caller's";
}

TEST(StreamTimeText, HoursMinutesSecondsAndTenths)
{
    EXPECT_EQ(engine::StreamTimeText(0), "0:00:00.0");
    EXPECT_EQ(engine::StreamTimeText(330'000'000), "0:00:00.3");
    EXPECT_EQ(engine::StreamTimeText(1'240'000'000), "0:00:01.2");
    // The rounding must happen before the split into fields: 59.96 s becomes 60.0 s and carries
    // into the minutes, where rounding only the seconds would print 0:00:60.0.
    EXPECT_EQ(engine::StreamTimeText(59'960'000'000), "0:01:00.0") << "rounded to the nearest tenth";
    EXPECT_EQ(engine::StreamTimeText((3600 + 23 * 60 + 45) * kSecond + 600'000'000), "1:23:45.6");
    // A negative time is shown as zero.
    EXPECT_EQ(engine::StreamTimeText(-5), "0:00:00.0");
    EXPECT_EQ(engine::StalledReason(1'200'000'000), "The input stopped advancing at 0:00:01.2");
}

TEST(LossNote, SaysWhatADamagedInputLost)
{
    // The two flags tell whether pictures and sound were connected, and the two times how far each
    // was written. A time of -1 stands for a stream that gave nothing.
    const engine::WrittenStreams both{true, true, 4 * kSecond, 4 * kSecond};
    // The whole's length only, as most demultiplexers tell it.
    const auto whole = [](int64_t ns) { return engine::InputLengths{ns, 0, 0}; };
    // An input length of 0 means unknown. A stream's own length counts before the whole's: 3 s
    // written of 3 s is no loss even if the whole says 10 s. Without it the whole is the measure,
    // with some slack: 4 s of 5 s and 36 s of 40 s pass. If the longest stream written falls short
    // as well, the note speaks of the whole input, as with 32 s of 120 s; if only one stream does,
    // it names that one, as with pictures of 20 s beside sound of 60 s.
    struct Case {
        const char* what;
        engine::InputLengths input;
        engine::WrittenStreams written;
        // Starts with a space because it is appended to the success message, and is empty when
        // nothing was lost.
        const char* note;
    } cases[] = {
        {"all there", whole(4 * kSecond), both, ""},
        {"a second short is within a stream's slack", whole(5 * kSecond), both, ""},
        {"10 % short of a long film is within an estimate's error", whole(40 * kSecond),
         {true, true, 36 * kSecond, 36 * kSecond}, ""},
        {"both cut short", whole(4 * kSecond), {true, false, 330'000'000, -1},
         " (only 0:00:00.3 of 0:00:04.0 could be read)"},
        {"cut short, and the sound gave nothing", whole(4 * kSecond), {true, true, 330'000'000, -1},
         " (only 0:00:00.3 of 0:00:04.0 could be read; no sound)"},
        {"the longer stream counts", whole(120 * kSecond), {true, true, 31 * kSecond, 32 * kSecond},
         " (only 0:00:32.0 of 0:02:00.0 could be read)"},
        {"the pictures stop early", whole(60 * kSecond), {true, true, 20 * kSecond, 60 * kSecond},
         " (pictures only 0:00:20.0 of 0:01:00.0)"},
        {"the sound stops early", whole(60 * kSecond), {true, true, 60 * kSecond, 20 * kSecond},
         " (sound only 0:00:20.0 of 0:01:00.0)"},
        {"no pictures", whole(4 * kSecond), {true, true, -1, 4 * kSecond}, " (no pictures)"},
        {"no length known: only a stream that gave nothing is told", {}, {true, true, kSecond, -1}, " (no sound)"},
        {"a stream the graph did not connect is no loss", whole(4 * kSecond), {true, false, 4 * kSecond, -1}, ""},
        {"... unless the input says it has one", {4 * kSecond, 4 * kSecond, 4 * kSecond},
         {true, false, 330'000'000, -1}, " (only 0:00:00.3 of 0:00:04.0 could be read; no sound)"},
        {"... pictures as sound", {4 * kSecond, 4 * kSecond, 4 * kSecond}, {false, true, -1, 4 * kSecond},
         " (no pictures)"},
        {"no writer told anything", whole(4 * kSecond), {}, ""},
        // Each stream's own length, where the input tells it.
        {"sound the source made shorter than its pictures", {3 * kSecond, 3 * kSecond, 300'000'000},
         {true, true, 3 * kSecond, 300'000'000}, ""},
        {"... and pictures shorter than the sound", {60 * kSecond, 2 * kSecond, 60 * kSecond},
         {true, true, 2 * kSecond, 60 * kSecond}, ""},
        {"sound short of its own length", {60 * kSecond, 60 * kSecond, 30 * kSecond},
         {true, true, 60 * kSecond, 10 * kSecond}, " (sound only 0:00:10.0 of 0:00:30.0)"},
        {"a whole longer than every stream, each read to its end", {10 * kSecond, 3 * kSecond, 3 * kSecond},
         {true, true, 3 * kSecond, 3 * kSecond}, ""},
        {"the streams' lengths alone", {0, 4 * kSecond, 4 * kSecond}, {true, true, 330'000'000, -1},
         " (only 0:00:00.3 of 0:00:04.0 could be read; no sound)"},
        {"cut short, the short sound whole", {3 * kSecond, 3 * kSecond, 300'000'000},
         {true, true, kSecond, 300'000'000}, " (only 0:00:01.0 of 0:00:03.0 could be read)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine::LossNote(c.input, c.written), c.note) << c.what;
}

}  // namespace
