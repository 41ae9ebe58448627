// Running a graph: pause and resume, the events and their notification,
// positions in frames, and how a run that goes wrong ends.
#include "media_test_support.h"

#include "platform/filters/gst_filter.h"
#include "rvf/reader.h"
#include "tests/support/graph_hold.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <mutex>
#include <thread>

using namespace media_test;
using namespace std::chrono_literals;
using movlark_test::GraphHold;

namespace {

// Stands in for the main window: records what the graph posts to it.
class RecordingWindow final : public INotifyWindow {
public:
    struct Post {
        uint32_t message;
        LONG_PTR instanceData;
        std::thread::id thread;
    };
    void PostGraphNotify(uint32_t message, LONG_PTR instanceData) override
    {
        std::lock_guard lock(m_mutex);
        m_posts.push_back({message, instanceData, std::this_thread::get_id()});
    }
    std::vector<Post> Posts()
    {
        std::lock_guard lock(m_mutex);
        return m_posts;
    }

private:
    std::mutex m_mutex;
    std::vector<Post> m_posts;
};

// Long enough that a hold well inside it leaves part of the run to go.
const ClipKind kLongerClip = {"longer.avi", true, true, {"-c:v", "mpeg4", "-c:a", "libmp3lame"}, 6.0};

TEST(Events, NothingIsQueuedBeforeARun)
{
    ComPtr<IMediaEventEx> events;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaEventEx, events.PutVoid()),
              S_OK);
    long code = -1;
    LONG_PTR p1 = 0, p2 = 0;
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_ABORT);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 50), E_ABORT);
    EXPECT_GE(std::chrono::steady_clock::now() - before, 50ms);
}

TEST(Events, TheCompletionIsPostedToTheWindowFromTheStreamingThread)
{
    ScratchDir dir;
    RecordingWindow window;
    Conversion c = BuildConversion(AviClip(), dir.File("out.rvf"));
    ASSERT_EQ(c.rendered, S_OK);
    c.events->SetNotifyWindow(&window, 0x8101, 7);
    c.events->SetNotifyFlags(0);
    ASSERT_EQ(c.control->Run(), S_OK);
    ASSERT_EQ(WaitForEnd(c.events.Get()).code, EC_COMPLETE);
    const auto posts = window.Posts();
    ASSERT_FALSE(posts.empty());
    for (const auto& post : posts) {
        EXPECT_EQ(post.message, 0x8101u);
        EXPECT_EQ(post.instanceData, 7);
        EXPECT_NE(post.thread, std::this_thread::get_id());
    }
    // The completion is queued once the file is in place.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.rvf"});
}

TEST(Events, AreStillQueuedWithNotificationsOffOrNoWindow)
{
    ScratchDir dir;
    for (bool flagsOff : {true, false}) {
        RecordingWindow window;
        Conversion c = BuildConversion(AviClip(), dir.File("out.rvf"));
        ASSERT_EQ(c.rendered, S_OK);
        c.events->SetNotifyWindow(&window, 0x8101, 0);
        if (flagsOff)
            c.events->SetNotifyFlags(1);
        else
            c.events->SetNotifyWindow(nullptr, 0, 0);
        ASSERT_EQ(c.control->Run(), S_OK);
        EXPECT_EQ(WaitForEnd(c.events.Get()).code, EC_COMPLETE);
        EXPECT_TRUE(window.Posts().empty());
    }
}

