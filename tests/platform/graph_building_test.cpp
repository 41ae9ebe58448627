// Building a graph: the source filter for a path, what Render makes of the
// file, the filters a graph lists and their class identifiers.
#include "media_test_support.h"

#include "platform/com/com_object.h"
#include "rvf/reader.h"
#include "rvf/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace media_test;

namespace {

// A helper that returns a value cannot use the ASSERT macros, which need a void function. So a
// failed creation is recorded by EXPECT and the test carries on with whatever pointer came back.
ComPtr<IGraphBuilder> NewGraph()
{
    ComPtr<IGraphBuilder> graph;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.PutVoid()),
              S_OK);
    return graph;
}

ComPtr<IBaseFilter> NewFilter(REFCLSID clsid)
{
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.PutVoid()), S_OK);
    return filter;
}

CLSID ClassOf(IBaseFilter* filter)
{
    // Zeroed first, so that a failing GetClassID still returns a defined identifier instead of
    // stack contents.
    CLSID id{};
    EXPECT_EQ(filter->GetClassID(&id), S_OK);
    return id;
}

// Keeps the order of the enumeration, which tests below depend on when they pick filters by index.
// Each entry holds its own reference, so the filters stay valid after the enumerator is gone, and
// even after the graph is. The loop ends on the first result other than S_OK; an empty graph gives
// an empty vector.
std::vector<ComPtr<IBaseFilter>> FiltersOf(IGraphBuilder* graph)
{
    std::vector<ComPtr<IBaseFilter>> filters;
    ComPtr<IEnumFilters> it;
    EXPECT_EQ(graph->EnumFilters(it.Put()), S_OK);
    ComPtr<IBaseFilter> next;
    while (it->Next(1, next.Put(), nullptr) == S_OK)
        filters.push_back(next);
    return filters;
}

// ---- The source filter ---------------------------------------------------------

TEST(SourceFilter, FailsWhereNothingCanBeRead)
{
    ScratchDir dir;
    std::filesystem::create_directory(dir.File("folder"));
    // Opening a named pipe for reading normally waits until someone opens it for writing. Nobody
    // does here, so a plain blocking open would hang the test rather than fail it.
    ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
    const struct {
        const char* what;
        std::string path;
    } cases[] = {
        {"missing file", dir.File("missing.avi")},
        {"missing folder on the way", dir.File("nowhere/clip.avi")},
        {"folder", dir.File("folder")},
        {"named pipe (must not block)", dir.File("pipe")},
        {"empty path", ""},
    };
    // One graph serves all the cases, so a filter left behind by any failed call would show up in
    // the final count.
    auto graph = NewGraph();
    for (const auto& c : cases) {
        ComPtr<IBaseFilter> source;
        EXPECT_TRUE(FAILED(graph->AddSourceFilter(c.path.c_str(), c.path.c_str(), source.Put()))) << c.what;
        EXPECT_FALSE(source) << c.what;
    }
    EXPECT_TRUE(FiltersOf(graph.Get()).empty());
}

TEST(SourceFilter, FailsForAFileItMayNotRead)
{
    // Root may open a file of mode 0, so the call would succeed and the expectation below would
    // fail for no fault of the source filter.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    ScratchDir dir;
    const std::string path = dir.File("locked.avi");
    // The lock goes on a copy, because the clip behind AviClip() is used by other tests as well.
    std::filesystem::copy_file(AviClip(), path);
    chmod(path.c_str(), 0);
    ComPtr<IBaseFilter> source;
    EXPECT_EQ(NewGraph()->AddSourceFilter(path.c_str(), nullptr, source.Put()), E_ACCESSDENIED);
}

TEST(SourceFilter, HasOneOutputPinAndIsListedByTheGraph)
{
    auto graph = NewGraph();
    ComPtr<IBaseFilter> source;
    ASSERT_EQ(graph->AddSourceFilter(AviClip().c_str(), "clip", source.Put()), S_OK);
    ComPtr<IEnumPins> pins;
    ASSERT_EQ(source->EnumPins(pins.Put()), S_OK);
    // Asking for two pins proves there is exactly one: the enumerator must answer S_FALSE with a
    // fetched count of 1. Had one been asked for, a second pin would have gone unnoticed.
    IPin* got[2] = {};
    ULONG fetched = 0;
    EXPECT_EQ(pins->Next(2, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    // Next hands out a pin that already carries a reference for the caller. Attach takes that one
    // over; adding another would leak the pin.
    auto pin = ComPtr<IPin>::Attach(got[0]);
    // Starts as the opposite of the expected answer, so a QueryDirection that returns S_OK without
    // writing anything is caught.
    PIN_DIRECTION direction = PINDIR_INPUT;
    EXPECT_EQ(pin->QueryDirection(&direction), S_OK);
    EXPECT_EQ(direction, PINDIR_OUTPUT);
    // The enumerator has run past its end by now, so a pin can come back only if Reset really
    // rewinds it. The count may be null because a single pin is requested.
    EXPECT_EQ(pins->Reset(), S_OK);
    ComPtr<IPin> again;
    EXPECT_EQ(pins->Next(1, again.Put(), nullptr), S_OK);

    const auto listed = FiltersOf(graph.Get());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].Get(), source.Get());
}

