#include "media_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

extern char** environ;

namespace media_test {
namespace {

// Starts the media layer once for the whole test program.
class MediaEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    void TearDown() override { CoUninitialize(); }
};
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new MediaEnvironment);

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

ScratchDir::ScratchDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "movlark-media-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("no scratch folder");
    m_path = pattern;
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::vector<std::string> ScratchDir::List() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_path))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

int RunProgram(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Clip(const ClipKind& kind)
{
    static std::mutex mutex;
    static std::map<std::string, std::string> made;
    std::lock_guard lock(mutex);
    if (auto it = made.find(kind.name); it != made.end())
        return it->second;
    const std::string path = ClipDir() + "/" + kind.name;
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    std::ostringstream seconds;
    seconds << kind.seconds;
    if (kind.pictures) {
        argv.insert(argv.end(), {"-f", "lavfi", "-i",
                                 "testsrc=size=" + std::string(kind.size) + ":rate=" + std::to_string(kClipFramesPerSecond) +
                                     ":duration=" + seconds.str()});
    }
    if (kind.sound)
        argv.insert(argv.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + seconds.str()});
    argv.insert(argv.end(), kind.ffmpegArgs.begin(), kind.ffmpegArgs.end());
    argv.push_back(path);
    if (RunProgram(argv) != 0)
        throw std::runtime_error(std::string("ffmpeg could not make ") + kind.name);
    made[kind.name] = path;
    return path;
}

std::string AviClip()
{
    return Clip({"clip.avi", true, true, {"-c:v", "mpeg4", "-c:a", "libmp3lame"}});
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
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
