/*
 * Builds the filter graph of one conversion job and starts it. CreateFilterGraph prepares an empty
 * graph that reports to a window; StartJobGraph then has a Recipe check the paths, add the
 * filters, render the source, narrow the run to the asked part and start it. The steps fill one
 * shared JobStart, and the first that fails ends the build with its code. Recipe::Run then
 * releases the graph, so CreateFilterGraph must be called again before another job can start.
 */
#include "engine/graph_recipe.h"

#include "engine/frame_rate.h"
#include "engine/job_outcome.h"
#include "engine/path_checks.h"

#include <algorithm>

namespace engine {

void FilterGraph::Release()
{
    control.Reset();
    event.Reset();
    builder.Reset();
    seeking.Reset();
}

HRESULT CreateFilterGraph(FilterGraph& graph, OAHWND window, long message)
{
    graph.Release();
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  graph.builder.PutVoid());
    if (FAILED(hr)) {
        graph.Release();
        return hr;
    }
    // The graph manager always offers both; a layer that does not is broken
    // enough to be reported like a missing graph.
    if (FAILED(graph.builder.As(graph.control)) || FAILED(graph.builder.As(graph.event))) {
        graph.Release();
        return E_NOINTERFACE;
    }
    // From here on the graph posts `message` to the window when an event is queued; flags of 0
    // keep those notices switched on.
    graph.event->SetNotifyWindow(window, message, 0);
    graph.event->SetNotifyFlags(0);
    return S_OK;
}

namespace {

constexpr bool EndsInAsf(std::string_view path)
{
    // Case matters and a dot does not: "video.asf" and "videoasf" qualify,
    // "video.ASF" does not.
    return path.size() >= 3 ? path.substr(path.size() - 3) == "asf" : path == "asf";
}

// Takes the first filter of the ASF demultiplexer's class out of the graph.
// Nothing is reported when there is none.
void RemoveAsfFilter(IGraphBuilder* builder)
{
    ComPtr<IEnumFilters> filters;
    builder->EnumFilters(filters.Put());
    // The pointer decides, not the call's result: with no enumerator there is nothing to search.
    if (!filters)
        return;
    filters->Reset();
    ComPtr<IBaseFilter> filter;
    while (filters->Next(1, filter.Put(), nullptr) == S_OK && filter) {
        CLSID clsid{};
        filter->GetClassID(&clsid);
        if (clsid == CLSID_AsfRemovedFilter) {
            builder->RemoveFilter(filter.Get());
            // Stops at once, because removing a filter changes the graph and puts the enumerator
            // out of step with it.
            return;
        }
    }
}

// Carries one job from its settings to a running graph. It keeps references to the graph and the
// job and a view of the separator, so all three must outlive it. Run moves the result out, so an
// object serves for one run only.
class Recipe {
public:
    Recipe(FilterGraph& graph, const JobSettings& job, std::string_view separator)
        : m_graph(graph), m_job(job), m_separator(separator)
    {
    }