TEST(Control, StopHoldsTheRunAndRunGoesOnWhereItStopped)
{
    ScratchDir dir;
    const std::string target = dir.File("out.rvf");
    GraphHold hold(2s);
    Conversion c = BuildConversion(Clip(kLongerClip), target);
    ASSERT_EQ(c.rendered, S_OK);
    // Stopped once, at once, and again part of the way through: where the
    // hold keeps it.
    ASSERT_EQ(c.control->Run(), S_OK);
    ASSERT_EQ(c.control->Stop(), S_OK);
    ASSERT_EQ(c.control->Run(), S_OK);
    ASSERT_TRUE(hold.WaitUntilHolding());
    ASSERT_EQ(c.control->Stop(), S_OK);
    // The stop let the held streams go: from here only the stop holds them.
    hold.Release();
    LONGLONG held = 0;
    ASSERT_EQ(c.seeking->GetCurrentPosition(&held), S_OK);
    ASSERT_GT(held, 0);
    // Stopped: nothing ends and the position stands.
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    EXPECT_EQ(c.events->GetEvent(&code, &p1, &p2, 300), E_ABORT);
    LONGLONG later = -1;
    c.seeking->GetCurrentPosition(&later);
    EXPECT_EQ(later, held);
    EXPECT_FALSE(std::filesystem::exists(target));

    ASSERT_EQ(c.control->Run(), S_OK);
    ASSERT_EQ(WaitForEnd(c.events.Get()).code, EC_COMPLETE);
    c.control->Stop();  // as the program does on completion
    LONGLONG end = 0, duration = 0;
    c.seeking->GetCurrentPosition(&end);
    c.seeking->GetDuration(&duration);
    EXPECT_NEAR(end, duration, 1);
    c = Conversion{};

    // The same file as a run that was never held: no picture lost or twice.
    const std::string straight = dir.File("straight.rvf");
    Conversion reference = BuildConversion(Clip(kLongerClip), straight);
    ASSERT_EQ(reference.control->Run(), S_OK);
    ASSERT_EQ(WaitForEnd(reference.events.Get()).code, EC_COMPLETE);
    rvf::Reader paused, unheld;
    ASSERT_TRUE(paused.Open(target));
    ASSERT_TRUE(unheld.Open(straight));
    EXPECT_TRUE(paused.Playable());
    EXPECT_EQ(paused.FrameCount(), unheld.FrameCount());
    EXPECT_EQ(paused.Summary().mp3Frames, unheld.Summary().mp3Frames);
    EXPECT_EQ(ReadFile(target), ReadFile(straight));
}

// A stop that comes the instant a run starts must hold it too: the sinks
// may miss that moment to preroll and stream on regardless. The race is
// narrow, so the test takes it many times over.
TEST(Control, AStopRightAfterTheRunStartsHoldsIt)
{
    ScratchDir dir;
    const std::string clip = Clip(kLongerClip);
    // Near the end, so that a stop that fails to hold shows as a moving
    // position, while no run can end before its stop comes.
    GraphHold hold(5s);
    for (int attempt = 0; attempt < 12; ++attempt) {
        SCOPED_TRACE(attempt);
        const std::string target = dir.File("out" + std::to_string(attempt) + ".rvf");
        Conversion c = BuildConversion(clip, target);
        ASSERT_EQ(c.rendered, S_OK);
        ASSERT_EQ(c.control->Run(), S_OK);
        ASSERT_EQ(c.control->Stop(), S_OK);
        LONGLONG held = -1, later = -1;
        c.seeking->GetCurrentPosition(&held);
        long code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        EXPECT_EQ(c.events->GetEvent(&code, &p1, &p2, 40), E_ABORT);
        c.seeking->GetCurrentPosition(&later);
        EXPECT_EQ(later, held);
        EXPECT_FALSE(std::filesystem::exists(target));
    }
}

// A clip's length is that of its longest stream; MP3 sound runs a little
// past the second it was made from.
LONGLONG Near(double seconds, double rate) { return static_cast<LONGLONG>(seconds * rate * 0.06) + 1; }

TEST(Seeking, CountsFramesOfThePicturesOrOfTheOutputRate)
{
    ScratchDir dir;
    const struct {
        ClipKind clip;
        double outputRate;
        LONGLONG frames;
    } cases[] = {
        // The source's own picture rate, whatever the output's.
        {{"pictures.avi", true, true, {"-c:v", "mpeg4", "-c:a", "libmp3lame"}}, 69.001, 25},
        {{"pictures.avi", true, true, {"-c:v", "mpeg4", "-c:a", "libmp3lame"}}, 30, 25},
        // No pictures: frames of the output's rate.
        {{"sound.mp3", false, true, {"-c:a", "libmp3lame"}}, 69.001, 69},
        {{"sound.mp3", false, true, {"-c:a", "libmp3lame"}}, 30, 30},
    };
    for (const auto& c : cases) {
        Conversion conversion = BuildConversion(Clip(c.clip), dir.File("out.rvf"), c.outputRate);
        ASSERT_EQ(conversion.rendered, S_OK) << c.clip.name;
        LONGLONG duration = 0, position = -1;
        EXPECT_EQ(conversion.seeking->GetDuration(&duration), S_OK);
        EXPECT_NEAR(duration, c.frames, Near(kClipSeconds, c.outputRate)) << c.clip.name << " at " << c.outputRate;
        EXPECT_EQ(conversion.seeking->GetCurrentPosition(&position), S_OK);
        EXPECT_EQ(position, 0);
        ASSERT_EQ(conversion.control->Run(), S_OK);
        ASSERT_EQ(WaitForEnd(conversion.events.Get()).code, EC_COMPLETE);
        conversion.seeking->GetCurrentPosition(&position);
        EXPECT_NEAR(position, duration, 1) << c.clip.name << " at " << c.outputRate;
    }
}

