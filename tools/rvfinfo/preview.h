// rvfinfo --preview: a video file of what the device shows and plays, to
// watch on the desktop instead of copying the file to a player first.
#pragma once

#include "rvf/reader.h"

#include <string>

namespace rvfinfo {

// Writes the frames of `reader` as the panel shows them, with its sound, to
// `target`: WebM (VP8 and Opus) or MP4 (H.264 and AAC) by its extension.
// `source` is the file the reader opened, which is never written over.
// Nothing is left at `target` when this fails.
rvf::Status WritePreview(const rvf::Reader& reader, const std::string& source, const std::string& target);

}  // namespace rvfinfo