    JobStart Run()
    {
        m_result.failure = Build();
        if (m_result.failure != FailureCode::None) {
            // Only these two codes take the graph's own message, and only when the step gave no
            // reason itself. The queue must be read before the release below, which drops the
            // event interface.
            if ((m_result.failure == FailureCode::Run || m_result.failure == FailureCode::Render) &&
                m_result.reason.empty())
                m_result.reason = QueuedError();
            m_graph.Release();
            // Appended, not assigned: AddEncoder may already have left its line about the missing
            // encoder.
            m_result.comment += PathCheck{m_result.failure, m_result.reason}.Comment();
        }
        // The result is a member, not a local, so without the move it would be copied.
        return std::move(m_result);
    }

private:
    FailureCode Build()
    {
        // Checked before any filter exists, so a bad path ends the job with nothing added to the
        // graph.
        if (PathCheck paths = CheckJobPaths(m_job.inputPath, m_job.outputPath); !paths.Passed()) {
            m_result.reason = std::move(paths.reason);
            return paths.failure;
        }
        if (!m_graph.Exists() || !m_graph.control)
            return FailureCode::Run;
        IGraphBuilder* builder = m_graph.builder.Get();

        ComPtr<IBaseFilter> mux;
        if (FAILED(CoCreateInstance(CLSID_RvfMux, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, mux.PutVoid())) ||
            !mux)
            return FailureCode::MuxCreate;

        ComPtr<IBaseFilter> source;
        const char* input = m_job.inputPath.c_str();
        if (FAILED(builder->AddSourceFilter(input, input, source.Put())) || !source)
            return FailureCode::SourceAdd;

        {
            ComPtr<IFileSinkFilter> sink;
            if (FAILED(mux.As(sink)) || !sink)
                return FailureCode::SinkInterface;
            sink->SetFileName(m_job.outputPath.c_str(), nullptr);
        }

        if (FAILED(builder->AddFilter(mux.Get(), nullptr)))
            return FailureCode::MuxAdd;

        ComPtr<IRvfMuxSettings> settings;
        if (FAILED(mux.As(settings)) || !settings)
            return FailureCode::MuxInterface;
        // Stored in the graph, not in a local, because it is still needed after this function
        // returns.
        if (FAILED(m_graph.builder.As(m_graph.seeking)) || !m_graph.seeking)
            return FailureCode::MuxInterface;
        m_result.frameRate = ParseFrameRate(m_job.frameRateText, m_separator);
        HRESULT rate = settings->SetFrameRate(m_result.frameRate);
        // Each setting is tried only if the ones before it were taken, so `rate` ends up holding
        // the first failure of the three calls.
        if (SUCCEEDED(rate))
            rate = settings->SetReplaceOutput(m_job.replaceOutput);
        if (SUCCEEDED(rate))
            rate = settings->SetSoundTrack(m_job.soundTrack.c_str());
        // Counts as S_OK when skipped, so an earlier refusal is not reported as a bad crop.
        const HRESULT crop = SUCCEEDED(rate) ? settings->SetCrop(m_job.crop.c_str()) : S_OK;
        // The local references can go: the graph holds its own to the mux since AddFilter.
        settings.Reset();
        mux.Reset();
        if (FAILED(rate)) {
            m_result.reason = RefusedFrameRate(m_job.frameRateText, m_separator);
            return FailureCode::MuxInterface;
        }
        if (FAILED(crop)) {
            m_result.reason = "The crop '" + m_job.crop + "' is none of auto, none or W:H:X:Y.";
            return FailureCode::MuxInterface;
        }

        // The encoder has to be in the graph before Render, which tries the filters already there
        // when it connects the streams.
        AddEncoder(builder);

        ComPtr<IPin> pin;
        {
            ComPtr<IEnumPins> pins;
            source->EnumPins(pins.Put());
            if (pins) {
                pins->Reset();
                // Only the source's first pin is rendered; without one the job fails as Render.
                if (pins->Next(1, pin.Put(), nullptr) != S_OK)
                    pin.Reset();
            }
            source.Reset();
        }
        if (!pin)
            return FailureCode::Render;
        HRESULT rendered = builder->Render(pin.Get());
        pin.Reset();
        // Tested before the general check, because this code is itself a failure and would
        // otherwise be reported as Render.
        if (rendered == VFW_E_NOT_FOUND)
            return FailureCode::SoundTrackMissing;
        if (FAILED(rendered))
            return FailureCode::Render;

        if (EndsInAsf(m_job.inputPath))
            RemoveAsfFilter(builder);

        // Comes after rendering, since the graph answers seeking calls through its connected
        // streams, and before Run, so that the run begins at the part.
        if (m_job.partStartNs > 0 || m_job.partLengthNs > 0) {
            if (const FailureCode part = ChoosePart(); part != FailureCode::None)
                return part;
        }
        // What the run is to write, in time, for telling later what was
        // lost; counting frames from here.
        const int64_t wholeNs = DurationNs(m_graph.seeking.Get());
        m_result.lengths = WithinPart(ReadInputLengths(m_graph.builder.Get(), m_job.inputPath, wholeNs),
                                      m_job.partStartNs, m_job.partLengthNs);
        LONGLONG duration = 0;
        // An unreadable length counts as 0 frames and does not fail the job.
        if (FAILED(m_graph.seeking->GetDuration(&duration)))
            duration = 0;
        m_result.durationFrames = PartOf(duration);

        if (FAILED(m_graph.control->Run()))
            return FailureCode::Run;
        return FailureCode::None;
    }