// Paths reach the framework as they are; none of these characters may be
// taken for part of a URI or of a pipeline description.
TEST(SourceFilter, ReadsPathsWithCharactersThatMeanSomethingElsewhere)
{
    ScratchDir dir;
    // In the last name the hex escape stops at the dot. A letter from a to f or a digit placed
    // right after it would be read as part of the escape and change the byte.
    const char* names[] = {
        "with space.avi", "hash#tag.avi", "percent%20.avi", "query?x=1.avi", "quote'single.avi",
        "quote\"double.avi", "Grüße – 映画.avi", "back\\slash.avi", "file:name.avi", "!bang ! queue.avi",
        "latin-1 caf\xe9.avi",  // not UTF-8: a POSIX name is bytes
    };
    for (const char* name : names) {
        const std::string path = dir.File(name);
        std::filesystem::copy_file(AviClip(), path);
        // The graph is built but not run. Adding the source and rendering it are enough to show
        // that the path arrived unchanged.
        Conversion c = BuildConversion(path, dir.File("out.rvf"));
        EXPECT_EQ(c.sourceAdded, S_OK) << name;
        EXPECT_EQ(c.rendered, S_OK) << name;
    }
}

// ---- Render --------------------------------------------------------------------

TEST(Render, FailsForWhatIsNotMedia)
{
    ScratchDir dir;
    WriteFile(dir.File("empty.avi"), "");
    WriteFile(dir.File("text.avi"), "This is a shopping list, not a film.\nMilk\nBread\n");
    std::string noise(64 * 1024, '\0');
    // Fills the buffer by arithmetic instead of a random source, so every run tests the same
    // bytes. For i = 1 the product is 0x9E3779B1, shifted right by 13 it is 0x4F1BB, and the cast
    // keeps 0xBB; i = 2 gives 0x77 in the same way.
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    WriteFile(dir.File("noise.avi"), noise);
    for (const char* name : {"empty.avi", "text.avi", "noise.avi"}) {
        Conversion c = BuildConversion(dir.File(name), dir.File("out.rvf"));
        // The source filter accepts any readable file, even an empty one. Whether the content is
        // media is decided at Render, and after a failed Render the graph must refuse to run.
        EXPECT_EQ(c.sourceAdded, S_OK) << name;
        EXPECT_TRUE(FAILED(c.rendered)) << name;
        EXPECT_EQ(c.control->Run(), VFW_E_WRONG_STATE) << name;
    }
    // No out.rvf may be left by the failed conversions. The expected names are in alphabetical
    // order, not the order in which they were written.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"empty.avi", "noise.avi", "text.avi"}));
}

TEST(Render, SoundWithoutTheLameFilterIsLeftOut)
{
    ScratchDir dir;
    // Must be in place before the first BuildConversion, which tries to add the encoder itself. As
    // a local of the test it covers all three conversions below.
    ClassRegistry::Override noEncoder(CLSID_LameEncoder, nullptr);
    // Pictures and sound the writer cannot take as they are: the pictures
    // are converted, the render is partial.
    const ClipKind layerTwo = {"mpeg4_mp2.avi", true, true, {"-c:v", "mpeg4", "-c:a", "mp2"}};
    Conversion both = BuildConversion(Clip(layerTwo), dir.File("both.rvf"));
    EXPECT_EQ(both.encoderAdded, REGDB_E_CLASSNOTREG);
    // A partial render is a success code, so FAILED() would not tell it from a complete one. The
    // exact value is compared for that reason.
    EXPECT_EQ(both.rendered, VFW_S_PARTIAL_RENDER);
    ASSERT_EQ(both.control->Run(), S_OK);
    // The output is opened only after EC_COMPLETE, since until then the graph may still be writing
    // it.
    ASSERT_EQ(WaitForEnd(both.events.Get()).code, EC_COMPLETE);
    rvf::Reader reader;
    ASSERT_TRUE(reader.Open(dir.File("both.rvf")));
    EXPECT_TRUE(reader.Playable());
    EXPECT_GT(reader.FrameCount(), 0);
    EXPECT_EQ(reader.GetHeader().audioFormat, rvf::kAudioNone);
    // Sound alone: nothing reaches the writer.
    Conversion sound = BuildConversion(Clip({"sound_only.mp2", false, true, {"-c:a", "mp2"}}), dir.File("sound.rvf"));
    EXPECT_TRUE(FAILED(sound.rendered));
    // MP3 that the device plays as it is needs no encoder.
    Conversion mp3 = BuildConversion(AviClip(), dir.File("mp3.rvf"));
    EXPECT_EQ(mp3.rendered, S_OK);
    ASSERT_EQ(mp3.control->Run(), S_OK);
    ASSERT_EQ(WaitForEnd(mp3.events.Get()).code, EC_COMPLETE);
    rvf::Reader passed;
    ASSERT_TRUE(passed.Open(dir.File("mp3.rvf")));
    EXPECT_TRUE(passed.Playable());
    EXPECT_EQ(passed.GetHeader().audioFormat, rvf::kAudioMp3Reversed);
}

