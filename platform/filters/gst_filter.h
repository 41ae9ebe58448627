// How the filter graph sees the filters and pins of this layer: the
// framework element behind each, and the part it plays in the graph. These
// interfaces are the layer's own; the program never asks for them.
#pragma once

#include "platform/com/com_object.h"
#include "platform/com/dshow.h"

#include <gst/gst.h>

#include <vector>

namespace platform {

enum class FilterRole { Source, RvfMux, Encoder, Element };

inline constexpr IID IID_IGstFilter = {0x6C1B0D4A, 0x93F2, 0x4E57, {0xA1, 0x0E, 0x5D, 0x2B, 0x7C, 0x44, 0x19, 0xE3}};
inline constexpr IID IID_IGstPin = {0x6C1B0D4B, 0x93F2, 0x4E57, {0xA1, 0x0E, 0x5D, 0x2B, 0x7C, 0x44, 0x19, 0xE3}};

struct IGstFilter : IBaseFilter {
    static constexpr const IID& iid = IID_IGstFilter;
    virtual FilterRole Role() const = 0;
    // The element the filter brings into the pipeline. The filter keeps a
    // reference of its own for as long as it lives.
    virtual GstElement* Element() const = 0;
    // The graph has taken the filter in (true) or let it go (false). Letting
    // go happens after streaming has stopped; a filter that writes a file
    // gives up an unfinished one then.
    virtual HRESULT JoinGraph(bool joined) = 0;

protected:
    ~IGstFilter() = default;
};

struct IGstPin : IPin {
    static constexpr const IID& iid = IID_IGstPin;
    virtual GstPad* Pad() const = 0;
    // The filter the pin belongs to (no reference added).
    virtual IBaseFilter* Owner() const = 0;

protected:
    ~IGstPin() = default;
};

// What every filter of this layer answers to: IUnknown, IBaseFilter and
// IGstFilter, all as the one IGstFilter. True when `riid` is one of them.
inline bool OfferGstFilter(REFIID riid, void** ppv, IGstFilter* filter)
{
    if (!(riid == IID_IUnknown || riid == IID_IBaseFilter || riid == IID_IGstFilter))
        return false;
    filter->AddRef();
    *ppv = filter;
    return true;
}

// Whether the framework has the element `name` on this machine.
inline bool ElementAvailable(const char* name)
{
    GstElementFactory* factory = gst_element_factory_find(name);
    if (!factory)
        return false;
    gst_object_unref(factory);
    return true;
}

// Hands out a fixed list, one item at a time.
template <class IEnum, class Item>
class ListEnumerator final : public ComObject<IEnum> {
public:
    explicit ListEnumerator(std::vector<ComPtr<Item>> items) : m_items(std::move(items)) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IEnum::iid) {
            this->AddRef();
            *ppv = static_cast<IEnum*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT Next(ULONG count, Item** items, ULONG* fetched) override
    {
        if (!items)
            return E_POINTER;
        ULONG n = 0;
        while (n < count && m_position < m_items.size()) {
            items[n] = m_items[m_position++].Get();
            items[n]->AddRef();
            ++n;
        }
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        m_position = 0;
        return S_OK;
    }

private:
    std::vector<ComPtr<Item>> m_items;
    size_t m_position = 0;
};

}  // namespace platform
