/*
 * Simulates a filter graph in memory, with faults that a test can switch on. FakeMedia overrides
 * three class ids in the registry; the factories behind them build a FakeGraph or FakeFilter, and
 * those hand out pins and enumerators. Every fake holds the same MediaState, where calls and
 * settings are recorded and faults looked up. Post puts an event into that state and notifies the
 * window, whose code then fetches it with GetEvent. The state's mutex is not recursive, and
 * creating or destroying a fake takes it, so neither may happen while it is held.
 */
#include "fake_media.h"

#include <algorithm>
#include <atomic>
#include <list>

namespace fakes {

// Matches the whole text: "AddFilter" does not count an "AddFilter(mux)". Takes the mutex, so the
// caller must not hold it.
int MediaState::Count(const std::string& call)
{
    std::lock_guard lock(mutex);
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

namespace {

constexpr CLSID kSourceClass = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

// Reference counting and the count of live fakes, shared by every fake.
class Counted {
public:
    explicit Counted(std::shared_ptr<MediaState> state) : m_state(std::move(state))
    {
        std::lock_guard lock(m_state->mutex);
        ++m_state->liveObjects;
    }
    virtual ~Counted()
    {
        std::lock_guard lock(m_state->mutex);
        --m_state->liveObjects;
    }
    // A new fake starts with one reference, which belongs to whoever created it. AddRef touches
    // only the atomic counter and may be called under the state's mutex; Release may not, as the
    // last one runs the destructor, which locks.
    uint32_t AddRefImpl() { return ++m_refs; }
    uint32_t ReleaseImpl()
    {
        // Kept in a local because the counter is gone once the object has deleted itself.
        uint32_t left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    void Record(std::string call)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->calls.push_back(std::move(call));
    }
    std::shared_ptr<MediaState> m_state;

private:
    std::atomic<uint32_t> m_refs{1};
};

// A single pair of overrides serves all the interfaces a fake inherits, so references taken
// through different interfaces of one object share one count.
#define FAKE_REFCOUNT                                                  \
    uint32_t AddRef() override { return AddRefImpl(); }                \
    uint32_t Release() override { return ReleaseImpl(); }

// Callers cast to the wanted interface first. With several base classes each interface sits at its
// own address, and a void pointer made from the wrong one would call through the wrong table.
template <class T>
HRESULT Hand(T* object, void** ppv)
{
    object->AddRef();
    *ppv = object;
    return S_OK;
}

class FakePin final : public Counted, public IPin {
public:
    using Counted::Counted;
    FAKE_REFCOUNT
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IPin)
            return Hand(static_cast<IPin*>(this), ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT QueryDirection(PIN_DIRECTION* direction) override
    {
        *direction = PINDIR_OUTPUT;
        return S_OK;
    }
};

class FakeEnumPins final : public Counted, public IEnumPins {
public:
    FakeEnumPins(std::shared_ptr<MediaState> state, bool empty) : Counted(std::move(state)), m_empty(empty) {}
    FAKE_REFCOUNT
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IEnumPins)
            return Hand(static_cast<IEnumPins*>(this), ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) override
    {
        if (fetched)
            *fetched = 0;
        if (m_empty || m_done || count == 0)
            return S_FALSE;
        // Only one pin exists, so a request for 3 yields one pin, a fetched count of 1 and
        // S_FALSE. The new pin's first reference passes to the caller.
        m_done = true;
        pins[0] = new FakePin(m_state);
        if (fetched)
            *fetched = 1;
        return count == 1 ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        m_done = false;
        return S_OK;
    }

private:
    bool m_empty;
    bool m_done = false;
};

// One class for every filter: the source, the writer (with its two extra
// interfaces), the encoder and whatever Render pulls in.
class FakeFilter final : public Counted, public IBaseFilter, public IFileSinkFilter, public IRvfMuxSettings {
public:
    FakeFilter(std::shared_ptr<MediaState> state, CLSID clsid) : Counted(std::move(state)), m_clsid(clsid) {}
    FAKE_REFCOUNT
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // Only the writer answers for the two extra interfaces; the source and the encoder refuse
        // them like any unknown id.
        bool mux = m_clsid == CLSID_RvfMux;
        if (riid == IID_IUnknown || riid == IID_IBaseFilter)
            return Hand(static_cast<IBaseFilter*>(this), ppv);
        // Held to the end of the function, since the faults are read below. The base interfaces
        // are answered before it, without locking.
        std::lock_guard lock(m_state->mutex);
        if (mux && riid == IID_IFileSinkFilter && !m_state->faults.muxNoSink) {
            AddRef();
            *ppv = static_cast<IFileSinkFilter*>(this);
            return S_OK;
        }
        if (mux && riid == IID_IRvfMuxSettings && !m_state->faults.muxNoSettings) {
            AddRef();
            *ppv = static_cast<IRvfMuxSettings*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    HRESULT GetClassID(CLSID* clsid) override
    {
        *clsid = m_clsid;
        return S_OK;
    }
    HRESULT EnumPins(IEnumPins** pins) override
    {
        bool empty;
        {
            // The inner block frees the mutex before the enumerator is built, whose constructor
            // locks it again. The fault is sampled here, so switching it later does not change an
            // enumerator already handed out.
            std::lock_guard lock(m_state->mutex);
            empty = m_state->faults.sourceNoPin;
        }
        *pins = new FakeEnumPins(m_state, empty);
        return S_OK;
    }
    HRESULT SetFileName(const char* fileName, const AM_MEDIA_TYPE*) override
    {
        std::lock_guard lock(m_state->mutex);
        m_state->sinkFileName = fileName;
        return S_OK;
    }
    HRESULT GetFrameRate(double* framesPerSecond) override
    {
        *framesPerSecond = m_rate;
        return S_OK;
    }
    HRESULT SetFrameRate(double framesPerSecond) override
    {
        std::lock_guard lock(m_state->mutex);
        // Recorded ahead of the fault check, so a refused rate shows up in the list as well.
        // GetFrameRate goes on returning the last accepted one, or 0.0 if there was none.
        m_state->frameRates.push_back(framesPerSecond);
        if (m_state->faults.setFrameRate)
            return E_INVALIDARG;
        m_rate = framesPerSecond;
        return S_OK;
    }
    HRESULT SetReplaceOutput(bool replace) override
    {
        std::lock_guard lock(m_state->mutex);
        m_state->replaceOutput.push_back(replace);
        return S_OK;
    }
    HRESULT SetSoundTrack(const char*) override { return S_OK; }
    HRESULT SetCrop(const char*) override { return S_OK; }

private:
    CLSID m_clsid;
    double m_rate = 0.0;
};

// Walks its own copy of the graph's filter list, holding a reference to each. Filters can thus be
// removed from the graph during the walk without upsetting it or freeing one still to come.
class FakeEnumFilters final : public Counted, public IEnumFilters {
public:
    FakeEnumFilters(std::shared_ptr<MediaState> state, std::vector<ComPtr<IBaseFilter>> filters)
        : Counted(std::move(state)), m_filters(std::move(filters))
    {
    }
    FAKE_REFCOUNT
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IEnumFilters)
            return Hand(static_cast<IEnumFilters*>(this), ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) override
    {
        // With three filters and a count of 2, the first call gives two and S_OK, the second gives
        // one and S_FALSE, and the third none and S_FALSE.
        ULONG n = 0;
        while (n < count && m_next < m_filters.size()) {
            filters[n] = m_filters[m_next++].Get();
            // The caller gets a reference of its own, besides the one the enumerator keeps.
            filters[n]->AddRef();
            ++n;
        }
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        m_next = 0;
        return S_OK;
    }

private:
    std::vector<ComPtr<IBaseFilter>> m_filters;
    size_t m_next = 0;
};

class FakeGraph final : public Counted,
                        public IGraphBuilder,
                        public IMediaControl,
                        public IMediaEventEx,
                        public IMediaSeeking {
public:
    explicit FakeGraph(std::shared_ptr<MediaState> state) : Counted(std::move(state))
    {
        // A new graph takes over as the target of Post and starts without a window or events, so
        // nothing meant for an earlier graph reaches it.
        std::lock_guard lock(m_state->mutex);
        m_state->currentGraph = this;
        m_state->window = nullptr;
        m_state->events.clear();
        ++m_state->graphsCreated;
    }
    ~FakeGraph() override
    {
        std::lock_guard lock(m_state->mutex);
        // A newer graph may have been created before this one died; its window and events must
        // then stay. The lock ends with this body, before m_filters releases filters whose
        // destructors need the mutex.
        if (m_state->currentGraph == this) {
            m_state->currentGraph = nullptr;
            m_state->window = nullptr;
            m_state->events.clear();
        }
    }
    FAKE_REFCOUNT
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IGraphBuilder)
            return Hand(static_cast<IGraphBuilder*>(this), ppv);
        if (riid == IID_IMediaControl)
            return Hand(static_cast<IMediaControl*>(this), ppv);
        if (riid == IID_IMediaEvent || riid == IID_IMediaEventEx)
            return Hand(static_cast<IMediaEventEx*>(this), ppv);
        if (riid == IID_IMediaSeeking) {
            std::lock_guard lock(m_state->mutex);
            if (m_state->faults.graphNoSeeking)
                return E_NOINTERFACE;
            AddRef();
            *ppv = static_cast<IMediaSeeking*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }

    // IGraphBuilder
    HRESULT AddFilter(IBaseFilter* filter, const char*) override
    {
        CLSID clsid{};
        filter->GetClassID(&clsid);
        // Any class other than the encoder is recorded as the writer. The entry is made before the
        // fault check, so failed attempts count too.
        Record(clsid == CLSID_LameEncoder ? "AddFilter(lame)" : "AddFilter(mux)");
        {
            std::lock_guard lock(m_state->mutex);
            if ((clsid == CLSID_LameEncoder && m_state->faults.lameAdd) ||
                (clsid == CLSID_RvfMux && m_state->faults.muxAdd))
                return E_FAIL;
        }
        // Attach takes over a reference without adding one, so the graph's own has to be added
        // first.
        filter->AddRef();
        m_filters.push_back(ComPtr<IBaseFilter>::Attach(filter));
        return S_OK;
    }
    HRESULT RemoveFilter(IBaseFilter* filter) override
    {
        auto it = std::find_if(m_filters.begin(), m_filters.end(), [&](auto& f) { return f.Get() == filter; });
        if (it == m_filters.end())
            return VFW_E_NOT_FOUND;
        // The class id is read while the filter surely exists, as the graph may hold the last
        // reference to it.
        CLSID clsid{};
        filter->GetClassID(&clsid);
        {
            std::lock_guard lock(m_state->mutex);
            m_state->removedFilters.push_back(clsid);
        }
        // Done after the lock is released: erasing may destroy the filter, and its destructor
        // locks the mutex.
        m_filters.erase(it);
        return S_OK;
    }
    HRESULT EnumFilters(IEnumFilters** filters) override
    {
        *filters = new FakeEnumFilters(m_state, m_filters);
        return S_OK;
    }
    HRESULT AddSourceFilter(const char* fileName, const char* filterName, IBaseFilter** filter) override
    {
        Record("AddSourceFilter");
        *filter = nullptr;
        {
            std::lock_guard lock(m_state->mutex);
            // File and filter name are joined by a bar, as in "in.avi|Source"; Render cuts the
            // file name out again. It is stored even when the fault makes the call fail.
            m_state->sourceName = std::string(fileName) + "|" + filterName;
            if (m_state->faults.sourceAdd)
                return VFW_E_UNSUPPORTED_STREAM;
        }
        // The first reference goes to the graph's list and the added one to the caller, so the
        // source survives until both have let go.
        auto* source = new FakeFilter(m_state, kSourceClass);
        m_filters.push_back(ComPtr<IBaseFilter>::Attach(source));
        source->AddRef();
        *filter = source;
        return S_OK;
    }
    HRESULT Render(IPin*) override
    {
        Record("Render");
        // The class ids are copied under the lock and the filters built after it, because their
        // constructors lock. A failed Render returns earlier and adds no filters.
        std::vector<CLSID> extra;
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->faults.render)
                return VFW_E_CANNOT_RENDER;
            const std::string input = m_state->sourceName.substr(0, m_state->sourceName.find('|'));
            for (const auto& bad : m_state->unrenderableInputs)
                if (bad == input)
                    return VFW_E_CANNOT_RENDER;
            extra = m_state->renderedFilters;
        }
        for (const CLSID& clsid : extra)
            m_filters.push_back(ComPtr<IBaseFilter>::Attach(new FakeFilter(m_state, clsid)));
        return S_OK;
    }

    // IMediaControl
    HRESULT Run() override
    {
        // Record locks and unlocks by itself, so it has to come before the guard below.
        Record("Run");
        std::lock_guard lock(m_state->mutex);
        return m_state->faults.run ? E_FAIL : S_OK;
    }
    HRESULT Stop() override
    {
        Record("Stop");
        return S_OK;
    }

    // IMediaEventEx
    HRESULT GetEvent(long* eventCode, LONG_PTR* param1, LONG_PTR* param2, long) override
    {
        // Does not wait for an event, whatever timeout is passed: an empty queue gives E_ABORT at
        // once.
        std::lock_guard lock(m_state->mutex);
        if (m_state->events.empty())
            return E_ABORT;
        m_taken.push_back(std::move(m_state->events.front()));
        m_state->events.pop_front();
        // The text's address is taken from the event in its new place, since moving a short string
        // can change where its characters are. It stays valid until FreeEventParams is called for
        // it.
        const Event& e = m_taken.back();
        *eventCode = e.code;
        *param1 = e.param1;
        *param2 = e.code == EC_ERRORABORT ? reinterpret_cast<LONG_PTR>(m_taken.back().message.c_str()) : 0;
        return S_OK;
    }
    HRESULT FreeEventParams(long, LONG_PTR, LONG_PTR param2) override
    {
        std::lock_guard lock(m_state->mutex);
        m_state->calls.push_back("FreeEventParams");
        // The event is found by the address GetEvent handed out. Events without text were given 0,
        // which no c_str() equals, so they stay in m_taken until the graph goes; the call is still
        // recorded and succeeds.
        auto it = std::find_if(m_taken.begin(), m_taken.end(), [&](const Event& e) {
            return reinterpret_cast<LONG_PTR>(e.message.c_str()) == param2;
        });
        if (it != m_taken.end()) {
            // Overwrite first, so a reader of freed text sees rubbish.
            it->message.assign(it->message.size(), '#');
            m_freed.push_back(std::move(*it));
            m_taken.erase(it);
        }
        return S_OK;
    }
    HRESULT SetNotifyWindow(OAHWND window, long message, LONG_PTR) override
    {
        std::lock_guard lock(m_state->mutex);
        m_state->window = window;
        m_state->message = message;
        return S_OK;
    }
    HRESULT SetNotifyFlags(long) override { return S_OK; }

    // IMediaSeeking
    HRESULT SetTimeFormat(const GUID* format) override
    {
        // Any format is accepted; a test tells from the recorded call whether frames were chosen.
        Record(*format == TIME_FORMAT_FRAME ? "SetTimeFormat(frames)" : "SetTimeFormat(other)");
        return S_OK;
    }
    HRESULT GetDuration(LONGLONG* duration) override
    {
        std::lock_guard lock(m_state->mutex);
        *duration = m_state->durationFrames;
        return S_OK;
    }
    HRESULT GetCurrentPosition(LONGLONG* position) override
    {
        std::lock_guard lock(m_state->mutex);
        // On failure the caller's variable is left untouched.
        if (m_state->faults.position)
            return E_FAIL;
        *position = m_state->positionFrames;
        return S_OK;
    }
    // The window's jobs always cover the whole file.
    HRESULT SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) override { return E_NOTIMPL; }

