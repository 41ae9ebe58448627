// The object model of the media layer: identifiers, result codes, reference
// counted interfaces and creation by class identifier. The program drives the
// media framework through these types only; the classes behind them are in
// platform/graph and platform/filters and are implemented on GStreamer.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

// ---- Identifiers -----------------------------------------------------------

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];

    friend constexpr bool operator==(const GUID& a, const GUID& b)
    {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
            return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i])
                return false;
        return true;
    }
};
using CLSID = GUID;
using IID = GUID;
using REFGUID = const GUID&;
using REFCLSID = const CLSID&;
using REFIID = const IID&;

// ---- Result codes ----------------------------------------------------------

using HRESULT = int32_t;

constexpr HRESULT MakeHResult(uint32_t bits) { return static_cast<HRESULT>(bits); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
// Render connected some of the streams but not all of them.
constexpr HRESULT VFW_S_PARTIAL_RENDER = MakeHResult(0x00040242);

constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFF);
constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001);
constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002);
constexpr HRESULT E_POINTER = MakeHResult(0x80004003);
constexpr HRESULT E_ABORT = MakeHResult(0x80004004);
constexpr HRESULT E_FAIL = MakeHResult(0x80004005);
constexpr HRESULT E_ACCESSDENIED = MakeHResult(0x80070005);
constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000E);
constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057);
constexpr HRESULT HRESULT_FILE_NOT_FOUND = MakeHResult(0x80070002);
constexpr HRESULT HRESULT_DISK_FULL = MakeHResult(0x80070070);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154);
constexpr HRESULT CO_E_NOTINITIALIZED = MakeHResult(0x800401F0);
constexpr HRESULT VFW_E_NOT_FOUND = MakeHResult(0x80040216);
constexpr HRESULT VFW_E_CANNOT_RENDER = MakeHResult(0x80040218);
constexpr HRESULT VFW_E_TIMEOUT = MakeHResult(0x8004022E);
constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = MakeHResult(0x80040265);
constexpr HRESULT VFW_E_WRONG_STATE = MakeHResult(0x80040227);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// ---- Interfaces ------------------------------------------------------------

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Every interface counts references; the object goes when the last one is
// released. QueryInterface adds a reference to what it returns.
struct IUnknown {
    static constexpr const IID& iid = IID_IUnknown;
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

// Holds one reference and releases it when it goes out of scope.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes over a reference the caller owns.
    static ComPtr Attach(T* p)
    {
        ComPtr c;
        c.m_p = p;
        return c;
    }
    ComPtr(const ComPtr& o) : m_p(o.m_p)
    {
        if (m_p)
            m_p->AddRef();
    }
    ComPtr(ComPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    ComPtr& operator=(ComPtr o) noexcept
    {
        std::swap(m_p, o.m_p);
        return *this;
    }
    ~ComPtr() { Reset(); }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // Releases what is held and gives the address for an out parameter.
    T** Put()
    {
        Reset();
        return &m_p;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }
    T* Detach() { return std::exchange(m_p, nullptr); }
    void Reset()
    {
        if (T* p = std::exchange(m_p, nullptr))
            p->Release();
    }
    template <class U>
    HRESULT As(ComPtr<U>& out) const
    {
        if (!m_p)
            return E_POINTER;
        return m_p->QueryInterface(U::iid, out.PutVoid());
    }

private:
    T* m_p = nullptr;
};

// ---- Creation ----------------------------------------------------------------

using DWORD = uint32_t;
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

// Starts the media framework on the calling thread. S_OK the first time,
// S_FALSE when it was already started, a failure when it cannot start.
HRESULT CoInitialize(void* reserved);
// Balances one CoInitialize.
void CoUninitialize();

// Creates an object of a registered class and returns the asked interface.
// Fails with CO_E_NOTINITIALIZED before CoInitialize, REGDB_E_CLASSNOTREG
// for a class that is not available on this machine.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv);

// The classes CoCreateInstance knows. The real ones are registered by the
// media layer; a test puts a factory of its own in place of one for as long
// as the returned override lives.
namespace ClassRegistry {
using Factory = std::function<HRESULT(REFIID riid, void** ppv)>;

class Override {
public:
    Override(REFCLSID clsid, Factory factory);
    ~Override();
    Override(const Override&) = delete;
    Override& operator=(const Override&) = delete;

private:
    CLSID m_clsid;
    Factory m_previous;
    bool m_hadPrevious;
};

// Registers or replaces a class for the life of the process.
void Register(REFCLSID clsid, Factory factory);
}  // namespace ClassRegistry
