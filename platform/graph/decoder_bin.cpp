#include "platform/graph/decoder_bin.h"

#include <mutex>

namespace platform {
namespace {

// Set on a child whose error waits for it to reach the paused state; the
// value holds the first such error.
constexpr const char* kHeldError = "movlark-held-error";
// Set on a child once it has reached the paused state.
constexpr const char* kStarted = "movlark-started";

GstBinClass* g_decodeBinClass = nullptr;  // the framework's, which ours derives from
GstBinClass* g_plainBinClass = nullptr;   // a bin's own handling: it passes a message on

bool ReachedPause(GstMessage* message)
{
    GstState old = GST_STATE_VOID_PENDING, now = GST_STATE_VOID_PENDING;
    gst_message_parse_state_changed(message, &old, &now, nullptr);
    return old == GST_STATE_READY && now == GST_STATE_PAUSED;
}

bool GoingDown(GstBin* bin)
{
    GST_OBJECT_LOCK(bin);
    const bool down = GST_STATE_TARGET(bin) < GST_STATE_PAUSED;
    GST_OBJECT_UNLOCK(bin);
    return down;
}

// Passes an error on to the graph as a bin passes any message it does not
// keep. The framework's bin may have passed the same error already; the
// graph takes the first error of a run and ignores the rest.
void PassOn(GstBin* bin, GstMessage* error)
{
    if (!GoingDown(bin))
        g_plainBinClass->handle_message(bin, error);
    else
        gst_message_unref(error);
}

void HandleMessage(GstBin* bin, GstMessage* message)
{
    // Streaming threads of different children post at once; the marks on
    // one child are read and written by its threads alone, under the lock.
    static std::mutex mutex;
    GstObject* from = GST_MESSAGE_SRC(message);
    GstMessage* release = nullptr;
    if (from && GST_IS_ELEMENT(from) && GST_OBJECT_PARENT(from) == GST_OBJECT(bin)) {
        std::lock_guard lock(mutex);
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            if (g_object_get_data(G_OBJECT(from), kStarted))
                release = gst_message_ref(message);
            else if (!g_object_get_data(G_OBJECT(from), kHeldError))
                g_object_set_data_full(G_OBJECT(from), kHeldError, gst_message_ref(message),
                                       reinterpret_cast<GDestroyNotify>(gst_message_unref));
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_STATE_CHANGED && ReachedPause(message)) {
            g_object_set_data(G_OBJECT(from), kStarted, GINT_TO_POINTER(1));
            // An error that came while the element was still starting: it
            // started all the same, so the bin will not try another.
            release = static_cast<GstMessage*>(g_object_steal_data(G_OBJECT(from), kHeldError));
        }
    }
    g_decodeBinClass->handle_message(bin, message);
    if (release)
        PassOn(bin, release);
}

void ClassInit(gpointer klass, gpointer)
{
    g_decodeBinClass = GST_BIN_CLASS(g_type_class_peek_parent(klass));
    g_plainBinClass = GST_BIN_CLASS(g_type_class_peek(GST_TYPE_BIN));
    GST_BIN_CLASS(klass)->handle_message = &HandleMessage;
}

GType DecoderBinType()
{
    static GType type = [] {
        GstElementFactory* factory = gst_element_factory_find("decodebin");
        if (!factory)
            return G_TYPE_INVALID;
        GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory));
        gst_object_unref(factory);
        if (!loaded)
            return G_TYPE_INVALID;
        const GType parent = gst_element_factory_get_element_type(GST_ELEMENT_FACTORY(loaded));
        gst_object_unref(loaded);
        GTypeQuery sizes{};
        g_type_query(parent, &sizes);
        if (sizes.type == G_TYPE_INVALID)
            return G_TYPE_INVALID;
        GTypeInfo info{};
        info.class_size = static_cast<guint16>(sizes.class_size);
        info.class_init = &ClassInit;
        info.instance_size = static_cast<guint16>(sizes.instance_size);
        return g_type_register_static(parent, "MovlarkDecoderBin", &info, GTypeFlags(0));
    }();
    return type;
}

}  // namespace

GstElement* MakeDecoderBin()
{
    const GType type = DecoderBinType();
    if (type == G_TYPE_INVALID)
        return gst_element_factory_make("decodebin", nullptr);
    return GST_ELEMENT(g_object_new(type, nullptr));
}

}  // namespace platform