private:
    std::vector<ComPtr<IBaseFilter>> m_filters;
    // Lists, so that handing out one event's text never moves another's.
    std::list<Event> m_taken;
    std::list<Event> m_freed;
};

}  // namespace

FakeMedia::FakeMedia() : m_state(std::make_shared<MediaState>())
{
    // The factories capture this shared pointer, not the FakeMedia, so the state lasts as long as
    // any factory or fake that uses it.
    std::shared_ptr<MediaState> state = m_state;
    m_overrides.push_back(std::make_unique<ClassRegistry::Override>(CLSID_FilterGraph, [state](REFIID riid, void** ppv) {
        {
            std::lock_guard lock(state->mutex);
            if (state->faults.graphCreate)
                return E_FAIL;
            // On a stack that grows downwards the deepest frame has the lowest address, hence min
            // for deepest and max for shallowest. The first graph sets both; a gap that widens
            // with later graphs shows that jobs are started from inside one another.
            const auto depth = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
            state->deepestStack = std::min(state->deepestStack, depth);
            state->shallowestStack = std::max(state->shallowestStack, depth);
        }
        auto* graph = new FakeGraph(state);
        // QueryInterface adds the caller's reference and Release drops the factory's. If the
        // interface is refused, that Release destroys the graph, so nothing is left over.
        HRESULT hr = graph->QueryInterface(riid, ppv);
        graph->Release();
        return hr;
    }));
    // Builds a factory for one class id. The member pointer names the flag to look up at each
    // creation, so a fault may be switched on after the FakeMedia was made.
    auto filterFactory = [state](CLSID clsid, bool Faults::*fault) {
        return [state, clsid, fault](REFIID riid, void** ppv) {
            {
                std::lock_guard lock(state->mutex);
                if (state->faults.*fault)
                    return REGDB_E_CLASSNOTREG;
            }
            auto* filter = new FakeFilter(state, clsid);
            HRESULT hr = filter->QueryInterface(riid, ppv);
            filter->Release();
            return hr;
        };
    };
    m_overrides.push_back(
        std::make_unique<ClassRegistry::Override>(CLSID_RvfMux, filterFactory(CLSID_RvfMux, &Faults::muxCreate)));
    m_overrides.push_back(std::make_unique<ClassRegistry::Override>(
        CLSID_LameEncoder, filterFactory(CLSID_LameEncoder, &Faults::lameCreate)));
}

// The overrides are declared last and so go first, then this share of the state. Fakes still
// referenced elsewhere keep the state alive through their own pointers.
FakeMedia::~FakeMedia() = default;

bool FakeMedia::Post(long code, LONG_PTR param1, std::string message)
{
    OAHWND window;
    long windowMessage;
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->currentGraph)
            return false;
        // The event is queued before the window hears of it, so a handler that runs at once finds
        // it there.
        m_state->events.push_back({code, param1, std::move(message)});
        window = m_state->window;
        windowMessage = m_state->message;
    }
    // Notified after the lock is released, as the handler will call GetEvent, which takes the same
    // mutex. Without a window the event just stays queued, and the result is still true.
    if (window)
        window->PostGraphNotify(static_cast<uint32_t>(windowMessage), 0);
    return true;
}

// Counts graphs, filters, pins and enumerators together; zero means every reference to them was
// given back.
int FakeMedia::LiveObjects()
{
    std::lock_guard lock(m_state->mutex);
    return m_state->liveObjects;
}

// Returns a copy made under the lock, so a test can go through it while other threads go on
// recording.
std::vector<std::string> FakeMedia::Calls()
{
    std::lock_guard lock(m_state->mutex);
    return m_state->calls;
}

}  // namespace fakes
