// The entry of the installed plugin, libgstmovlark.so.
#include "gst/plugin.h"

namespace {
gboolean InitInstalled(GstPlugin* plugin) { return gstmovlark::RegisterElements(plugin, false); }
}  // namespace

// GST_PLUGIN_DEFINE takes PACKAGE as the name of the plugin's source package, so it has to be
// defined before the macro below.
#define PACKAGE "movlark"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, movlark, "Rockbox video files and reduced-size decoding",
                  InitInstalled, MOVLARK_PLUGIN_VERSION, GST_LICENSE_UNKNOWN, "movlark", "Movlark Converter")
