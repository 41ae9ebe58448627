// Making, starting and dropping the graph of one job.
#include "app/converter_dlg.h"
#include "engine/clock_format.h"
#include "engine/engine_texts.h"
#include "engine/graph_recipe.h"
#include "platform/graph/graph_teardown.h"
#include "ui/progress_ctrl.h"
#include "ui/shell_dialogs.h"

#include <QLocale>
#include <QPushButton>

#include <optional>
#include <utility>

namespace {

// Set while a StartJob of `dialog` is on the stack. A job that fails at once
// is finished inside StartJob, and the finishing asks for the next job:
// that request is left here for the running StartJob to take up, so a long
// run of such jobs is a loop and never deepens the stack. Each StartJob's link
// lives on its own stack frame, so no job is copied in or out of the chain.
class ChainScope {
public:
    explicit ChainScope(CConverterDlg* dialog) : m_dialog(dialog), m_outer(t_innermost) { t_innermost = this; }
    ~ChainScope() { t_innermost = m_outer; }
    ChainScope(const ChainScope&) = delete;
    ChainScope& operator=(const ChainScope&) = delete;

    // The innermost running StartJob's link when it belongs to `dialog`.
    static ChainScope* RunningFor(const CConverterDlg* dialog)
    {
        return t_innermost && t_innermost->m_dialog == dialog ? t_innermost : nullptr;
    }

    std::optional<ConversionJob> next;

private:
    static thread_local ChainScope* t_innermost;
    CConverterDlg* const m_dialog;
    ChainScope* const m_outer;
};
thread_local ChainScope* ChainScope::t_innermost = nullptr;

engine::FailureCode ToEngine(FailureCode code) { return static_cast<engine::FailureCode>(static_cast<int>(code)); }
FailureCode FromEngine(engine::FailureCode code) { return static_cast<FailureCode>(static_cast<int>(code)); }

}  // namespace

bool CConverterDlg::CreateGraph()
{
    engine::FilterGraph graph;
    if (FAILED(engine::CreateFilterGraph(graph, this, WM_GRAPHNOTIFY))) {
        AfxMessageBox(engine_texts::kGraphNotCreated, MB_OK);
        ReleaseGraph();
        return false;
    }
    m_pGraph = graph.builder.Detach();
    m_pControl = graph.control.Detach();
    m_pEvent = graph.event.Detach();
    return true;
}

bool CConverterDlg::ReleaseGraph(bool streamsMayRun)
{
    if (streamsMayRun && m_pGraph) {
        ComPtr<platform::IGraphTeardown> teardown;
        if (SUCCEEDED(m_pGraph->QueryInterface(platform::IID_IGraphTeardown, teardown.PutVoid())))
            teardown->TearDownInBackground();
    }
    if (m_pControl)
        std::exchange(m_pControl, nullptr)->Release();
    if (m_pEvent)
        std::exchange(m_pEvent, nullptr)->Release();
    if (m_pGraph)
        std::exchange(m_pGraph, nullptr)->Release();
    if (m_pSeeking)
        std::exchange(m_pSeeking, nullptr)->Release();
    return true;
}

void CConverterDlg::RecordFailure(FailureCode code)
{
    // Nothing at the output path is deleted: the writer puts its file there
    // only when the conversion completes, so what stands there is never a
    // half-written file of this job.
    m_strStatus += QString::fromUtf8(engine::FailureMessage(ToEngine(code)));
}

bool CConverterDlg::StartJob(ConversionJob job)
{
    if (ChainScope* running = ChainScope::RunningFor(this)) {
        running->next = std::move(job);
        return false;
    }
    ChainScope chain(this);

    std::optional<ConversionJob> current = std::move(job);
    while (current) {
        m_bPaused = false;
        m_bHalt = false;
        m_btnPause->setText(engine_texts::kPause);

        engine::FilterGraph graph;
        graph.builder = ComPtr<IGraphBuilder>::Attach(std::exchange(m_pGraph, nullptr));
        graph.control = ComPtr<IMediaControl>::Attach(std::exchange(m_pControl, nullptr));
        graph.event = ComPtr<IMediaEventEx>::Attach(std::exchange(m_pEvent, nullptr));
        graph.seeking = ComPtr<IMediaSeeking>::Attach(std::exchange(m_pSeeking, nullptr));
        const engine::JobSettings settings{current->m_strInput.toStdString(), current->m_strOutput.toStdString(),
                                           current->m_strFrameRate.toStdString()};
        const engine::JobStart start =
            engine::StartJobGraph(graph, settings, QLocale().decimalPoint().toStdString());
        m_pGraph = graph.builder.Detach();
        m_pControl = graph.control.Detach();
        m_pEvent = graph.event.Detach();
        m_pSeeking = graph.seeking.Detach();

        if (start.encoderMissing)
            RecordFailure(FAIL_LAME_MISSING);
        if (start.Running()) {
            m_llDuration = start.durationFrames;
            m_inputLengths = start.lengths;
            m_llRunningMs = 0;
            m_watchdog = engine::StallWatchdog();
            m_progress->SetRange32(0, engine::ProgressUpper(m_llDuration));
            return true;
        }
        ReleaseGraph();
        RecordFailure(FromEngine(start.failure));
        if (!start.reason.empty())
            m_strStatus += " " + QString::fromStdString(start.reason);
        FinishJob(true);
        current = std::exchange(chain.next, std::nullopt);
    }
    return false;
}
