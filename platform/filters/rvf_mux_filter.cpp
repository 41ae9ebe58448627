/*
 * Puts a muxer element and the file sink behind it into one bin and answers for them through the
 * filter's interfaces. Settings go straight to the elements' properties, except the sound track
 * and the crop, which wait in members. While the graph renders, ConnectPictures and ConnectSound
 * each request an input of the muxer and show it as a pin of the bin; connected pictures also
 * start a thread that examines their source. Start then waits for that thread, settles the crop
 * and opens the sink and the muxer. Streaming threads report first data through m_primed, which
 * Primed compares with the connected inputs.
 */
#include "platform/filters/rvf_mux_filter.h"

#include "platform/graph/sound_track_choice.h"

#include "gst/rvf_file_sink.h"
#include "gst/rvf_mux.h"
#include "platform/filters/element_filter.h"
#include "platform/filters/stream_length.h"
#include "platform/graph/background_tasks.h"
#include "platform/graph/border_detection.h"
#include "rvf/crop.h"

#include <string>
#include <utility>

namespace platform {
namespace {

constexpr int kWriterNiceSteps = 2;

}  // namespace

HRESULT RvfMuxFilter::Create(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    GstElement* mux = gst_element_factory_make(gstmovlark::kRvfMuxName, nullptr);
    GstElement* sink = gst_element_factory_make(gstmovlark::kRvfFileSinkName, nullptr);
    // videoconvert is not needed until ConnectPictures, but is looked for here so that a missing
    // plugin fails the creation and not the rendering.
    if (!mux || !sink || !ElementAvailable("videoconvert")) {
        // A new element has just a floating reference; sinking it makes that reference ours, and
        // the unref then frees the element.
        for (GstElement* e : {mux, sink})
            if (e)
                gst_object_unref(gst_object_ref_sink(e));
        return REGDB_E_CLASSNOTREG;
    }
    auto filter = ComPtr<IGstFilter>::Attach(new RvfMuxFilter(mux, sink));
    return filter->QueryInterface(riid, ppv);
}

RvfMuxFilter::RvfMuxFilter(GstElement* mux, GstElement* sink)
    : m_bin(GST_ELEMENT(gst_object_ref_sink(gst_bin_new(nullptr)))), m_mux(mux), m_sink(sink)
{
    // The bin takes ownership of both elements, so m_mux and m_sink are borrowed pointers that
    // last as long as m_bin, the one reference the destructor drops.
    gst_bin_add_many(GST_BIN(m_bin), m_mux, m_sink, nullptr);
    gst_element_link(m_mux, m_sink);
    // The writer's work gives way a little to the decoder's, which sets the
    // pace.
    RunInBackground(m_mux, kWriterNiceSteps);
}

RvfMuxFilter::~RvfMuxFilter()
{
    // The search thread uses m_bin and writes m_borders, so it must end before either goes;
    // destroying a std::thread still joinable would also terminate the program.
    if (m_borderSearch.joinable())
        m_borderSearch.join();
    gst_object_unref(m_bin);
}

HRESULT RvfMuxFilter::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (OfferGstFilter(riid, ppv, this) || OfferInterface<IFileSinkFilter>(riid, ppv, this) ||
        OfferInterface<IRvfMuxSettings>(riid, ppv, this) || OfferInterface<IRvfMuxWritten>(riid, ppv, this))
        return S_OK;
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT RvfMuxFilter::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_RvfMux;
    return S_OK;
}

HRESULT RvfMuxFilter::EnumPins(IEnumPins** pins) { return EnumElementPins(this, m_bin, pins); }

HRESULT RvfMuxFilter::SetFileName(const char* fileName, const AM_MEDIA_TYPE*)
{
    if (!fileName)
        return E_POINTER;
    if (!*fileName)
        return E_INVALIDARG;
    g_object_set(m_sink, "location", fileName, nullptr);
    return S_OK;
}

