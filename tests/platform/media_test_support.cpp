/*
 * Makes test clips with ffmpeg, builds and runs conversion graphs, and measures the sound that
 * comes out. BuildConversion wires a graph up to its render, Convert runs one, and WaitForEnd
 * drains its event queue until the run completes, aborts or times out. To check a result, SoundOf
 * takes the MP3 stream out of the written file and hands it to DecodeSound, whose float samples
 * suit ToneAmplitude. Clips are shared by the whole process, while decoded files go to the
 * caller's scratch folder under fixed names.
 */
#include "media_test_support.h"

#include "rvf/reader.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

namespace media_test {
namespace {

const std::string& ClipDir()
{
    // The two statics are set up in order and once, so the exit handler is registered a single
    // time however often clips are asked for.
    static ScratchDir* dir = new ScratchDir;  // removed at exit below
    static const bool cleanup = [] {
        std::atexit([] { delete dir; });
        return true;
    }();
    (void)cleanup;
    return dir->Path();
}

}  // namespace

// The name alone is the key: a second kind with the same name but other ffmpeg arguments gets the
// first one's file. A failed clip throws before it is recorded, so the next call tries again.
std::string Clip(const ClipKind& kind)
{
    static std::mutex mutex;
    static std::map<std::string, std::string> made;
    // Held while ffmpeg runs too, so that two threads never write the same clip at once.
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

// An early return leaves the later results at E_FAIL, so callers can check rendered alone.
Conversion BuildConversion(const std::string& input, const std::string& output, double frameRate,
                           const std::string& soundTrack, const std::string& crop)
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
    // One result stands for three settings: the first to fail is kept and the rest are not tried.
    c.rateSet = settings->SetFrameRate(frameRate);
    if (SUCCEEDED(c.rateSet))
        c.rateSet = settings->SetSoundTrack(soundTrack.c_str());
    if (SUCCEEDED(c.rateSet))
        c.rateSet = settings->SetCrop(crop.c_str());
    if (FAILED(c.rateSet))
        return c;

    ComPtr<IBaseFilter> encoder;
    // A failure here is only recorded; the render is still attempted without the encoder.
    c.encoderAdded = CoCreateInstance(CLSID_LameEncoder, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, encoder.PutVoid());
    if (SUCCEEDED(c.encoderAdded))
        c.encoderAdded = c.graph->AddFilter(encoder.Get(), nullptr);

    ComPtr<IEnumPins> pins;
    ComPtr<IPin> pin;
    source->EnumPins(pins.Put());
    pins->Reset();
    pins->Next(1, pin.Put(), nullptr);
    // The pin itself tells whether the source had one, as the result of Next is not looked at.
    c.rendered = pin ? c.graph->Render(pin.Get()) : VFW_E_NOT_FOUND;
    if (SUCCEEDED(c.rendered))
        c.seeking->SetTimeFormat(&TIME_FORMAT_FRAME);
    return c;
}

bool Convert(const std::string& input, const std::string& output, const std::string& soundTrack,
             const std::string& crop)
{
    Conversion conversion = BuildConversion(input, output, 69.001, soundTrack, crop);
    // The order matters: control may be null unless the render succeeded.
    return SUCCEEDED(conversion.rendered) && conversion.control->Run() == S_OK &&
           WaitForEnd(conversion.events.Get()).code == EC_COMPLETE;
}

DecodedSound SoundOf(const std::string& rvfPath, const ScratchDir& scratch)
{
    DecodedSound sound;
    rvf::Reader reader;
    std::vector<uint8_t> mp3;
    if (!reader.Open(rvfPath) || !reader.ReadMp3(mp3) || mp3.size() < 4)
        return sound;
    // The first frame's header: its version, rate and mode (3 is a single
    // channel).
    static constexpr int kRates[] = {44100, 48000, 32000};
    const int version = (mp3[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int rateIndex = (mp3[2] >> 2) & 3;
    if (rateIndex == 3 || version == 1)
        return sound;
    // The table holds MPEG-1 rates; MPEG-2 halves them and MPEG-2.5 quarters them, so index 0
    // gives 44100, 22050 or 11025.
    const int rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const int channels = (mp3[3] >> 6) == 3 ? 1 : 2;
    const std::string mp3Path = scratch.File("sound.mp3");
    WriteFile(mp3Path, std::string(mp3.begin(), mp3.end()));
    return DecodeSound(mp3Path, channels, rate, scratch);
}

DecodedSound DecodeSound(const std::string& path, int channels, int rate, const ScratchDir& scratch)
{
    DecodedSound sound;
    const std::string rawPath = scratch.File("decoded.f32");
    if (RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", path, "-f", "f32le", "-ac",
                    std::to_string(channels), "-ar", std::to_string(rate), rawPath}) != 0)
        return sound;
    const std::string raw = ReadFile(rawPath);
    // A frame here is one sample of each channel; an incomplete one at the end is dropped.
    const size_t frames = raw.size() / (sizeof(float) * static_cast<size_t>(channels));
    sound.samples.assign(static_cast<size_t>(channels), std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            std::memcpy(&sound.samples[static_cast<size_t>(c)][i],
                        raw.data() + (i * static_cast<size_t>(channels) + static_cast<size_t>(c)) * sizeof(float),
                        sizeof(float));
    sound.channels = channels;
    sound.rate = rate;
    return sound;
}

double ToneAmplitude(const std::vector<float>& samples, int rate, double hz)
{
    // One bin of a Fourier transform over whole periods of the tone.
    const size_t begin = samples.size() / 4;
    // Rounded down to whole periods: 44100 samples at 44100 Hz with a 1000 Hz tone give 500
    // periods, so 22050 samples from 11025 on. If not even one period fits, the result is 0.
    const size_t periods = static_cast<size_t>(static_cast<double>(samples.size() / 2) * hz / rate);
    const size_t count = static_cast<size_t>(static_cast<double>(periods) * rate / hz);
    if (count == 0 || begin + count > samples.size())
        return 0;
    double re = 0, im = 0;
    for (size_t i = 0; i < count; ++i) {
        const double phase = 2 * M_PI * hz * static_cast<double>(i) / rate;
        re += samples[begin + i] * std::cos(phase);
        im += samples[begin + i] * std::sin(phase);
    }
    // A sine of amplitude A sums to A * count / 2 whatever its phase, hence the factor 2 / count.
    return 2 * std::hypot(re, im) / static_cast<double>(count);
}

GraphEnd WaitForEnd(IMediaEvent* events, std::chrono::seconds limit)
{
    GraphEnd end;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        long code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // Waits in short slices so that the deadline is checked even when no event comes.
        if (FAILED(events->GetEvent(&code, &p1, &p2, 100)))
            continue;
        if (code == EC_ERRORABORT) {
            end.result = static_cast<HRESULT>(p1);
            // Copied into the string before FreeEventParams gives up the event's parameters.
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
