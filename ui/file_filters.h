// Filter lists of the file choosers, in the classic form
// "label|patterns|label|patterns||", and their translation for Qt.
#pragma once

#include <QString>
#include <QStringList>

// The formats of old, then the containers that the media framework here
// plays and that people have today.
inline const QString kOpenFileFilter = QStringLiteral(
    "Supported Files|*.avi; *.mpeg; *.mpg; *.wmv; *.asf; *.mp4; *.m4v; *.mkv; *.mov; *.webm; *.ogv; *.flv; "
    "*.ts; *.vob; *.3gp|All files (*.*)|*.*||");
inline const QString kSaveFileFilter = QStringLiteral("Rockbox video files (*.rvf)|*.rvf|All files (*.*)|*.*||");

// One Qt name filter a choice: "label (pattern pattern ...)". The label is
// kept as the user reads it; "*.*" becomes "*", because it means every file,
// also one whose name has no dot.
QStringList QtNameFilters(const QString& classicFilter);
