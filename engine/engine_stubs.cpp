// Placeholders for the conversion engine's members of the main window, so
// that the window links before the engine is built.
#include "app/converter_dlg.h"

void CConverterDlg::OnConvert() {}
void CConverterDlg::OnDblclkPending() {}
LRESULT CConverterDlg::OnGraphNotify(WPARAM, LPARAM) { return 0; }
void CConverterDlg::OnTimer(UINT_PTR) {}
void CConverterDlg::OnCancelJob() {}
void CConverterDlg::OnPauseResume() {}
void CConverterDlg::OnHalt() {}
void CConverterDlg::OnCloseWindow() {}
bool CConverterDlg::CreateGraph() { return false; }
bool CConverterDlg::StartJob(ConversionJob) { return false; }
void CConverterDlg::RecordFailure(FailureCode) {}
bool CConverterDlg::ReleaseGraph() { return true; }
void CConverterDlg::FinishJob(bool) {}
void CConverterDlg::RunTimers(bool) {}
void CConverterDlg::ShowCurrentJob() {}
