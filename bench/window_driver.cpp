// Converts one file through the real main window, as a user would: once it is
// on screen, browse for the input and the output, "+", "Convert", then wait
// for "All conversions completed". Used by bench/run to compare the window
// with movlark-convert.
//
//   window-driver INPUT OUTPUT
//
// Prints key=value lines: shown_ms (from the start of the process, or from
// MOVLARK_BENCH_T0_NS on the steady clock, to the window's first paint),
// tick_late_p99_ms (how late the dialog's timer ticks arrive, 99th
// percentile), ticks. Exit status 0 when the job converted.
#include "app/converter_dlg.h"
#include "platform/malloc_arenas.h"
#include "ui/resource.h"
#include "ui/shell_dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Answers every box and chooser as the user of this run would.
class ScriptedDialogs : public ShellDialogs {
public:
    ScriptedDialogs(QString input, QString output) : m_input(std::move(input)), m_output(std::move(output))
    {
        InstallAsCurrent();
    }
    ~ScriptedDialogs() override { RestorePrevious(); }

    int ShowMessageBox(const QString&, const QString& text, unsigned type) override
    {
        m_boxes << text;
        if ((type & MB_TYPEMASK) == MB_YESNO)
            return IDYES;  // "Overwrite file?": the bench replaces its own output
        // Every other box ends the run (a success or a failure).
        QTimer::singleShot(0, qApp, &QApplication::quit);
        return IDOK;
    }

    std::optional<QString> ShowFileDialog(const FileDialogRequest& request) override
    {
        return request.open ? m_input : m_output;
    }

    const QStringList& Boxes() const { return m_boxes; }

private:
    QString m_input;
    QString m_output;
    QStringList m_boxes;
};

// Sees the dialog's paints and timer ticks as they arrive.
class Watcher : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && m_firstPaintNs == 0) {
            m_firstPaintNs = NowNs();
            if (m_onFirstPaint)
                m_onFirstPaint();
        }
        if (e->type() == QEvent::Timer)
            m_ticks[static_cast<QTimerEvent*>(e)->timerId()].push_back(NowNs());
        return false;
    }

    int64_t FirstPaintNs() const { return m_firstPaintNs; }
    void OnFirstPaint(std::function<void()> then) { m_onFirstPaint = std::move(then); }

    // How late each tick came against its timer's own schedule: the ticks of
    // one timer fall on a grid of its interval, anchored where the earliest
    // tick lies; the interval is the median gap.
    std::vector<double> LatenessMs() const
    {
        std::vector<double> late;
        for (const std::vector<int64_t>& ticks : m_ticks) {
            if (ticks.size() < 3)
                continue;
            std::vector<int64_t> gaps;
            for (size_t i = 1; i < ticks.size(); ++i)
                gaps.push_back(ticks[i] - ticks[i - 1]);
            std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
            // Timers run at whole milliseconds.
            const double interval = std::round(gaps[gaps.size() / 2] / 1e6) * 1e6;
            double anchor = 1e300;
            for (size_t i = 0; i < ticks.size(); ++i)
                anchor = std::min(anchor, ticks[i] - i * interval);
            for (size_t i = 0; i < ticks.size(); ++i)
                late.push_back((ticks[i] - i * interval - anchor) / 1e6);
        }
        return late;
    }

    size_t TickCount() const
    {
        size_t n = 0;
        for (const auto& t : m_ticks)
            n += t.size();
        return n;
    }

private:
    int64_t m_firstPaintNs = 0;
    std::function<void()> m_onFirstPaint;
    QHash<int, std::vector<int64_t>> m_ticks;
};

void Click(CConverterDlg& dialog, int id)
{
    if (auto* button = qobject_cast<QAbstractButton*>(dialog.GetDlgItem(id)))
        button->click();
    else
        std::fprintf(stderr, "window-driver: no button %d\n", id);
}

}  // namespace

int main(int argc, char** argv)
{
    platform::KeepMallocArenasFew();
    const char* t0Text = std::getenv("MOVLARK_BENCH_T0_NS");
    const int64_t t0 = t0Text ? std::strtoll(t0Text, nullptr, 10) : NowNs();
    if (argc != 3) {
        std::fputs("usage: window-driver INPUT OUTPUT\n", stderr);
        return 2;
    }
    QApplication app(argc, argv);
    ScriptedDialogs dialogs(QString::fromUtf8(argv[1]), QString::fromUtf8(argv[2]));
    Watcher watcher;

    CConverterDlg dialog;
    dialog.installEventFilter(&watcher);
    dialog.Create();
    dialog.show();

    // Like a user, the driver starts once the window is on screen: a
    // conversion started before the first paint would hold it back (the
    // graph is built on the window's thread) and count as start-up time.
    watcher.OnFirstPaint([&] {
        QTimer::singleShot(0, &dialog, [&] {
            Click(dialog, IDC_BROWSE_INPUT);
            Click(dialog, IDC_BROWSE_OUTPUT);
            Click(dialog, IDC_ADD);
            Click(dialog, IDOK);
        });
    });
    app.exec();

    std::vector<double> late = watcher.LatenessMs();
    if (watcher.FirstPaintNs() != 0)
        std::printf("shown_ms=%.1f\n", (watcher.FirstPaintNs() - t0) / 1e6);
    // Too short a run has no schedule to be late against.
    if (!late.empty()) {
        std::sort(late.begin(), late.end());
        const size_t at = static_cast<size_t>(std::ceil(late.size() * 0.99));
        std::printf("tick_late_p99_ms=%.1f\n", late[std::clamp<size_t>(at, 1, late.size()) - 1]);
    }
    std::printf("ticks=%zu\n", watcher.TickCount());

    const bool converted = !dialog.m_results.isEmpty() && !dialog.m_results.last().m_bFailed;
    if (!converted) {
        std::fprintf(stderr, "window-driver: not converted: %s\n",
                     dialog.m_results.isEmpty() ? "no result"
                                                : dialog.m_results.last().m_strComment.toUtf8().constData());
        for (const QString& box : dialogs.Boxes())
            std::fprintf(stderr, "  box: %s\n", box.toUtf8().constData());
        return 1;
    }
    return 0;
}
