/*
 * Keeps a process-wide table from class identifiers to factories and creates objects through it.
 * CoInitialize starts GStreamer and has the built-in classes registered; until it has succeeded,
 * CoCreateInstance refuses to look anything up. One mutex guards the table and the start count,
 * and is released before a factory runs.
 */
#include "platform/com/com.h"
#include "platform/media_classes.h"

#include <gst/gst.h>

#include <map>
#include <mutex>
#include <tuple>

namespace {

struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const
    {
        auto key = [](const GUID& g) {
            // Data4 is listed byte by byte because comparing arrays with < would not compare their
            // elements.
            return std::tie(g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                            g.Data4[5], g.Data4[6], g.Data4[7]);
        };
        return key(a) < key(b);
    }
};

struct Registry {
    std::mutex mutex;
    std::map<CLSID, ClassRegistry::Factory, GuidLess> classes;
    int initCount = 0;
    bool builtinsRegistered = false;
};

Registry& TheRegistry()
{
    static Registry* registry = new Registry;  // lives until exit, used by static objects too
    return *registry;
}

}  // namespace

HRESULT CoInitialize(void*)
{
    Registry& r = TheRegistry();
    {
        std::lock_guard lock(r.mutex);
        if (r.initCount > 0) {
            ++r.initCount;
            return S_FALSE;
        }
    }
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        g_clear_error(&error);
        return E_FAIL;
    }
    bool registerNow = false;
    {
        std::lock_guard lock(r.mutex);
        ++r.initCount;
        // True for one caller only, even if two threads start at once. The flag outlives
        // CoUninitialize, so a later start leaves the table as it is.
        registerNow = !std::exchange(r.builtinsRegistered, true);
    }
    // Done after unlocking: Register takes the same mutex, which is not recursive.
    if (registerNow)
        platform::RegisterMediaClasses();
    return S_OK;
}

void CoUninitialize()
{
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    // Surplus calls leave the count at 0; GStreamer and the registered classes stay.
    if (r.initCount > 0)
        --r.initCount;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    ClassRegistry::Factory factory;
    {
        Registry& r = TheRegistry();
        std::lock_guard lock(r.mutex);
        if (r.initCount == 0)
            return CO_E_NOTINITIALIZED;
        auto it = r.classes.find(clsid);
        if (it == r.classes.end() || !it->second)
            return REGDB_E_CLASSNOTREG;
        // Copied so that it can run unlocked, and may itself create objects or change the table.
        factory = it->second;
    }
    return factory(riid, ppv);
}

namespace ClassRegistry {

void Register(REFCLSID clsid, Factory factory)
{
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.classes[clsid] = std::move(factory);
}

Override::Override(REFCLSID clsid, Factory factory) : m_clsid(clsid), m_hadPrevious(false)
{
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.classes.find(clsid);
    if (it != r.classes.end()) {
        m_previous = std::move(it->second);
        m_hadPrevious = true;
    }
    r.classes[clsid] = std::move(factory);
}

Override::~Override()
{
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    // Overrides of one class must end in reverse order, or an older factory comes back.
    if (m_hadPrevious)
        r.classes[m_clsid] = std::move(m_previous);
    else
        r.classes.erase(m_clsid);
}

}  // namespace ClassRegistry
