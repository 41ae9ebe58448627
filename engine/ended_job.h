// The bookkeeping every ended job goes through, completed, failed or
// cancelled: its result is stored first, then it leaves the queue.
#pragma once

#include "app/converter_dlg.h"

namespace engine {

// Adds a result for the job at `dialog.m_nCurrent` to the results list and
// array, with `comment` and `failed`, and the elapsed text as it reads now.
void StoreEndedJob(CConverterDlg& dialog, const QString& comment, bool failed);

// "All conversions completed", and when some of the `ended` jobs of the
// run failed, a second line that says how many.
QString RunEndText(int ended, int failed);

// Takes the job at `index` out of the queue and its row out of the list.
void RemoveEndedJob(CConverterDlg& dialog, int index);

}  // namespace engine