TEST(Seeking, CountsInHundredsOfNanosecondsUntilTold)
{
    ScratchDir dir;
    Conversion c = BuildConversion(AviClip(), dir.File("out.rvf"));
    ASSERT_EQ(c.rendered, S_OK);
    ASSERT_EQ(c.seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
    LONGLONG duration = 0;
    ASSERT_EQ(c.seeking->GetDuration(&duration), S_OK);
    EXPECT_NEAR(static_cast<double>(duration), kClipSeconds * 1e7, Near(kClipSeconds, 1e7));
    const GUID unknown = {0x12345678, 0, 0, {0}};
    EXPECT_EQ(c.seeking->SetTimeFormat(&unknown), E_INVALIDARG);
    EXPECT_EQ(c.seeking->SetTimeFormat(nullptr), E_POINTER);
}

// ---- Runs that do not reach their end ------------------------------------------------

TEST(Abandon, ReleasingTheGraphBeforeTheEndLeavesTheTargetAsItWas)
{
    const char* old = "the file that was there before";
    const struct {
        const char* when;
        bool run;
        bool stop;
    } cases[] = {
        {"rendered, never run", false, false},
        {"running", true, false},
        {"stopped", true, true},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        const std::string target = dir.File("out.rvf");
        WriteFile(target, old);
        // A run is part of the way through, writing, when it is let go.
        GraphHold hold(2s);
        Conversion conversion = BuildConversion(Clip(kLongerClip), target);
        ASSERT_EQ(conversion.rendered, S_OK) << c.when;
        if (c.run) {
            ASSERT_EQ(conversion.control->Run(), S_OK) << c.when;
            ASSERT_TRUE(hold.WaitUntilHolding()) << c.when;
        }
        if (c.stop)
            conversion.control->Stop();
        conversion = Conversion{};
        EXPECT_EQ(ReadFile(target), old) << c.when;
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.rvf"}) << c.when;
    }
}

// Holds the size a file of this process may grow to, for as long as it
// lives: writes past it fail as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }

private:
    rlimit m_saved{};
    void (*m_savedHandler)(int) = nullptr;
};

TEST(Abandon, AWriteFailureEndsTheRunWithAnErrorAndKeepsTheTarget)
{
    ScratchDir dir;
    const std::string target = dir.File("out.rvf");
    WriteFile(target, "old");
    Conversion c = BuildConversion(Clip(kLongerClip), target);
    ASSERT_EQ(c.rendered, S_OK);
    GraphEnd end;
    {
        FileSizeLimit limit(32 * 1024);
        ASSERT_EQ(c.control->Run(), S_OK);
        end = WaitForEnd(c.events.Get());
    }
    EXPECT_EQ(end.code, EC_ERRORABORT);
    EXPECT_TRUE(FAILED(end.result));
    EXPECT_FALSE(end.message.empty());
    // The streams have stopped for good; Stop must not wait for them.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(c.control->Stop(), S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    // Only the first error is told; nothing completes after it.
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (SUCCEEDED(c.events->GetEvent(&code, &p1, &p2, 200))) {
        EXPECT_NE(code, EC_COMPLETE);
        EXPECT_NE(code, EC_ERRORABORT);
        c.events->FreeEventParams(code, p1, p2);
    }
    c = Conversion{};
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.rvf"});
}

// A queue converts file after file in one process: a released graph must
// take its pipeline and every element in it along.
TEST(Release, AReleasedGraphFreesEverythingItMade)
{
    ScratchDir dir;
    for (bool run : {false, true}) {
        std::vector<GObject*> watched;  // nulled by the framework when freed
        {
            Conversion c = BuildConversion(AviClip(), dir.File("out.rvf"));
            ASSERT_EQ(c.rendered, S_OK);
            ComPtr<IEnumFilters> filters;
            c.graph->EnumFilters(filters.Put());
            ComPtr<IBaseFilter> filter;
            while (filters->Next(1, filter.Put(), nullptr) == S_OK) {
                ComPtr<platform::IGstFilter> ours;
                ASSERT_EQ(filter.As(ours), S_OK);
                watched.push_back(G_OBJECT(ours->Element()));
            }
            watched.push_back(G_OBJECT(GST_OBJECT_PARENT(watched.front())));  // the pipeline
            for (GObject*& object : watched)
                g_object_add_weak_pointer(object, reinterpret_cast<gpointer*>(&object));
            if (run) {
                ASSERT_EQ(c.control->Run(), S_OK);
                ASSERT_EQ(WaitForEnd(c.events.Get()).code, EC_COMPLETE);
            }
        }
        for (size_t i = 0; i < watched.size(); ++i)
            EXPECT_EQ(watched[i], nullptr) << "element " << i << (run ? " after a run" : " after a render");
    }
}

