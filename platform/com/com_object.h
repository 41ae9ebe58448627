// Reference counting shared by the media layer's own objects.
#pragma once

#include "platform/com/com.h"

#include <atomic>
#include <cstdint>

namespace platform {

// Counts references for every interface the object derives from: the one
// AddRef/Release here overrides those of all of them. An object starts with
// one reference, owned by whoever created it.
template <class... Interfaces>
class ComObject : public Interfaces... {
public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    uint32_t AddRef() override { return ++m_references; }
    uint32_t Release() override
    {
        const uint32_t left = --m_references;
        if (left == 0)
            LastReleased();
        return left;
    }

protected:
    virtual ~ComObject() = default;
    // The last reference has gone: the object ends here, unless it has
    // something to finish first.
    virtual void LastReleased() { delete this; }

private:
    std::atomic<uint32_t> m_references{1};
};

// QueryInterface helper: hands out `object` as I when `riid` names I.
template <class I, class Object>
bool OfferInterface(REFIID riid, void** ppv, Object* object)
{
    if (!(riid == I::iid))
        return false;
    I* as = object;
    as->AddRef();
    *ppv = as;
    return true;
}

}  // namespace platform
