/*
 * Registers bins that each wrap one framework demultiplexer and show its streams as ghost pads. A
 * table row describes each bin: its type carries the row as class data, from which the class takes
 * its templates and the instance its inner element. When the inner demultiplexer announces a
 * stream, a video one is linked through a parser where one can be made and started, and the ghost
 * pad then shows the parser's output; other streams are shown directly. The ghost keeps the
 * stream's name, which is how it is found again when the stream goes.
 */
#include "gst/parsing_demux.h"

#include "gst/picture_decoder.h"

#include <cstring>

namespace gstmovlark {
namespace {

// Each with the framework's own templates, written out here: the registry
// reads an element's templates when it is registered, and the framework's
// may not be known yet then (a registry scan loads plugins in any order).
// The streams' caps are left open: each comes out of its parser, or as the
// framework gives it.
struct Wrapped {
    const char* name;
    const char* typeName;
    // Factory name of the element that InstanceInit puts inside.
    const char* framework;
    const char* longName;
    const char* inputCaps;
    // ClassInit walks this until the null, so with five places a row can hold four names at most.
    const char* streamNames[5];  // templates of the streams, up to a null
};

const Wrapped kWrapped[] = {
    {kProgramStreamDemuxName, "MovlarkPsDemux", "mpegpsdemux", "Movlark MPEG program stream demultiplexer",
     "video/mpeg, mpegversion=(int){ 1, 2 }, systemstream=(boolean)true; video/x-cdxa",
     {"video_%02x", "audio_%02x", "subpicture_%02x", "private_%d", nullptr}},
    {kAviDemuxName, "MovlarkAviDemux", "avidemux", "Movlark AVI demultiplexer", "video/x-msvideo",
     {"video_%u", "audio_%u", "subpicture_%u", "subtitle_%u", nullptr}},
};

struct ParsingDemux {
    GstBin parent;
    // Borrowed: the bin owns it. Null when the factory could not make one, and after Dispose.
    GstElement* demux;
};

struct ParsingDemuxClass {
    GstBinClass parent;
    // Set in ClassInit, before an instance exists to read it; points into the static table.
    const Wrapped* wrapped;
};

// Shared by both types, which is sound because both derive directly from GstBin.
GObjectClass* gBinClass = nullptr;

bool IsParser(GstElementFactory* factory)
{
    const char* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
    return klass && std::strstr(klass, "Parser");
}

// The highest-ranked parser of these pictures, or null.
GstElement* MakeParserFor(GstCaps* caps)
{
    // Parsers ranked below marginal are left out, so one that was switched off by rank is not
    // picked here either.
    GList* parsers = gst_element_factory_list_get_elements(
        GST_ELEMENT_FACTORY_TYPE_PARSER | GST_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO, GST_RANK_MARGINAL);
    GList* fitting = gst_element_factory_list_filter(parsers, caps, GST_PAD_SINK, FALSE);
    gst_plugin_feature_list_free(parsers);
    fitting = g_list_sort(fitting, gst_plugin_feature_rank_compare_func);
    GstElement* parser = nullptr;
    // Sorted highest rank first; a factory that cannot create its element is passed over for the
    // next.
    for (GList* it = fitting; it && !parser; it = it->next)
        parser = gst_element_factory_create(GST_ELEMENT_FACTORY(it->data), nullptr);
    gst_plugin_feature_list_free(fitting);
    return parser;
}

// Our template of the same name as the one the framework made the stream's
// pad from.
GstPadTemplate* TemplateFor(ParsingDemux* self, GstPad* stream)
{
    // A stream made from "audio_%02x" finds our "audio_%02x". Null when the pad has no template or
    // ours has none of that name; the ghost is then made without one.
    GstPadTemplate* own = GST_PAD_PAD_TEMPLATE(stream);
    return own ? gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(self), GST_PAD_TEMPLATE_NAME_TEMPLATE(own))
               : nullptr;
}

// The parser between a stream and the pad shown for it, if any.
GstElement* ParserBehind(GstPad* shown)
{
    // Returns the parser with a reference the caller must drop. For a stream shown directly the
    // target belongs to the demultiplexer, which is no parser, so the answer is null.
    GstPad* target = gst_ghost_pad_get_target(GST_GHOST_PAD(shown));
    if (!target)
        return nullptr;
    GstElement* owner = gst_pad_get_parent_element(target);
    gst_object_unref(target);
    if (owner && IsParser(gst_element_get_factory(owner)))
        return owner;
    if (owner)
        gst_object_unref(owner);
    return nullptr;
}

// Runs when the demultiplexer adds a pad, usually while data is already flowing, so the parser has
// to be linked and running before its output is shown.
void OnStreamFound(GstElement*, GstPad* stream, gpointer data)
{
    auto* self = static_cast<ParsingDemux*>(data);
    GstCaps* caps = gst_pad_get_current_caps(stream);
    // No caps may be set on the pad yet; what it could carry then decides.
    if (!caps)
        caps = gst_pad_query_caps(stream, nullptr);
    const GstStructure* format = gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
    GstElement* parser =
        format && g_str_has_prefix(gst_structure_get_name(format), "video/") ? MakeParserFor(caps) : nullptr;
    // The format belongs to these caps, so they are let go only after its last use.
    gst_caps_unref(caps);

    // Holds one reference to whichever pad is shown: the stream, or the parser's output swapped in
    // below. One unref after the ghost is made serves both.
    auto* shown = static_cast<GstPad*>(gst_object_ref(stream));
    if (parser) {
        gst_bin_add(GST_BIN(self), parser);
        GstPad* input = gst_element_get_static_pad(parser, "sink");
        const bool linked = GST_PAD_LINK_SUCCESSFUL(gst_pad_link(stream, input));
        if (linked && gst_element_sync_state_with_parent(parser)) {
            gst_object_unref(shown);
            shown = gst_element_get_static_pad(parser, "src");
        } else {
            // Without its parser the stream goes on as before: decodebin
            // puts one in.
            gst_pad_unlink(stream, input);
            // An element must be in the NULL state before its last reference goes, and leaving the
            // bin drops that one.
            gst_element_set_state(parser, GST_STATE_NULL);
            gst_bin_remove(GST_BIN(self), parser);
        }
        gst_object_unref(input);
    }
    GstPadTemplate* kind = TemplateFor(self, stream);
    GstPad* ghost = kind ? gst_ghost_pad_new_from_template(GST_PAD_NAME(stream), shown, kind)
                         : gst_ghost_pad_new(GST_PAD_NAME(stream), shown);
    gst_object_unref(shown);
    if (!ghost)
        return;
    // Activated before it is added, since the bin may already be past the state change that would
    // activate it.
    gst_pad_set_active(ghost, TRUE);
    gst_element_add_pad(GST_ELEMENT(self), ghost);
}

void OnStreamGone(GstElement*, GstPad* stream, gpointer data)
{
    auto* self = static_cast<ParsingDemux*>(data);
    GstPad* shown = gst_element_get_static_pad(GST_ELEMENT(self), GST_PAD_NAME(stream));
    if (!shown)
        return;
    // Looked up while the ghost still leads to it; the reference kept here holds the parser
    // through its removal from the bin.
    GstElement* parser = ParserBehind(shown);
    gst_pad_set_active(shown, FALSE);
    gst_element_remove_pad(GST_ELEMENT(self), shown);
    gst_object_unref(shown);
    if (parser) {
        // Locked, so a state change of the bin at the same moment cannot start the parser again
        // between its stop and its removal.
        gst_element_set_locked_state(parser, TRUE);
        gst_element_set_state(parser, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(self), parser);
        gst_object_unref(parser);
    }
}

void OnAllStreamsFound(GstElement*, gpointer data) { gst_element_no_more_pads(GST_ELEMENT(data)); }

// The class passed in is that of the type being made, so one function serves both rows. Without
// the framework's element the bin stays empty, with no sink pad.
void InstanceInit(GTypeInstance* instance, gpointer klass)
{
    auto* self = reinterpret_cast<ParsingDemux*>(instance);
    self->demux = gst_element_factory_make(static_cast<ParsingDemuxClass*>(klass)->wrapped->framework, nullptr);
    if (!self->demux)
        return;
    gst_bin_add(GST_BIN(self), self->demux);
    GstPad* input = gst_element_get_static_pad(self->demux, "sink");
    GstPad* ghost = gst_ghost_pad_new_from_template(
        "sink", input, gst_element_class_get_pad_template(GST_ELEMENT_CLASS(klass), "sink"));
    gst_object_unref(input);
    gst_element_add_pad(GST_ELEMENT(self), ghost);
    g_signal_connect(self->demux, "pad-added", G_CALLBACK(OnStreamFound), self);
    g_signal_connect(self->demux, "pad-removed", G_CALLBACK(OnStreamGone), self);
    g_signal_connect(self->demux, "no-more-pads", G_CALLBACK(OnAllStreamsFound), self);
}

// The demultiplexer lets its streams go when it is let go itself, after us.
void Dispose(GObject* object)
{
    auto* self = reinterpret_cast<ParsingDemux*>(object);
    if (self->demux) {
        // The bin's own dispose removes its children; the handlers go first so that none is called
        // on a half-disposed bin. Dispose can run more than once, hence the null.
        g_signal_handlers_disconnect_by_data(self->demux, self);
        self->demux = nullptr;
    }
    gBinClass->dispose(object);
}

void ClassInit(gpointer klass, gpointer data)
{
    const auto* wrapped = static_cast<const Wrapped*>(data);
    static_cast<ParsingDemuxClass*>(klass)->wrapped = wrapped;
    gBinClass = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
    G_OBJECT_CLASS(klass)->dispose = &Dispose;
    auto* element = GST_ELEMENT_CLASS(klass);
    GstCaps* input = gst_caps_from_string(wrapped->inputCaps);
    gst_element_class_add_pad_template(element, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, input));
    gst_caps_unref(input);
    // decodebin reads a demultiplexer's kind from how many streams its
    // templates promise.
    GstCaps* any = gst_caps_new_any();
    for (const char* const* name = wrapped->streamNames; *name; ++name)
        gst_element_class_add_pad_template(element, gst_pad_template_new(*name, GST_PAD_SRC, GST_PAD_SOMETIMES, any));
    gst_caps_unref(any);
    gst_element_class_set_static_metadata(element, wrapped->longName, "Codec/Demuxer",
                                          "The framework's demultiplexer, its pictures parsed",
                                          "Movlark Converter");
}

