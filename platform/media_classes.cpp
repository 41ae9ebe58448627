/*
 * Pairs each class ID with the Create function that makes its object, then registers the GStreamer
 * plugin.
 */
#include "platform/media_classes.h"

#include "gst/plugin.h"
#include "platform/com/com.h"
#include "platform/com/dshow.h"
#include "platform/graph/filter_graph.h"
#include "platform/filters/lame_filter.h"
#include "platform/filters/rvf_mux_filter.h"

namespace platform {
void RegisterMediaClasses()
{
    // Only the address of Create is passed; nothing is made here.
    ClassRegistry::Register(CLSID_FilterGraph, &FilterGraph::Create);
    ClassRegistry::Register(CLSID_RvfMux, &RvfMuxFilter::Create);
    ClassRegistry::Register(CLSID_LameEncoder, &LameFilter::Create);
    gstmovlark::RegisterForThisProgram();
}
}  // namespace platform
