// Measures the writer's pictures and its speed.
//
// Quality: what the eye sees on the device, ours beside the usual dithers
// (quality.cpp says how).
//
// Speed: frames a second of the whole writer on one core, pictures in and a
// finished file out, for sources of a few sizes.
//
// Memory: the peak of the process while clips of growing length are written;
// it stays flat because pictures and sound wait on disk, not in memory.
//
// Run: bench_quality [quality|speed|memory|all] [OUTPUT_FOLDER]; ffmpeg must
// be installed, and for quality Debian's mate-backgrounds (its photographs).
// The contact sheets go to OUTPUT_FOLDER, by default quality-output here.
#include "files.h"
#include "quality.h"

#include "rvf/mp3.h"
#include "rvf/picture.h"
#include "rvf/writer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

void MeasureSpeed(const std::string& folder)
{
    std::printf("Speed: the whole writer on one core, pictures only, one file frame per picture\n\n");
    std::printf("%-12s %12s\n", "source", "frames/s");
    struct Size {
        int width, height;
    } sizes[] = {{176, 144}, {320, 240}, {640, 480}, {1280, 720}, {1920, 1080}};
    for (const Size& size : sizes) {
        std::vector<uint8_t> pixels(size_t(size.width) * size_t(size.height));
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x)
                pixels[size_t(y * size.width + x)] = static_cast<uint8_t>((x * 7 + y * 3 + x * y / 17) & 0xFF);
        const int frames = size.width > 700 ? 2000 : 6000;
        rvf::Writer writer;
        rvf::WriterOptions options;
        options.frameRate = 25;
        options.hasAudio = false;
        const std::string target = folder + "/speed.rvf";
        const auto start = std::chrono::steady_clock::now();
        if (!writer.Open(target, options))
            return;
        rvf::GreyImage image{pixels.data(), size.width, size.height, size.width, 1.0};
        for (int i = 0; i < frames; ++i) {
            pixels[size_t(i % int(pixels.size()))] ^= 0x55;  // pictures differ a little
            writer.AddFrame(image, int64_t(i) * 40'000'000);
        }
        writer.EndVideo();
        const rvf::Status finished = writer.Finish();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        char name[32];
        std::snprintf(name, sizeof name, "%dx%d", size.width, size.height);
        std::printf("%-12s %12.0f%s\n", name, frames / seconds, finished ? "" : "  (failed)");
        ::unlink(target.c_str());
    }
}

// Peak memory of the process, in megabytes.
double PeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024;
}

void MeasureMemory(const std::string& folder)
{
    std::printf("\nMemory: peak of the process after writing clips of growing length (69.001 frames/s, with sound)\n\n");
    std::printf("%-12s %12s %12s\n", "clip", "file MB", "peak MB");
    const uint8_t mp3Header[4] = {0xFF, 0xFB, 0x90, 0x64};
    const std::vector<uint8_t> mp3Frame = rvf::MakeSilentFrame(*rvf::ParseMp3Header(mp3Header, 4));
    std::vector<uint8_t> pixels(320 * 240);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 13);
    for (int minutes : {1, 5, 20}) {
        rvf::Writer writer;
        rvf::WriterOptions options;
        const std::string target = folder + "/long.rvf";
        if (!writer.Open(target, options))
            return;
        const rvf::GreyImage image{pixels.data(), 320, 240, 320, 1.0};
        const int64_t pictures = int64_t(minutes) * 60 * 25;
        for (int64_t i = 0; i < pictures; ++i)
            writer.AddFrame(image, i * 40'000'000);
        const int64_t sounds = int64_t(minutes) * 60 * 44100 / 1152;
        for (int64_t i = 0; i < sounds; ++i)
            writer.AddMp3(mp3Frame.data(), mp3Frame.size(), i * 1152 * 1'000'000'000LL / 44100);
        const rvf::Status finished = writer.Finish();
        struct stat info {};
        ::stat(target.c_str(), &info);
        char name[32];
        std::snprintf(name, sizeof name, "%d min", minutes);
        std::printf("%-12s %12.1f %12.1f%s\n", name, double(info.st_size) / 1e6, PeakMegabytes(),
                    finished ? "" : "  (failed)");
        ::unlink(target.c_str());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    char pattern[] = "/tmp/rvf-bench-XXXXXX";
    const char* folder = ::mkdtemp(pattern);
    if (!folder)
        return 1;
    const std::string which = argc > 1 ? argv[1] : "all";
    if (which == "all" || which == "quality") {
        const std::string output = argc > 2 ? argv[2] : "quality-output";
        ::mkdir(output.c_str(), 0777);
        bench::MeasureQuality(folder, output);
    }
    if (which == "all" || which == "speed")
        MeasureSpeed(folder);
    if (which == "all" || which == "memory")
        MeasureMemory(folder);
    bench::RunPipeline(std::string("rm -rf ") + folder);
    return 0;
}
