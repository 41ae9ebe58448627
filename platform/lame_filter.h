// The LAME filter: encodes decoded sound to MP3 that the device's decoder
// plays, and cuts it into whole frames for the RvfMux filter.
#pragma once

#include "platform/gst_filter.h"

namespace platform {

class LameFilter final : public ComObject<IGstFilter, IMp3EncoderSettings> {
public:
    // Fails with REGDB_E_CLASSNOTREG where the encoder is not installed.
    static HRESULT Create(REFIID riid, void** ppv);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT EnumPins(IEnumPins** pins) override;
    FilterRole Role() const override { return FilterRole::Encoder; }
    GstElement* Element() const override { return m_bin; }
    HRESULT JoinGraph(bool joined) override;

    // IMp3EncoderSettings
    HRESULT SetBitrate(int kbps) override;

    // Used once, by the graph while it renders; null once taken.
    GstPad* TakeInput();
    GstPad* Output() const { return m_output; }

private:
    explicit LameFilter(GstElement* bin);
    ~LameFilter() override;

    GstElement* m_bin;
    GstPad* m_input;
    GstPad* m_output;
    bool m_inputTaken = false;
    bool m_joinedOnce = false;
};

}  // namespace platform
