// The RvfMux filter: the rvfmux element behind the filter's interfaces. The
// file named with IFileSinkFilter is written by an rvffilesink after the
// element, which puts it in place at the end; IRvfMuxSettings sets the
// element's frame-rate and the sink's replace; IRvfMuxWritten tells how far
// the element has taken each input.
#pragma once

#include <string>
#include "platform/filters/gst_filter.h"
#include "platform/graph/border_detection.h"
#include "rvf/writer.h"

#include <atomic>
#include <thread>

namespace platform {

class RvfMuxFilter final : public ComObject<IGstFilter, IFileSinkFilter, IRvfMuxSettings, IRvfMuxWritten> {
public:
    static HRESULT Create(REFIID riid, void** ppv);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT EnumPins(IEnumPins** pins) override;
    HRESULT SetFileName(const char* fileName, const AM_MEDIA_TYPE* mediaType) override;
    HRESULT GetFrameRate(double* framesPerSecond) override;
    HRESULT SetFrameRate(double framesPerSecond) override;
    HRESULT SetReplaceOutput(bool replace) override;
    HRESULT GetWritten(RvfWrittenStreams* written) override;
    HRESULT GetInputLengths(int64_t* picturesNs, int64_t* soundNs) override;
    HRESULT SetSoundTrack(const char* choice) override;
    HRESULT SetCrop(const char* crop) override;
    FilterRole Role() const override { return FilterRole::RvfMux; }
    GstElement* Element() const override { return m_bin; }
    HRESULT JoinGraph(bool joined) override;

    // For the graph, while it renders (on a streaming thread): connect a
    // decoded picture stream, or an MP3 stream, to the element. False when
    // the input is taken or cannot be made.
    bool ConnectPictures(GstPad* decoded);
    bool ConnectSound(GstPad* mp3);
    bool HasPictures() const { return m_inputs[kPictures].load(); }
    // Every connected input has brought its first buffer, or its end: the
    // streams have come as far as the element, which holds them there
    // until the graph runs.
    bool Primed() const;
    // For the graph, before it first streams: chooses the pictures' crop and
    // makes the file; why not, when it cannot.
    rvf::Status Start();
    int64_t PositionNs() const;
    double FrameRate() const;
    const std::string& SoundTrack() const { return m_soundTrack; }

private:
    enum Input { kPictures = 0, kSound = 1 };
    RvfMuxFilter(GstElement* mux, GstElement* sink);
    ~RvfMuxFilter() override;
    // Links `from` to `elementPad`, through the chain that starts at
    // `chainStart` when there is one, by a new pin named `pinName`.
    bool Connect(GstPad* from, GstElement* chainStart, GstPad* elementPad, const char* pinName, Input input);
    // Looks at the file's pictures for the crop, beside the graph's own
    // start; ChooseCrop waits for it and sets the element's crop as the
    // setting asks (why not, when the setting's rectangle is outside the
    // picture).
    void StartBorderSearch();
    rvf::Status ChooseCrop();
    static GstPadProbeReturn OnFirstData(GstPad* pad, GstPadProbeInfo* info, gpointer self);

    GstElement* m_bin;
    GstElement* m_mux;
    GstElement* m_sink;
    std::atomic<bool> m_inputs[2] = {false, false};
    std::atomic<int> m_primed{0};
    bool m_joinedOnce = false;
    std::string m_soundTrack;  // set before the graph renders
    std::string m_crop = "auto";
    std::thread m_borderSearch;
    BorderSearch m_borders;  // the search's, read once it has ended
};

// The bus message a connected input posts when its first data has come.
inline constexpr const char* kInputPrimedMessage = "movlark-rvfmux-input-primed";

}  // namespace platform
