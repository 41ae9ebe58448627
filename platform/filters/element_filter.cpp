/*
 * Presents single GStreamer elements as COM filters and their pads as pins. CreateFileSource
 * checks a path and wraps a filesrc element in an ElementFilter; EnumElementPins walks an
 * element's pads and makes a new ElementPin for each, so two enumerations give different pin
 * objects for the same pad. A pin holds references to its filter and its pad, while the filter
 * holds only its element, so the two never keep each other alive.
 */
#include "platform/filters/element_filter.h"

#include "platform/com/stable_class_id.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

class ElementPin final : public ComObject<IGstPin> {
public:
    ElementPin(IBaseFilter* owner, GstPad* pad) : m_owner(owner), m_pad(GST_PAD(gst_object_ref(pad)))
    {
        m_owner->AddRef();
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IPin || riid == IID_IGstPin) {
            AddRef();
            *ppv = static_cast<IGstPin*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT QueryDirection(PIN_DIRECTION* direction) override
    {
        if (!direction)
            return E_POINTER;
        *direction = GST_PAD_IS_SRC(m_pad) ? PINDIR_OUTPUT : PINDIR_INPUT;
        return S_OK;
    }
    // Lent without a reference, like the owner below: a caller that needs it beyond the pin's life
    // takes its own.
    GstPad* Pad() const override { return m_pad; }
    IBaseFilter* Owner() const override { return m_owner; }

private:
    ~ElementPin() override
    {
        gst_object_unref(m_pad);
        m_owner->Release();
    }

    IBaseFilter* m_owner;
    GstPad* m_pad;
};

}  // namespace

ElementFilter::ElementFilter(GstElement* element, FilterRole role)
    : m_element(GST_ELEMENT(gst_object_ref_sink(element))), m_role(role)
{
}

ElementFilter::~ElementFilter() { gst_object_unref(m_element); }

HRESULT ElementFilter::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (OfferGstFilter(riid, ppv, this))
        return S_OK;
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT ElementFilter::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    // An element that no factory made is named by its type instead. Either name belongs to the
    // kind of element, so two filters over the same kind report the same identifier.
    GstElementFactory* factory = gst_element_get_factory(m_element);
    const char* name = factory ? gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)) : G_OBJECT_TYPE_NAME(m_element);
    *clsid = StableClassId(name);
    return S_OK;
}

HRESULT ElementFilter::EnumPins(IEnumPins** pins) { return EnumElementPins(this, m_element, pins); }

HRESULT EnumElementPins(IBaseFilter* owner, GstElement* element, IEnumPins** pins)
{
    if (!pins)
        return E_POINTER;
    std::vector<ComPtr<IPin>> list;
    GstIterator* it = gst_element_iterate_pads(element);
    GValue item = G_VALUE_INIT;
    bool done = false;
    while (!done) {
        switch (gst_iterator_next(it, &item)) {
        case GST_ITERATOR_OK:
            // The value only lends the pad; the pin takes its own reference before the reset drops
            // the value's.
            list.push_back(ComPtr<IPin>::Attach(new ElementPin(owner, GST_PAD(g_value_get_object(&item)))));
            g_value_reset(&item);
            break;
        case GST_ITERATOR_RESYNC:
            // The pads changed during the walk: it starts over with an empty list, or a pad seen
            // before the change would be listed twice.
            list.clear();
            gst_iterator_resync(it);
            break;
        default:
            done = true;
        }
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    *pins = new ListEnumerator<IEnumPins, IPin>(std::move(list));
    return S_OK;
}

HRESULT CreateFileSource(const char* path, IGstFilter** filter)
{
    if (!path || !filter)
        return E_POINTER;
    *filter = nullptr;
    if (!*path)
        return HRESULT_FILE_NOT_FOUND;
    // Opened once here so that a missing, unreadable or special file fails
    // now with its reason, not later inside the streaming threads. Not
    // blocking: a named pipe must not hang the caller.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return (errno == EACCES || errno == EPERM) ? E_ACCESSDENIED : HRESULT_FILE_NOT_FOUND;
    struct stat info {};
    // A directory or a named pipe opens successfully with these flags, so only the file type tells
    // it from a plain file.
    const bool plainFile = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // The descriptor served the check alone; the reader is given the path, not this descriptor.
    close(fd);
    if (!plainFile)
        return VFW_E_NOT_FOUND;

    // Comes with a floating reference, which the ElementFilter sinks, so there is nothing to
    // release here.
    GstElement* source = gst_element_factory_make("filesrc", nullptr);
    if (!source)
        return REGDB_E_CLASSNOTREG;
    // The path goes to the reader as a property, byte for byte: no URI and no
    // pipeline text is ever built from it.
    g_object_set(source, "location", path, nullptr);
    *filter = new ElementFilter(source, FilterRole::Source);
    return S_OK;
}

}  // namespace platform
