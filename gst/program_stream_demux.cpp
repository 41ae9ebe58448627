/*
 * Wraps the framework's MPEG program stream demultiplexer in a bin that puts a parser behind the
 * picture streams and shows every stream through a ghost pad of the same name. Signals of the
 * inner demultiplexer drive it: a stream found gets its ghost pad, one gone loses it and its
 * parser, and the end of the search is passed on. Two functions serve callers outside: one
 * registers the bin, the other tells when one more parser before the picture decoder would be
 * useless.
 */
#include "gst/program_stream_demux.h"

#include "gst/picture_decoder.h"

#include <cstring>

namespace gstmovlark {
namespace {

constexpr const char* kFrameworkDemux = "mpegpsdemux";

// The framework demultiplexer's own templates: decodebin reads a demuxer's
// kind from how many streams its templates promise, and what each carries.
GstStaticPadTemplate kSinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/mpeg, mpegversion=(int){ 1, 2 }, systemstream=(boolean)true; video/x-cdxa"));
GstStaticPadTemplate kPictureTemplate =
    GST_STATIC_PAD_TEMPLATE("video_%02x", GST_PAD_SRC, GST_PAD_SOMETIMES, GST_STATIC_CAPS_ANY);
GstStaticPadTemplate kSoundTemplate =
    GST_STATIC_PAD_TEMPLATE("audio_%02x", GST_PAD_SRC, GST_PAD_SOMETIMES, GST_STATIC_CAPS_ANY);
GstStaticPadTemplate kSubpictureTemplate =
    GST_STATIC_PAD_TEMPLATE("subpicture_%02x", GST_PAD_SRC, GST_PAD_SOMETIMES, GST_STATIC_CAPS_ANY);
GstStaticPadTemplate kPrivateTemplate =
    GST_STATIC_PAD_TEMPLATE("private_%d", GST_PAD_SRC, GST_PAD_SOMETIMES, GST_STATIC_CAPS_ANY);

struct MovlarkPsDemux {
    GstBin parent;
    // Borrowed: the bin owns it. Null when the framework could not make one, and again once
    // Dispose has run.
    GstElement* demux;
};

struct MovlarkPsDemuxClass {
    GstBinClass parent;
};

G_DEFINE_TYPE(MovlarkPsDemux, movlark_ps_demux, GST_TYPE_BIN)

using PsDemux = MovlarkPsDemux;

// Goes by the class text of the factory, so "Codec/Parser/Video" counts and "Codec/Demuxer" does
// not.
bool IsParser(GstElementFactory* factory)
{
    const char* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
    return klass && std::strstr(klass, "Parser");
}

// The highest-ranked parser of these pictures, or null.
GstElement* MakeParserFor(GstCaps* caps)
{
    GList* parsers = gst_element_factory_list_get_elements(
        GST_ELEMENT_FACTORY_TYPE_PARSER | GST_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO, GST_RANK_MARGINAL);
    // FALSE asks only that a parser's input can overlap these caps, not that it covers them whole.
    GList* fitting = gst_element_factory_list_filter(parsers, caps, GST_PAD_SINK, FALSE);
    gst_plugin_feature_list_free(parsers);
    fitting = g_list_sort(fitting, gst_plugin_feature_rank_compare_func);
    GstElement* parser = nullptr;
    // A factory that fails to make its element is passed over for the next in rank.
    for (GList* it = fitting; it && !parser; it = it->next)
        parser = gst_element_factory_create(GST_ELEMENT_FACTORY(it->data), nullptr);
    gst_plugin_feature_list_free(fitting);
    return parser;
}

// The stream's pad template by the name the framework gave its pad.
GstPadTemplate* TemplateFor(PsDemux* self, GstPad* pad)
{
    // This is the template's name, such as "video_%02x", not the pad's own. The lookup finds only
    // what the class init added, so the names there must match the framework's. A pad with no
    // template counts as private.
    GstPadTemplate* own = GST_PAD_PAD_TEMPLATE(pad);
    const char* name = own ? GST_PAD_TEMPLATE_NAME_TEMPLATE(own) : "private_%d";
    return gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(self), name);
}

// The parser between a stream and the pad shown for it, if any.
GstElement* ParserBehind(GstPad* shown)
{
    // A stream shown without a parser has the demultiplexer as its target's owner, which is no
    // parser, so the answer is null. A parser is returned with a reference the caller must drop.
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

void OnStreamFound(GstElement*, GstPad* stream, gpointer data)
{
    auto* self = static_cast<PsDemux*>(data);
    // Before caps are fixed on the pad, what it could carry decides instead. Empty or ANY caps
    // have size 0, and such a stream gets no parser.
    GstCaps* caps = gst_pad_get_current_caps(stream);
    if (!caps)
        caps = gst_pad_query_caps(stream, nullptr);
    const GstStructure* format = gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
    GstElement* parser =
        format && g_str_has_prefix(gst_structure_get_name(format), "video/") ? MakeParserFor(caps) : nullptr;
    gst_caps_unref(caps);

    // Holds one reference to whichever pad the ghost will stand for: the stream itself, or the
    // parser's output once that is linked and running.
    auto* shown = static_cast<GstPad*>(gst_object_ref(stream));
    if (parser) {
        // The parser goes into the bin before linking, since pads link only between elements under
        // the same parent.
        gst_bin_add(GST_BIN(self), parser);
        GstPad* input = gst_element_get_static_pad(parser, "sink");
        const bool linked = GST_PAD_LINK_SUCCESSFUL(gst_pad_link(stream, input));
        gst_object_unref(input);
        // A new element starts in the NULL state and would refuse data until it has caught up with
        // the bin.
        if (linked && gst_element_sync_state_with_parent(parser)) {
            gst_object_unref(shown);
            shown = gst_element_get_static_pad(parser, "src");
        } else {
            // Without its parser the stream goes on as before: decodebin
            // puts one in.
            gst_pad_unlink(stream, input);
            gst_element_set_state(parser, GST_STATE_NULL);
            gst_bin_remove(GST_BIN(self), parser);
        }
    }
    // The ghost takes the stream's name because OnStreamGone finds it again by that name.
    GstPad* ghost = gst_ghost_pad_new_from_template(GST_PAD_NAME(stream), shown, TemplateFor(self, stream));
    gst_object_unref(shown);
    gst_pad_set_active(ghost, TRUE);
    gst_element_add_pad(GST_ELEMENT(self), ghost);
}

void OnStreamGone(GstElement*, GstPad* stream, gpointer data)
{
    auto* self = static_cast<PsDemux*>(data);
    GstPad* shown = gst_element_get_static_pad(GST_ELEMENT(self), GST_PAD_NAME(stream));
    if (!shown)
        return;
    // Looked up first, while the ghost pad still has its target. The reference it returns keeps
    // the parser alive through its removal from the bin.
    GstElement* parser = ParserBehind(shown);
    gst_pad_set_active(shown, FALSE);
    gst_element_remove_pad(GST_ELEMENT(self), shown);
    gst_object_unref(shown);
    if (parser) {
        // Locked, so that a state change of the bin at the same moment cannot start the parser
        // again before it is removed.
        gst_element_set_locked_state(parser, TRUE);
        gst_element_set_state(parser, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(self), parser);
        gst_object_unref(parser);
    }
}

void OnAllStreamsFound(GstElement*, gpointer data) { gst_element_no_more_pads(GST_ELEMENT(data)); }

void movlark_ps_demux_init(PsDemux* self)
{
    self->demux = gst_element_factory_make(kFrameworkDemux, nullptr);
    if (!self->demux)
        return;
    gst_bin_add(GST_BIN(self), self->demux);
    GstPad* input = gst_element_get_static_pad(self->demux, "sink");
    GstPad* ghost = gst_ghost_pad_new_from_template(
        "sink", input, gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(self), "sink"));
    gst_object_unref(input);
    gst_element_add_pad(GST_ELEMENT(self), ghost);
    // The handlers get the bin as a bare pointer without a reference, so Dispose has to disconnect
    // them.
    g_signal_connect(self->demux, "pad-added", G_CALLBACK(OnStreamFound), self);
    g_signal_connect(self->demux, "pad-removed", G_CALLBACK(OnStreamGone), self);
    g_signal_connect(self->demux, "no-more-pads", G_CALLBACK(OnAllStreamsFound), self);
}

// The demultiplexer lets its streams go when it is let go itself, after us.
void Dispose(GObject* object)
{
    // Dispose can run more than once, hence the null test. The handlers go before the parent class
    // drops the children, or a pad removed then would call OnStreamGone on a bin being taken
    // apart.
    auto* self = reinterpret_cast<PsDemux*>(object);
    if (self->demux) {
        g_signal_handlers_disconnect_by_data(self->demux, self);
        self->demux = nullptr;
    }
    G_OBJECT_CLASS(movlark_ps_demux_parent_class)->dispose(object);
}

void movlark_ps_demux_class_init(MovlarkPsDemuxClass* klass)
{
    G_OBJECT_CLASS(klass)->dispose = &Dispose;
    auto* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &kSinkTemplate);
    gst_element_class_add_static_pad_template(element, &kPictureTemplate);
    gst_element_class_add_static_pad_template(element, &kSoundTemplate);
    gst_element_class_add_static_pad_template(element, &kSubpictureTemplate);
    gst_element_class_add_static_pad_template(element, &kPrivateTemplate);
    gst_element_class_set_static_metadata(element, "Movlark MPEG program stream demultiplexer", "Codec/Demuxer",
                                          "The framework's program stream demultiplexer, its pictures parsed",
                                          "Movlark Converter");
}

}  // namespace

bool ParserAddsNothing(GstCaps* caps, GstElementFactory* parser)
{
    // Only the first structure is read below, so caps with several alternatives, or none, keep
    // their parser.
    if (!IsParser(parser) || gst_caps_get_size(caps) != 1)
        return false;
    gboolean parsed = FALSE;
    if (!gst_structure_get_boolean(gst_caps_get_structure(caps, 0), "parsed", &parsed) || !parsed)
        return false;
    GstCaps* decoded = PictureDecoderInputCaps();
    // A subset, not an overlap: every form these caps allow must suit the decoder. Caps that leave
    // out a field the decoder requires fail here, and the parser stays.
    const bool taken = gst_caps_is_subset(caps, decoded);
    gst_caps_unref(decoded);
    return taken;
}

bool RegisterProgramStreamDemux(GstPlugin* plugin, guint rank)
{
    // Looked up only to see that it exists: without it, each bin made would have no sink pad.
    GstElementFactory* framework = gst_element_factory_find(kFrameworkDemux);
    if (!framework)
        return true;
    gst_object_unref(framework);
    return gst_element_register(plugin, kProgramStreamDemuxName, rank, movlark_ps_demux_get_type());
}

}  // namespace gstmovlark
