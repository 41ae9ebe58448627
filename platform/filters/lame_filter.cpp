#include "platform/filters/lame_filter.h"

#include "platform/graph/background_tasks.h"
#include "platform/filters/element_filter.h"
#include "platform/filters/encoder_delay.h"
#include "platform/filters/stereo_downmix.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace platform {
namespace {

// Rates the device's decoder plays at full quality; the resampler picks the
// one nearest the source's and leaves a matching source untouched.
constexpr const char* kEncoderInput = "audio/x-raw, rate=(int){ 48000, 44100, 32000 }, channels=(int)[ 1, 2 ]";
// 128 kbit/s at a constant rate: with full-screen pictures at the highest
// rate the writer accepts, the file stays within what the device's disk
// delivers.
constexpr int kBitrateKbps = 128;
constexpr char kEncoderName[] = "encoder";
// The encoder needs under half as much CPU as the pictures' decoding, so a
// few steps lower it still keeps up. Not the lowest priority: beside another
// program's busy threads it would get a sixtieth of a CPU and the whole
// conversion would wait for its sound (a 1 s clip took 30 s beside two busy
// loops on two CPUs).
constexpr int kEncoderNiceSteps = 5;

GstElement* MakeEncoderBin()
{
    // The queue gives the encoding a thread of its own, apart from the
    // decoder's, and one that gives way to the pictures' decoding.
    const char* names[] = {"queue", "audioconvert", "audioresample", "capsfilter", "lamemp3enc", "mpegaudioparse"};
    constexpr int kCount = 6;
    enum { kQueue, kConvert, kResample, kFilter, kEncoder, kParser };
    GstElement* elements[kCount] = {};
    bool complete = true;
    for (int i = 0; i < kCount; ++i) {
        elements[i] = gst_element_factory_make(names[i], nullptr);
        complete = complete && elements[i];
    }
    if (!complete) {
        for (GstElement* e : elements)
            if (e)
                gst_object_unref(gst_object_ref_sink(e));
        return nullptr;
    }
    RunInBackground(elements[kQueue], kEncoderNiceSteps);
    GstCaps* caps = gst_caps_from_string(kEncoderInput);
    g_object_set(elements[kFilter], "caps", caps, nullptr);
    gst_caps_unref(caps);
    gst_object_set_name(GST_OBJECT(elements[kEncoder]), kEncoderName);
    MixToStereoBeforeNegotiation(elements[kConvert], elements[kFilter]);
    gst_util_set_object_arg(G_OBJECT(elements[kEncoder]), "target", "bitrate");
    gst_util_set_object_arg(G_OBJECT(elements[kEncoder]), "encoding-engine-quality", "fast");
    g_object_set(elements[kEncoder], "bitrate", kBitrateKbps, "cbr", TRUE, nullptr);

    GstElement* bin = gst_bin_new(nullptr);
    for (GstElement* e : elements)
        gst_bin_add(GST_BIN(bin), e);
    for (int i = 0; i + 1 < kCount; ++i)
        gst_element_link(elements[i], elements[i + 1]);
    GstPad* first = gst_element_get_static_pad(elements[kQueue], "sink");
    GstPad* last = gst_element_get_static_pad(elements[kParser], "src");
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", first));
    GstPad* output = gst_ghost_pad_new("src", last);
    gst_element_add_pad(bin, output);
    GstPad* encoderInput = gst_element_get_static_pad(elements[kEncoder], "sink");
    MakeUpForMp3Delay(elements[kQueue], encoderInput, output);
    gst_object_unref(encoderInput);
    gst_object_unref(first);
    gst_object_unref(last);
    return bin;
}

}  // namespace

HRESULT LameFilter::Create(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    GstElement* bin = MakeEncoderBin();
    if (!bin)
        return REGDB_E_CLASSNOTREG;
    auto filter = ComPtr<IGstFilter>::Attach(new LameFilter(bin));
    return filter->QueryInterface(riid, ppv);
}

LameFilter::LameFilter(GstElement* bin)
    : m_bin(GST_ELEMENT(gst_object_ref_sink(bin))),
      m_input(gst_element_get_static_pad(m_bin, "sink")),
      m_output(gst_element_get_static_pad(m_bin, "src"))
{
}

LameFilter::~LameFilter()
{
    gst_object_unref(m_input);
    gst_object_unref(m_output);
    gst_object_unref(m_bin);
}

HRESULT LameFilter::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (OfferGstFilter(riid, ppv, this) || OfferInterface<IMp3EncoderSettings>(riid, ppv, this))
        return S_OK;
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT LameFilter::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_LameEncoder;
    return S_OK;
}

HRESULT LameFilter::EnumPins(IEnumPins** pins) { return EnumElementPins(this, m_bin, pins); }

HRESULT LameFilter::JoinGraph(bool joined)
{
    // One graph, once: what it connected stays in the filter.
    if (joined && std::exchange(m_joinedOnce, true))
        return VFW_E_WRONG_STATE;
    return S_OK;
}

HRESULT LameFilter::SetBitrate(int kbps)
{
    if (std::find(std::begin(kMp3EncoderKbps), std::end(kMp3EncoderKbps), kbps) == std::end(kMp3EncoderKbps))
        return E_INVALIDARG;
    GstElement* encoder = gst_bin_get_by_name(GST_BIN(m_bin), kEncoderName);
    if (!encoder)
        return E_UNEXPECTED;
    g_object_set(encoder, "bitrate", kbps, nullptr);
    gst_object_unref(encoder);
    return S_OK;
}

GstPad* LameFilter::TakeInput()
{
    if (m_inputTaken)
        return nullptr;
    m_inputTaken = true;
    return m_input;
}

}  // namespace platform