TEST(Render, StreamsBeyondTheFirstPictureAndSoundAreDrained)
{
    ScratchDir dir;
    const std::string subtitles = dir.File("words.srt");
    WriteFile(subtitles, "1\n00:00:00,000 --> 00:00:00,800\nHello\n");
    // Pictures, sound, a second sound, a second picture stream, subtitles.
    const ClipKind many = {"many_streams.mkv", true, true,
                           {"-f", "lavfi", "-i", "sine=frequency=880:duration=1", "-f", "lavfi", "-i",
                            "testsrc2=size=160x120:rate=25:duration=1", "-i", subtitles, "-map", "0", "-map", "1",
                            "-map", "2", "-map", "3", "-map", "4", "-c:v", "libx264", "-preset", "ultrafast", "-c:a",
                            "aac", "-c:s", "srt"}};
    // The -map numbers above count inputs: sine, testsrc2 and the subtitles are 2, 3 and 4, behind
    // the pictures and sound that Clip puts first as 0 and 1. Adding an input in front would shift
    // them all.
    Conversion c = BuildConversion(Clip(many), dir.File("out.rvf"));
    ASSERT_EQ(c.rendered, VFW_S_PARTIAL_RENDER);
    ASSERT_EQ(c.control->Run(), S_OK);
    // A branch whose data nobody takes away could fill up and stall the rest, so reaching the end
    // is itself the proof that the surplus streams are drained.
    ASSERT_EQ(WaitForEnd(c.events.Get()).code, EC_COMPLETE);
    rvf::Reader reader;
    ASSERT_TRUE(reader.Open(dir.File("out.rvf")));
    EXPECT_TRUE(reader.Playable());
    EXPECT_GT(reader.FrameCount(), 0);
    // The clip's sound is AAC, so finding MP3 in the output shows that the chosen sound went
    // through the encoder.
    EXPECT_EQ(reader.GetHeader().audioFormat, rvf::kAudioMp3Reversed);
}

TEST(Render, NeedsTheRvfMuxFilterAndRendersOnce)
{
    auto graph = NewGraph();
    ComPtr<IBaseFilter> source;
    ASSERT_EQ(graph->AddSourceFilter(AviClip().c_str(), nullptr, source.Put()), S_OK);
    ComPtr<IEnumPins> pins;
    ComPtr<IPin> pin;
    source->EnumPins(pins.Put());
    ASSERT_EQ(pins->Next(1, pin.Put(), nullptr), S_OK);
    // This graph holds nothing but the source filter, so there is no RvfMux to render into. It
    // stays alive to play the foreign graph at the end of the test.
    EXPECT_TRUE(FAILED(graph->Render(pin.Get())));
    EXPECT_EQ(graph->Render(nullptr), E_POINTER);

    ScratchDir dir;
    Conversion c = BuildConversion(AviClip(), dir.File("out.rvf"));
    ASSERT_EQ(c.rendered, S_OK);
    // The source is the first filter listed. Copying the pointer keeps the filter alive when the
    // temporary vector is destroyed at the end of the statement.
    ComPtr<IBaseFilter> first = FiltersOf(c.graph.Get()).front();
    ComPtr<IEnumPins> sourcePins;
    ComPtr<IPin> sourcePin;
    first->EnumPins(sourcePins.Put());
    sourcePins->Next(1, sourcePin.Put(), nullptr);
    // The graph has not been run; having been rendered once is enough for it to refuse another
    // Render.
    EXPECT_EQ(c.graph->Render(sourcePin.Get()), VFW_E_WRONG_STATE);
    // A pin of another graph is not this graph's to render.
    EXPECT_EQ(graph->Render(sourcePin.Get()), E_INVALIDARG);
}

