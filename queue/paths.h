// Path rules of the queue commands.
#pragma once

#include <QString>

// The output path for an input: the input without its extension, then
// ".rvf". The extension is looked for in the file name only (after the last
// '/'), and a name that only starts with a '.' (a hidden file) has none.
QString DeriveOutputPath(const QString& inputPath);

// Whether anything is at the path: a file, a directory, or a link, also one
// that leads nowhere.
bool SomethingExistsAt(const QString& path);
