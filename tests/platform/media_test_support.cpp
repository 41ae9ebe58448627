#include "media_test_support.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>

namespace media_test {
namespace {

const std::string& ClipDir()
{
    static ScratchDir* dir = new ScratchDir;  // removed at exit below
    static const bool cleanup = [] {
        std::atexit([] { delete dir; });
        return true;
    }();
    (void)cleanup;
    return dir->Path();
}

}  // namespace

std::string Clip(const ClipKind& kind)
{
    static std::mutex mutex;
    static std::map<std::string, std::string> made;
    std::lock_guard lock(mutex);
    if (auto it = made.find(kind.name); it != made.end())
        return it->second;
    const std::string path = ClipDir() + "/" + kind.name;
    if (!movlark_test::MakeClip(path, kind))
        throw std::runtime_error(std::string("ffmpeg could not make ") + kind.name);
    made[kind.name] = path;
    return path;
}

std::string AviClip()
{
    return Clip({"clip.avi", true, true, {"-c:v", "mpeg4", "-c:a", "libmp3lame"}});
}

Conversion BuildConversion(const std::string& input, const std::string& output, double frameRate)
{
    Conversion c;
    c.created = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, c.graph.PutVoid());
    if (FAILED(c.created))
        return c;
    c.graph.As(c.control);
    c.graph.As(c.events);

    ComPtr<IBaseFilter> mux;
    if (FAILED(CoCreateInstance(CLSID_RvfMux, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, mux.PutVoid())))
        return c;
    ComPtr<IBaseFilter> source;
    c.sourceAdded = c.graph->AddSourceFilter(input.c_str(), input.c_str(), source.Put());
    if (FAILED(c.sourceAdded))
        return c;
    ComPtr<IFileSinkFilter> sink;
    if (FAILED(mux.As(sink)))
        return c;
    sink->SetFileName(output.c_str(), nullptr);
    if (FAILED(c.graph->AddFilter(mux.Get(), nullptr)))
        return c;
    ComPtr<IRvfMuxSettings> settings;
    if (FAILED(mux.As(settings)) || FAILED(c.graph.As(c.seeking)))
        return c;
    c.rateSet = settings->SetFrameRate(frameRate);
    if (FAILED(c.rateSet))
        return c;

    ComPtr<IBaseFilter> encoder;
    c.encoderAdded = CoCreateInstance(CLSID_LameEncoder, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, encoder.PutVoid());
    if (SUCCEEDED(c.encoderAdded))
        c.encoderAdded = c.graph->AddFilter(encoder.Get(), nullptr);

    ComPtr<IEnumPins> pins;
    ComPtr<IPin> pin;
    source->EnumPins(pins.Put());
    pins->Reset();
    pins->Next(1, pin.Put(), nullptr);
    c.rendered = pin ? c.graph->Render(pin.Get()) : VFW_E_NOT_FOUND;
    if (SUCCEEDED(c.rendered))
        c.seeking->SetTimeFormat(&TIME_FORMAT_FRAME);
    return c;
}

GraphEnd WaitForEnd(IMediaEvent* events, std::chrono::seconds limit)
{
    GraphEnd end;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        long code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        if (FAILED(events->GetEvent(&code, &p1, &p2, 100)))
            continue;
        if (code == EC_ERRORABORT) {
            end.result = static_cast<HRESULT>(p1);
            end.message = reinterpret_cast<const char*>(p2);
        }
        events->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE || code == EC_ERRORABORT) {
            end.code = code;
            return end;
        }
    }
    return end;
}

}  // namespace media_test
