// The "movlark" plugin: rvfmux and rvffilesink, our picture and sound
// decoders, and the GIF demultiplexer with its decoder. Installed, it is
// one plugin among the system's, its decoders and the demultiplexer at
// rank none so that no other application picks our reduced-size decoding
// or our GIF timing by chance; the program registers the same plugin
// inside itself, with these ranked above the framework's own.
#pragma once

#include <gst/gst.h>

namespace gstmovlark {

// Registers the elements as `plugin`'s features; `forThisProgram` gives
// the decoders their high rank.
bool RegisterElements(GstPlugin* plugin, bool forThisProgram);

// The program's own registration: needs nothing installed. Once per
// process, after the framework has started.
bool RegisterForThisProgram();

}  // namespace gstmovlark