// ---- Filters and their classes ----------------------------------------------------

TEST(Filters, OursHaveTheirFixedClassesAndOthersAStableOne)
{
    ScratchDir dir;
    Conversion one = BuildConversion(AviClip(), dir.File("one.rvf"));
    Conversion two = BuildConversion(AviClip(), dir.File("two.rvf"));
    ASSERT_EQ(one.rendered, S_OK);
    const auto filters = FiltersOf(one.graph.Get());
    const auto others = FiltersOf(two.graph.Get());
    ASSERT_GE(filters.size(), 3u);
    ASSERT_EQ(filters.size(), others.size());
    // In the order the recipe adds them: source, RvfMux, LAME, then what
    // rendering brought in.
    EXPECT_EQ(ClassOf(filters[1].Get()), CLSID_RvfMux);
    EXPECT_EQ(ClassOf(filters[2].Get()), CLSID_LameEncoder);
    // Two graphs built from the same clip must agree position by position, which is what makes a
    // class stable. Positions 1 and 2 are our own filters, so the inner check skips them and
    // demands that no other filter borrows their classes.
    for (size_t i = 0; i < filters.size(); ++i) {
        const CLSID id = ClassOf(filters[i].Get());
        EXPECT_EQ(id, ClassOf(others[i].Get())) << "filter " << i;
        EXPECT_FALSE(id == CLSID_AsfRemovedFilter) << "filter " << i;
        if (i == 0 || i > 2) {
            EXPECT_FALSE(id == CLSID_RvfMux || id == CLSID_LameEncoder) << "filter " << i;
        }
    }
    EXPECT_FALSE(ClassOf(filters[0].Get()) == ClassOf(filters[3].Get()));
}

// A filter from outside the layer, with the class an "asf" input's graph
// may hold.
class ForeignFilter final : public platform::ComObject<IBaseFilter> {
public:
    // Follows the COM rules for QueryInterface: a reference is added for the caller before the
    // pointer is handed out, and the output is set to null when an interface is refused.
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IBaseFilter) {
            AddRef();
            *ppv = static_cast<IBaseFilter*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetClassID(CLSID* clsid) override
    {
        *clsid = CLSID_AsfRemovedFilter;
        return S_OK;
    }
    // With no pins to offer, this filter also shows that AddFilter and RemoveFilter do not depend
    // on a successful pin enumeration.
    HRESULT EnumPins(IEnumPins**) override { return E_NOTIMPL; }
};

TEST(Filters, TheRecipesFilterSearchFindsAndRemovesAnAddedFilter)
{
    ScratchDir dir;
    Conversion c = BuildConversion(AviClip(), dir.File("out.rvf"));
    ASSERT_EQ(c.rendered, S_OK);
    auto foreign = ComPtr<IBaseFilter>::Attach(new ForeignFilter);
    ASSERT_EQ(c.graph->AddFilter(foreign.Get(), nullptr), S_OK);
    // The same object cannot be listed twice, even though no name was given that could clash.
    EXPECT_EQ(c.graph->AddFilter(foreign.Get(), nullptr), E_INVALIDARG);

    // As the program searches: one filter at a time until the class matches.
    ComPtr<IEnumFilters> it;
    c.graph->EnumFilters(it.Put());
    it->Reset();
    ComPtr<IBaseFilter> current;
    ASSERT_EQ(it->Next(1, current.Put(), nullptr), S_OK);
    // If the class is not found, Next stops returning S_OK at the end of the list and the ASSERT
    // leaves the test, so the loop can neither run forever nor use a null filter.
    while (!(ClassOf(current.Get()) == CLSID_AsfRemovedFilter)) {
        ComPtr<IBaseFilter> next;
        ASSERT_EQ(it->Next(1, next.Put(), nullptr), S_OK);
        current = next;
    }
    EXPECT_EQ(current.Get(), foreign.Get());
    EXPECT_EQ(c.graph->RemoveFilter(current.Get()), S_OK);
    // The pointer is still valid after the removal, because current and foreign each hold a
    // reference. The graph simply no longer lists it.
    EXPECT_EQ(c.graph->RemoveFilter(current.Get()), VFW_E_NOT_FOUND);

    // Adding and removing a filter that takes no part in the streams must leave the rendered graph
    // able to run to its end.
    ASSERT_EQ(c.control->Run(), S_OK);
    EXPECT_EQ(WaitForEnd(c.events.Get()).code, EC_COMPLETE);
}

