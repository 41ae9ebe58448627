// The "movlark" plugin: rvfmux and rvffilesink, and our picture and sound
// decoders. Installed, it is one plugin among the system's, its decoders
// at rank none so that no other application picks our reduced-size
// decoding by chance; the program registers the same plugin inside itself,
// with the decoders ranked above the framework's own.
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