double RvfMuxFilter::FrameRate() const
{
    double rate = 0;
    g_object_get(m_mux, "frame-rate", &rate, nullptr);
    return rate;
}

HRESULT RvfMuxFilter::GetFrameRate(double* framesPerSecond)
{
    if (!framesPerSecond)
        return E_POINTER;
    *framesPerSecond = FrameRate();
    return S_OK;
}

HRESULT RvfMuxFilter::SetFrameRate(double framesPerSecond)
{
    // Checked before the element sees it, so a refused rate leaves the earlier one in force.
    if (!rvf::Writer::AcceptsFrameRate(framesPerSecond))
        return E_INVALIDARG;
    g_object_set(m_mux, "frame-rate", framesPerSecond, nullptr);
    return S_OK;
}

HRESULT RvfMuxFilter::SetReplaceOutput(bool replace)
{
    g_object_set(m_sink, "replace", gboolean(replace), nullptr);
    return S_OK;
}

HRESULT RvfMuxFilter::GetWritten(RvfWrittenStreams* written)
{
    if (!written)
        return E_POINTER;
    const gstmovlark::RvfMuxInputs inputs = gstmovlark::RvfMuxInputsWritten(m_mux);
    *written = {inputs.hasPictures, inputs.hasSound, inputs.picturesEndNs, inputs.soundEndNs, inputs.allEnded};
    return S_OK;
}

namespace {

// The lookup finds a requested pad that already exists and makes none, so an input that was not
// connected gives -1.
int64_t LengthAtInput(GstElement* mux, const char* input)
{
    GstPad* pad = gst_element_get_static_pad(mux, input);
    if (!pad)
        return -1;
    const int64_t ns = StreamLengthAt(pad);
    gst_object_unref(pad);
    return ns;
}

}  // namespace

HRESULT RvfMuxFilter::GetInputLengths(int64_t* picturesNs, int64_t* soundNs)
{
    if (!picturesNs || !soundNs)
        return E_POINTER;
    *picturesNs = LengthAtInput(m_mux, "video");
    *soundNs = LengthAtInput(m_mux, "audio");
    return S_OK;
}

HRESULT RvfMuxFilter::SetSoundTrack(const char* choice)
{
    // Null and empty both clear the choice; a text that is refused leaves the earlier choice
    // standing.
    const std::string text = choice ? choice : "";
    if (!text.empty() && !IsSoundTrackChoice(text))
        return E_INVALIDARG;
    m_soundTrack = text;
    return S_OK;
}

HRESULT RvfMuxFilter::SetCrop(const char* crop)
{
    const std::string text = crop ? crop : "";
    // Just the form is checked here: whether a rectangle lies inside the pictures is for
    // ChooseCrop, once their size is known. Set the crop before the pictures connect, because
    // StartBorderSearch reads it then.
    if (text != "auto" && text != "none" && !rvf::ParseCrop(text))
        return E_INVALIDARG;
    m_crop = text;
    return S_OK;
}

// The exchange returns the flag's old value: the first JoinGraph(true) succeeds and later ones get
// VFW_E_WRONG_STATE, even after JoinGraph(false), which leaves the flag set.
HRESULT RvfMuxFilter::JoinGraph(bool joined)
{
    // One graph, once: what it connected stays in the filter. Letting go
    // needs nothing: the elements give up an unfinished file as they stop.
    if (joined && std::exchange(m_joinedOnce, true))
        return VFW_E_WRONG_STATE;
    return S_OK;
}

