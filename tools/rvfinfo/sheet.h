// rvfinfo --sheet: a contact sheet, one PNG picture of frames at even
// intervals as the panel shows them, each with the time it appears at.
#pragma once

#include "rvf/reader.h"

#include <string>

namespace rvfinfo {

// Up to this many frames, the first and the last among them, in rows of
// kSheetColumns.
inline constexpr int kSheetFrames = 12;
inline constexpr int kSheetColumns = 3;

// Writes the sheet of `reader`'s frames to `target`, which must end in
// .png. `source` is the file the reader opened, which is never written over.
// Nothing is left at `target` when this fails.
rvf::Status WriteSheet(const rvf::Reader& reader, const std::string& source, const std::string& target);

}  // namespace rvfinfo
