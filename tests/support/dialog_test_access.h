// Reaches the main window's protected handlers and helpers from tests,
// for what a test cannot do through the window's controls.
#pragma once

#include "app/converter_dlg.h"

// Passes calls straight to the window's member of the same name and keeps no state, so a handler
// runs at once in the caller, with no event or timer needed to set it off. Protected members are
// within reach only while CConverterDlg names this class a friend, so renaming it breaks that
// access.
class DialogTestAccess {
public:
    static void EnableQueueControls(CConverterDlg& d, bool idle) { d.EnableQueueControls(idle); }
    static void ResetDoneDisplay(CConverterDlg& d) { d.ResetDoneDisplay(); }
    static void ResetCurrentDisplay(CConverterDlg& d) { d.ResetCurrentDisplay(); }
    static void OnDropFiles(CConverterDlg& d, const QStringList& names) { d.OnDropFiles(names); }
    static QIcon OnQueryDragIcon(const CConverterDlg& d) { return d.OnQueryDragIcon(); }
    static void OnConvert(CConverterDlg& d) { d.OnConvert(); }
    static void OnDblclkPending(CConverterDlg& d) { d.OnDblclkPending(); }
    // Both message arguments are fixed at zero; the handler's own result comes back.
    static LRESULT OnGraphNotify(CConverterDlg& d) { return d.OnGraphNotify(0, 0); }
    static void OnTimer(CConverterDlg& d, UINT_PTR id) { d.OnTimer(id); }
    static void OnCancelJob(CConverterDlg& d) { d.OnCancelJob(); }
    static void OnPauseResume(CConverterDlg& d) { d.OnPauseResume(); }
    static void OnHalt(CConverterDlg& d) { d.OnHalt(); }
    static bool CreateGraph(CConverterDlg& d) { return d.CreateGraph(); }
    // The job is taken by value and moved on, so a caller that passes an lvalue keeps its own
    // copy.
    static bool StartJob(CConverterDlg& d, ConversionJob job) { return d.StartJob(std::move(job)); }
    static void RecordFailure(CConverterDlg& d, FailureCode code) { d.RecordFailure(code); }
    static bool ReleaseGraph(CConverterDlg& d) { return d.ReleaseGraph(); }
    static void FinishJob(CConverterDlg& d, bool failed) { d.FinishJob(failed); }
    static void RunTimers(CConverterDlg& d, bool start) { d.RunTimers(start); }
    static void ShowCurrentJob(CConverterDlg& d) { d.ShowCurrentJob(); }
};