bool RvfMuxFilter::ConnectPictures(GstPad* decoded)
{
    if (m_inputs[kPictures])
        return false;
    // The element's input holds a few pictures itself, so the decoder goes
    // on with the next while the element writes one, with no thread between
    // them to wake for each picture.
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    // Pictures are turned as the file's orientation tags say (a phone's
    // clip is coded lying on its side) by the element itself, which reads
    // the tags and turns each picture once it has reduced it.
    GstPad* input = gst_element_request_pad_simple(m_mux, "video");
    if (!convert || !input) {
        if (convert)
            gst_object_unref(gst_object_ref_sink(convert));
        if (input)
            gst_object_unref(input);
        return false;
    }
    // The convert must be in the bin before the link below, since GStreamer refuses to link pads
    // of elements that do not share a parent.
    gst_bin_add(GST_BIN(m_bin), convert);
    GstPad* converted = gst_element_get_static_pad(convert, "src");
    const bool linked = GST_PAD_LINK_SUCCESSFUL(gst_pad_link(converted, input));
    gst_object_unref(converted);
    const bool connected = linked && Connect(decoded, convert, input, "pictures", kPictures);
    // A failed connection gives the requested pad back, or the muxer would keep an input that
    // nothing feeds.
    if (!connected)
        gst_element_release_request_pad(m_mux, input);
    gst_object_unref(input);
    // Started after the connection because the search learns the file's address by a query through
    // the new pin, which needs its peer.
    if (connected)
        StartBorderSearch();
    return connected;
}

bool RvfMuxFilter::ConnectSound(GstPad* mp3)
{
    if (m_inputs[kSound])
        return false;
    GstPad* input = gst_element_request_pad_simple(m_mux, "audio");
    if (!input)
        return false;
    // MP3 needs no conversion, so there is no chain: the pin's target is the muxer's own pad.
    const bool connected = Connect(mp3, nullptr, input, "sound", kSound);
    if (!connected)
        gst_element_release_request_pad(m_mux, input);
    gst_object_unref(input);
    return connected;
}

bool RvfMuxFilter::Connect(GstPad* from, GstElement* chainStart, GstPad* elementPad, const char* pinName, Input input)
{
    // Set before the link lets data through, so that Primed counts this input from the start. Set
    // afterwards, a quick first buffer could make m_primed 1 against 0 inputs.
    m_inputs[input] = true;
    gst_pad_add_probe(elementPad,
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      &RvfMuxFilter::OnFirstData, this, nullptr);
    // Both branches yield a reference of our own, so the one unref below suits either.
    GstPad* target = chainStart ? gst_element_get_static_pad(chainStart, "sink") : GST_PAD(gst_object_ref(elementPad));
    GstPad* pin = gst_ghost_pad_new(pinName, target);
    gst_object_unref(target);
    // The bin may already be running, and an inactive pad would refuse data as flushing.
    gst_pad_set_active(pin, TRUE);
    gst_element_add_pad(m_bin, pin);
    // A bin does not bring a child added late to its own state; left as made, the convert would
    // not accept data.
    if (chainStart)
        gst_element_sync_state_with_parent(chainStart);
    if (GST_PAD_LINK_SUCCESSFUL(gst_pad_link(from, pin)))
        return true;
    m_inputs[input] = false;
    return false;
}

GstPadProbeReturn RvfMuxFilter::OnFirstData(GstPad*, GstPadProbeInfo* info, gpointer self)
{
    // Caps, segment and tags come ahead of the first buffer and do not count. The end does, so
    // that a stream without a single buffer still primes its input.
    if ((info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) &&
        GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_EOS)
        return GST_PAD_PROBE_OK;
    auto* filter = static_cast<RvfMuxFilter*>(self);
    // Counted before the message is posted, so whoever asks Primed on receiving it finds this
    // input included. Removing the probe keeps the count to one for each input.
    ++filter->m_primed;
    gst_element_post_message(filter->m_mux, gst_message_new_application(GST_OBJECT(filter->m_mux),
                                                                          gst_structure_new_empty(kInputPrimedMessage)));
    return GST_PAD_PROBE_REMOVE;
}

bool RvfMuxFilter::Primed() const
{
    // With pictures and sound connected this needs 2; with nothing connected 0 equals 0, and the
    // answer is true.
    return m_primed.load() == int(m_inputs[kPictures].load()) + int(m_inputs[kSound].load());
}

