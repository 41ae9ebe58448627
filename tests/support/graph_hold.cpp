#include "tests/support/graph_hold.h"

#include <gst/gst.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace movlark_test {

namespace {

using namespace std::chrono_literals;

// The tracer of this process, made once: loaded from its module rather than
// named in GST_TRACERS, so that only the programs that hold load it.
// Made before the graph that it is to hold runs, as tracers must be.
GObject* Tracer()
{
    static GObject* const tracer = [] {
        gst_init(nullptr, nullptr);
        GError* error = nullptr;
        GstPlugin* plugin = gst_plugin_load_file(MOVLARK_HOLD_TRACER_MODULE, &error);
        if (!plugin) {
            const std::string why = error ? error->message : "unknown error";
            g_clear_error(&error);
            throw std::runtime_error("cannot load the hold tracer: " + why);
        }
        gst_object_unref(plugin);
        GstPluginFeature* feature = gst_registry_lookup_feature(gst_registry_get(), "movlarkhold");
        GstPluginFeature* loaded = feature ? gst_plugin_feature_load(feature) : nullptr;
        if (feature)
            gst_object_unref(feature);
        if (!loaded)
            throw std::runtime_error("the hold tracer's module has no tracer");
        const GType type = gst_tracer_factory_get_tracer_type(GST_TRACER_FACTORY(loaded));
        gst_object_unref(loaded);
        // The framework keeps its own reference for as long as it traces.
        return G_OBJECT(gst_object_ref_sink(g_object_new(type, nullptr)));
    }();
    return tracer;
}

template <typename Done>
bool WaitUntil(Done done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace

GraphHold::GraphHold(std::chrono::milliseconds at)
{
    g_object_set(Tracer(), "at-ms", static_cast<gint64>(at.count()), nullptr);
}

GraphHold::~GraphHold() { Release(); }

bool GraphHold::Holding() const
{
    guint waiting = 0;
    g_object_get(Tracer(), "waiting", &waiting, nullptr);
    return waiting > 0;
}

bool GraphHold::WaitUntilHolding(std::chrono::milliseconds limit) const
{
    return WaitUntil([this] { return Holding(); }, limit);
}

void GraphHold::Release()
{
    g_object_set(Tracer(), "through-stop", FALSE, nullptr);
    g_object_set(Tracer(), "at-ms", static_cast<gint64>(-1), nullptr);
}

void GraphHold::KeepHeldThroughStop(bool keep) { g_object_set(Tracer(), "through-stop", gboolean(keep), nullptr); }

ProgramGraphHold::ProgramGraphHold(std::chrono::milliseconds at, std::string folder, bool throughStop)
    : m_at(at), m_folder(std::move(folder)), m_throughStop(throughStop)
{
    std::filesystem::remove_all(m_folder);
    std::filesystem::create_directories(m_folder);
}

std::vector<std::string> ProgramGraphHold::Environment(std::initializer_list<const ProgramGraphHold*> holds)
{
    std::string tracers;
    for (const ProgramGraphHold* hold : holds) {
        if (!tracers.empty())
            tracers += ';';
        tracers += "movlarkhold(at-ms=" + std::to_string(hold->m_at.count()) + ",folder=\"" + hold->m_folder + "\"" +
                   (hold->m_throughStop ? ",through-stop=true" : "") + ")";
    }
    // A registry of its own: the user's would be rewritten each time a
    // program with the test's module and one without it start in turn.
    return {"GST_PLUGIN_PATH=" + std::filesystem::path(MOVLARK_HOLD_TRACER_MODULE).parent_path().string(),
            "GST_REGISTRY=" MOVLARK_HOLD_REGISTRY, "GST_TRACERS=" + tracers};
}

bool ProgramGraphHold::Reached() const { return std::filesystem::exists(m_folder + "/held"); }

bool ProgramGraphHold::WaitUntilReached(std::chrono::milliseconds limit) const
{
    return WaitUntil([this] { return Reached(); }, limit);
}

void ProgramGraphHold::Release() const { std::ofstream(m_folder + "/release").put('\n'); }

}  // namespace movlark_test