TEST(Abandon, RunFailsWhenTheOutputCannotBeOpened)
{
    ScratchDir dir;
    Conversion c = BuildConversion(AviClip(), dir.File("no such folder/out.rvf"));
    ASSERT_EQ(c.rendered, S_OK);
    EXPECT_TRUE(FAILED(c.control->Run()));
    EXPECT_TRUE(dir.Entries().empty());
}

TEST(Damage, ATruncatedOrCorruptedFileEndsOneWayOrTheOther)
{
    ScratchDir dir;
    // Each container and picture decoder meets the damage its own way. The
    // MP4's index comes first, so that the damage falls on the pictures.
    const ClipKind h264 = {"longer_h264.mp4",
                           true,
                           true,
                           {"-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac", "-movflags", "+faststart"},
                           kLongerClip.seconds};
    for (const ClipKind& clip : {kLongerClip, h264}) {
        const std::string whole = ReadFile(Clip(clip));
        std::string corrupted = whole;
        for (size_t i = corrupted.size() / 3; i < corrupted.size(); i += 97)
            corrupted[i] = static_cast<char>(corrupted[i] ^ 0x5a);
        const struct {
            const char* what;
            std::string bytes;
        } cases[] = {
            {"truncated", whole.substr(0, whole.size() / 2)},
            {"corrupted", corrupted},
            {"headers only", whole.substr(0, 4096)},
        };
        for (const auto& c : cases) {
            const std::string what = std::string(c.what) + " " + clip.name;
            const std::string input = dir.File(what);
            WriteFile(input, c.bytes);
            Conversion conversion = BuildConversion(input, dir.File("out.rvf"));
            if (FAILED(conversion.rendered))
                continue;  // refused at once: also an end
            ASSERT_EQ(conversion.control->Run(), S_OK) << what;
            const GraphEnd end = WaitForEnd(conversion.events.Get());
            EXPECT_TRUE(end.code == EC_COMPLETE || end.code == EC_ERRORABORT) << what;
            if (end.code == EC_ERRORABORT) {
                EXPECT_FALSE(end.message.empty()) << what;
            }
        }
    }
}

// A file cut off within its header: the demultiplexer's streaming thread
// finds no header and fails. When it fails while the decoder bin is still
// starting it, the bin keeps the error to itself, and the render waited out
// its time limit for streams that could not come. Which of the two comes
// first is the threads' race: several graphs render at once, as a batch
// converts, so that the race goes both ways. Each render must fail for
// what the file is, not for the time it took.
TEST(Damage, AFileCutOffInItsHeaderFailsTheRenderAtOnce)
{
    ScratchDir dir;
    const std::string whole = ReadFile(Clip(kLongerClip));
    const std::string input = dir.File("cut.avi");
    WriteFile(input, whole.substr(0, whole.size() / 100));
    constexpr int kAtOnce = 8;
    std::vector<HRESULT> rendered(kAtOnce, S_OK);
    std::vector<std::thread> renders;
    for (int i = 0; i < kAtOnce; ++i)
        renders.emplace_back([&, i] {
            rendered[i] = BuildConversion(input, dir.File("out" + std::to_string(i) + ".rvf")).rendered;
        });
    for (std::thread& render : renders)
        render.join();
    EXPECT_EQ(rendered, std::vector<HRESULT>(kAtOnce, VFW_E_CANNOT_RENDER));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"cut.avi"});
}

TEST(Paths, AConversionBetweenPathsWithAwkwardCharacters)
{
    ScratchDir dir;
    const std::string folder = dir.File("a #folder% with ?odd 'names' ü");
    std::filesystem::create_directory(folder);
    const std::string input = folder + "/in #1 50% \"quoted\" ?.avi";
    const std::string output = folder + "/out #1 50% \"quoted\" ?.rvf";
    std::filesystem::copy_file(AviClip(), input);
    Conversion c = BuildConversion(input, output);
    ASSERT_EQ(c.rendered, S_OK);
    ASSERT_EQ(c.control->Run(), S_OK);
    ASSERT_EQ(WaitForEnd(c.events.Get()).code, EC_COMPLETE);
    rvf::Reader reader;
    ASSERT_TRUE(reader.Open(output));
    EXPECT_TRUE(reader.Playable());
}

}  // namespace
