// Path rules of the queue commands.
#pragma once

#include <QString>

// The output path for an input (the rule is engine::DerivedOutputPath).
QString DeriveOutputPath(const QString& inputPath);

// Whether anything is at the path: a file, a directory, or a link, also one
// that leads nowhere.
bool SomethingExistsAt(const QString& path);
