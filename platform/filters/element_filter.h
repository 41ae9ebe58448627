// A filter over one framework element: the source filter of a file, and the
// elements the framework chose while rendering.
#pragma once

#include "platform/filters/gst_filter.h"

namespace platform {

class ElementFilter final : public ComObject<IGstFilter> {
public:
    // Takes a reference to `element` (sinking a floating one).
    ElementFilter(GstElement* element, FilterRole role);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT EnumPins(IEnumPins** pins) override;
    FilterRole Role() const override { return m_role; }
    GstElement* Element() const override { return m_element; }
    HRESULT JoinGraph(bool) override { return S_OK; }

private:
    ~ElementFilter() override;

    GstElement* m_element;
    FilterRole m_role;
};

// An enumerator over the element's pads, as pins of `owner`.
HRESULT EnumElementPins(IBaseFilter* owner, GstElement* element, IEnumPins** pins);

// The source filter for a file: a file reader whose one output pin carries
// the file's bytes. Fails with a result that says why nothing can be read
// there: missing, not a plain file, or not readable.
HRESULT CreateFileSource(const char* path, IGstFilter** filter);

}  // namespace platform