namespace {

// The file the pictures come from, as the source upstream names it; empty
// when it does not.
std::string SourceUri(GstElement* bin)
{
    std::string uri;
    GstPad* pin = gst_element_get_static_pad(bin, "pictures");
    if (!pin)
        return uri;
    GstQuery* query = gst_query_new_uri();
    gchar* text = nullptr;
    // The query travels upstream from the pin. Parsing hands over a copy of the text, which is
    // ours to free.
    if (gst_pad_peer_query(pin, query))
        gst_query_parse_uri(query, &text);
    if (text)
        uri = text;
    g_free(text);
    gst_query_unref(query);
    gst_object_unref(pin);
    return uri;
}

}  // namespace

void RvfMuxFilter::StartBorderSearch()
{
    // A second search must not be assigned over a thread still joinable, which would terminate the
    // program.
    if (m_crop == "none" || m_borderSearch.joinable())
        return;
    // A search of its own, on another thread, so that it runs while the
    // graph prerolls rather than after it. A rectangle given needs only
    // the pictures' size.
    const int samples = rvf::ParseCrop(m_crop) ? 0 : kBorderSamples;
    m_borderSearch = std::thread([this, samples] {
        // Without an address m_borders keeps its defaults, and ChooseCrop treats that as nothing
        // found. The thread takes no lock: ChooseCrop joins it before reading the result.
        const std::string uri = SourceUri(m_bin);
        if (!uri.empty())
            m_borders = SearchBorders(uri, samples);
    });
}

rvf::Status RvfMuxFilter::ChooseCrop()
{
    g_object_set(m_mux, "crop", "", nullptr);
    if (m_borderSearch.joinable())
        m_borderSearch.join();
    if (!m_inputs[kPictures] || m_crop == "none")
        return rvf::Status::Ok();
    const BorderSearch& search = m_borders;
    const std::optional<rvf::CropRect> asked = rvf::ParseCrop(m_crop);
    // No rectangle here means "auto", as "none" has returned above and SetCrop lets no other text
    // in.
    if (!asked) {
        // Found or not, the conversion goes on: without bars found it shows
        // the whole picture.
        if (search.crop)
            g_object_set(m_mux, "crop", rvf::CropText(*search.crop).c_str(), nullptr);
        return rvf::Status::Ok();
    }
    // A rectangle asked for by the user is an error when it cannot be checked, unlike the
    // automatic search, which may find nothing.
    if (search.storedWidth <= 0)
        return rvf::Status::Error("The crop " + m_crop + " cannot be checked: the size of the pictures is unknown.");
    if (!rvf::CropFits(*asked, search.storedWidth, search.storedHeight))
        return rvf::Status::Error("The crop " + m_crop + " does not lie inside the pictures, which are " +
                                  std::to_string(search.storedWidth) + " x " + std::to_string(search.storedHeight) +
                                  " pixels.");
    // The size found replaces any frame size in the setting, so the element gets the rectangle
    // with the dimensions it was checked against.
    rvf::CropRect crop = *asked;
    crop.frameWidth = search.storedWidth;
    crop.frameHeight = search.storedHeight;
    g_object_set(m_mux, "crop", rvf::CropText(crop).c_str(), nullptr);
    return rvf::Status::Ok();
}

rvf::Status RvfMuxFilter::Start()
{
    std::string message;
    // The crop comes first, so a refused one stops the start before the sink is opened. The muxer
    // is opened after the sink, and not at all if the sink fails.
    if (const rvf::Status cropped = ChooseCrop(); !cropped)
        return cropped;
    if (!gstmovlark::RvfFileSinkOpen(m_sink, &message) || !gstmovlark::RvfMuxOpen(m_mux, &message))
        return rvf::Status::Error(message);
    return rvf::Status::Ok();
}

int64_t RvfMuxFilter::PositionNs() const { return gstmovlark::RvfMuxPositionNs(m_mux); }

}  // namespace platform
