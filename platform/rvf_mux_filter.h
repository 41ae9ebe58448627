// The RvfMux filter: the graph's writer of the .rvf file. Its picture input
// takes decoded video, its sound input whole MP3 frames; the file is named
// with IFileSinkFilter and its rate set with IRvfMuxSettings.
#pragma once

#include "platform/gst_filter.h"
#include "platform/rvf_mux_sink.h"

#include <string>
#include <vector>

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
    FilterRole Role() const override { return FilterRole::RvfMux; }
    GstElement* Element() const override { return m_bin; }
    HRESULT JoinGraph(bool joined) override;

    // For the graph, while it renders (on a streaming thread): connect a
    // decoded picture stream, or an MP3 stream, to the inputs. False when
    // the input is taken or cannot be made.
    bool ConnectPictures(GstPad* decoded);
    bool ConnectSound(GstPad* mp3);
    // For the graph, before it first streams.
    rvf::Status Start() { return m_sink.Start(); }
    // For the graph: no input is written while it is stopped; Close before
    // the pipeline shuts down.
    void Hold() { m_sink.Hold(); }
    void Resume() { m_sink.Resume(); }
    void Close() { m_sink.Close(); }
    bool HasPictures() const { return m_sink.HasPictures(); }
    int64_t PositionNs() const { return m_sink.PositionNs(); }
    double FrameRate() const { return m_sink.FrameRate(); }

private:
    RvfMuxFilter();
    ~RvfMuxFilter() override;
    // `chain` runs from the input to the sink, already linked in the bin.
    bool Connect(GstPad* from, const std::vector<GstElement*>& chain, const char* inputName);

    GstElement* m_bin;
    RvfMuxSink m_sink;
    bool m_joinedOnce = false;
};

}  // namespace platform