// A type name can be registered only once in a process, so a repeated call returns the existing
// type. The row is kept by address as class data and must outlive the type, as the static table
// does.
GType TypeOf(const Wrapped& wrapped)
{
    if (const GType known = g_type_from_name(wrapped.typeName))
        return known;
    const GTypeInfo info = {sizeof(ParsingDemuxClass), nullptr, nullptr, &ClassInit, nullptr, &wrapped,
                            sizeof(ParsingDemux), 0, &InstanceInit, nullptr};
    return g_type_register_static(GST_TYPE_BIN, wrapped.typeName, &info, GTypeFlags(0));
}

}  // namespace

bool ParserAddsNothing(GstCaps* caps, GstElementFactory* parser)
{
    // Only the first structure is examined below, so caps with several alternatives, or none, are
    // refused and the parser stays.
    if (!IsParser(parser) || gst_caps_get_size(caps) != 1)
        return false;
    gboolean parsed = FALSE;
    if (!gst_structure_get_boolean(gst_caps_get_structure(caps, 0), "parsed", &parsed) || !parsed)
        return false;
    GstCaps* decoded = PictureDecoderInputCaps();
    // A subset, not a mere overlap: every form these caps allow must be one the decoder accepts.
    // Caps without a "parsed" field never get this far.
    const bool taken = gst_caps_is_subset(caps, decoded);
    gst_caps_unref(decoded);
    return taken;
}

bool RegisterParsingDemuxers(GstPlugin* plugin, guint rank)
{
    for (const Wrapped& wrapped : kWrapped)
        if (!gst_element_register(plugin, wrapped.name, rank, TypeOf(wrapped)))
            return false;
    return true;
}

}  // namespace gstmovlark