TEST(Filters, OursStayOnceStreamsRunThroughThem)
{
    ScratchDir dir;
    Conversion c = BuildConversion(AviClip(), dir.File("out.rvf"));
    ASSERT_EQ(c.rendered, S_OK);
    const auto filters = FiltersOf(c.graph.Get());
    // Index 1 is RvfMux, by the order in which the recipe adds filters. The refusal must also
    // leave the list as it was, hence the count afterwards.
    EXPECT_EQ(c.graph->RemoveFilter(filters[1].Get()), VFW_E_WRONG_STATE);
    EXPECT_EQ(FiltersOf(c.graph.Get()).size(), filters.size());
}

TEST(Filters, ServeOneGraphAtATime)
{
    auto mux = NewFilter(CLSID_RvfMux);
    auto encoder = NewFilter(CLSID_LameEncoder);
    auto first = NewGraph();
    auto second = NewGraph();
    for (IBaseFilter* filter : {mux.Get(), encoder.Get()}) {
        EXPECT_EQ(first->AddFilter(filter, nullptr), S_OK);
        EXPECT_TRUE(FAILED(second->AddFilter(filter, nullptr)));
    }
    EXPECT_EQ(FiltersOf(second.Get()).size(), 0u);
    EXPECT_EQ(first->AddFilter(nullptr, nullptr), E_POINTER);
    // Nor a second one after the first has let them go.
    first = nullptr;
    // The test's own pointers keep both filters alive when the first graph is released, so it is
    // their earlier use that makes the second graph refuse them.
    for (IBaseFilter* filter : {mux.Get(), encoder.Get()})
        EXPECT_TRUE(FAILED(second->AddFilter(filter, nullptr)));
}

// ---- Settings and creation ---------------------------------------------------------

TEST(RvfMuxSettings, TakesTheRatesTheWriterAcceptsAndRefusesTheRest)
{
    auto mux = NewFilter(CLSID_RvfMux);
    ComPtr<IRvfMuxSettings> settings;
    ASSERT_EQ(mux.As(settings), S_OK);
    ComPtr<IFileSinkFilter> sink;
    EXPECT_EQ(mux.As(sink), S_OK);
    // The order matters: 1.0 comes last because the loop over refused rates expects to find it
    // still set. Rates must come back exactly, so 69.001 may not be rounded on the way.
    for (double rate : {69.001, 25.0, 12.5, 1.0}) {
        EXPECT_EQ(settings->SetFrameRate(rate), S_OK) << rate;
        double got = 0;
        EXPECT_EQ(settings->GetFrameRate(&got), S_OK);
        EXPECT_EQ(got, rate);
    }
    // NaN needs its own case, as every ordered comparison with it is false and a check such as
    // "rate <= 0 or rate > maximum" would let it pass.
    for (double rate : {0.0, -25.0, std::nan(""), double(INFINITY), rvf::Writer::MaxFrameRate() * 2}) {
        EXPECT_EQ(settings->SetFrameRate(rate), E_INVALIDARG) << rate;
        double got = 0;
        settings->GetFrameRate(&got);
        EXPECT_EQ(got, 1.0) << "a refused rate leaves the last one";
    }
}

TEST(Creation, TheLameFilterIsMissingWhereItsEncoderIs)
{
    // Creating the encoder normally first shows that the class is available here, so the failure
    // inside the block can be put down to the override.
    ComPtr<IBaseFilter> encoder;
    EXPECT_EQ(CoCreateInstance(CLSID_LameEncoder, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, encoder.PutVoid()),
              S_OK);
    {
        ClassRegistry::Override missing(CLSID_LameEncoder, nullptr);
        ComPtr<IBaseFilter> none;
        EXPECT_EQ(CoCreateInstance(CLSID_LameEncoder, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, none.PutVoid()),
                  REGDB_E_CLASSNOTREG);
        EXPECT_FALSE(none);
    }
    // The graph can be asked for an interface other than IGraphBuilder at creation. An interface
    // that belongs to a file-writing filter must still be refused when queried through it.
    ComPtr<IMediaSeeking> seeking;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaSeeking, seeking.PutVoid()),
              S_OK);
    ComPtr<IFileSinkFilter> notAGraphInterface;
    EXPECT_EQ(seeking.As(notAGraphInterface), E_NOINTERFACE);
}

}  // namespace
