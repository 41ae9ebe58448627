#include "platform/media_classes.h"

#include "platform/com.h"
#include "platform/dshow.h"
#include "platform/filter_graph.h"
#include "platform/lame_filter.h"
#include "platform/rvf_mux_filter.h"

namespace platform {
void RegisterMediaClasses()
{
    ClassRegistry::Register(CLSID_FilterGraph, &FilterGraph::Create);
    ClassRegistry::Register(CLSID_RvfMux, &RvfMuxFilter::Create);
    ClassRegistry::Register(CLSID_LameEncoder, &LameFilter::Create);
}
}  // namespace platform