    // Cuts the run to the asked part; the whole length is needed to know
    // that the part lies in the file.
    FailureCode ChoosePart()
    {
        m_graph.seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
        LONGLONG units = 0;
        // Media time counts in units of 100 ns. If the length cannot be read, m_wholeNs stays 0,
        // which means unknown to the code below and to PartOf.
        if (SUCCEEDED(m_graph.seeking->GetDuration(&units)))
            m_wholeNs = units * 100;
        m_result.inputNs = m_wholeNs;
        // A start exactly at the end is refused too, as nothing would be left to convert. With an
        // unknown length any start passes.
        if (m_wholeNs > 0 && m_job.partStartNs >= m_wholeNs) {
            m_result.partBeyondEnd = true;
            return FailureCode::Run;
        }
        LONGLONG start = m_job.partStartNs / 100;
        // The stop is a point in the file, not a length: a start of 60 s and a length of 30 s give
        // 600,000,000 and 900,000,000 units. With no length asked, the flag below makes the call
        // ignore this value.
        LONGLONG stop = (m_job.partStartNs + m_job.partLengthNs) / 100;
        const HRESULT set = m_graph.seeking->SetPositions(
            &start, m_job.partStartNs > 0 ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning, &stop,
            m_job.partLengthNs > 0 ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning);
        return SUCCEEDED(set) ? FailureCode::None : FailureCode::Run;
    }

    // Of the whole file's `frames`, those of the part the run covers.
    int64_t PartOf(int64_t frames) const
    {
        // The length is known only when ChoosePart has run and found it; otherwise the count is
        // passed on whole.
        if (m_wholeNs <= 0 || (m_job.partStartNs <= 0 && m_job.partLengthNs <= 0))
            return frames;
        int64_t partNs = m_wholeNs - m_job.partStartNs;
        // A part reaching past the end is cut there: of 3000 frames in 120 s, a start of 100 s and
        // a length of 30 s leave 20 s, so 500 frames.
        if (m_job.partLengthNs > 0)
            partNs = std::min(partNs, m_job.partLengthNs);
        return static_cast<int64_t>(static_cast<double>(frames) * static_cast<double>(partNs) /
                                    static_cast<double>(m_wholeNs));
    }

    // What the graph said when it would not render or run: a picture too
    // large to decode, the writer's reason for refusing its file (no room
    // for it, a disk gone read-only meanwhile).
    std::string QueuedError()
    {
        std::string error;
        if (!m_graph.event)
            return error;
        long code = 0;
        LONG_PTR param1 = 0;
        LONG_PTR param2 = 0;
        // A timeout of 0 takes what is queued without waiting. The loop empties the queue, though
        // only the first error text is kept.
        while (SUCCEEDED(m_graph.event->GetEvent(&code, &param1, &param2, 0))) {
            if (code == EC_ERRORABORT && param2 && error.empty())
                error = reinterpret_cast<const char*>(param2);
            // Frees what the event's parameters hold, so the text has to be copied into `error`
            // before this.
            m_graph.event->FreeEventParams(code, param1, param2);
        }
        return error;
    }

    // The job goes on without the encoder when it is not there.
    void AddEncoder(IGraphBuilder* builder)
    {
        ComPtr<IBaseFilter> lame;
        HRESULT created =
            CoCreateInstance(CLSID_LameEncoder, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, lame.PutVoid());
        // An encoder that was created but could not be added counts as missing as well.
        if (FAILED(created) || !lame || FAILED(builder->AddFilter(lame.Get(), nullptr))) {
            m_result.encoderMissing = true;
            m_result.comment += FailureMessage(FailureCode::LameMissing);
        }
        // A rate of 0 or less leaves the encoder's own setting alone.
        if (lame && m_job.soundKbps > 0 && !m_result.encoderMissing) {
            ComPtr<IMp3EncoderSettings> settings;
            if (SUCCEEDED(lame.As(settings)) && settings)
                settings->SetBitrate(m_job.soundKbps);
        }
    }

    FilterGraph& m_graph;
    const JobSettings& m_job;
    std::string_view m_separator;
    JobStart m_result;
    int64_t m_wholeNs = 0;  // the input's length, when a part is asked for
};

}  // namespace

JobStart StartJobGraph(FilterGraph& graph, const JobSettings& job, std::string_view localeSeparator)
{
    return Recipe(graph, job, localeSeparator).Run();
}

}  // namespace engine
