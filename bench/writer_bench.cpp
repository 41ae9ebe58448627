// The writer's cost per picture: how many source pictures a second it turns
// into frames of the file, for the source sizes the decoders hand it (full
// size, and reduced to a half and a quarter while decoding), at the
// program's default frame rate or the one given.
//
//   writer-bench [SECONDS_OF_VIDEO [FRAMES_PER_SECOND]]
#include "rvf/writer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Size {
    int width;
    int height;
    double sourceRate;
};

// A moving gradient with grain: no two pictures alike, as in a real film.
void Paint(std::vector<uint8_t>& pixels, int width, int height, int frame)
{
    uint32_t noise = 2463534242u + static_cast<uint32_t>(frame);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            pixels[static_cast<size_t>(y) * width + x] =
                static_cast<uint8_t>((x + y + frame * 3) * 255 / (width + height) + (noise & 31));
        }
}

}  // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    const double rate = argc > 2 ? std::atof(argv[2]) : 0.0;
    const Size sizes[] = {{1280, 720, 30}, {640, 480, 25}, {320, 240, 25}, {160, 120, 25}};
    const std::string target = "/tmp/movlark-writer-bench-" + std::to_string(getpid()) + ".rvf";
    std::printf("%-10s %10s %12s %12s\n", "source", "pictures", "pictures/s", "us/picture");
    for (const Size& size : sizes) {
        const int count = static_cast<int>(seconds * size.sourceRate);
        // Painted before the clock starts: only the writer is measured.
        std::vector<std::vector<uint8_t>> pictures(8, std::vector<uint8_t>(size_t(size.width) * size.height));
        for (size_t i = 0; i < pictures.size(); ++i)
            Paint(pictures[i], size.width, size.height, static_cast<int>(i));

        rvf::Writer writer;
        rvf::WriterOptions options;
        options.hasAudio = false;
        if (rate > 0)
            options.frameRate = rate;
        if (!writer.Open(target, options)) {
            std::fprintf(stderr, "writer-bench: cannot open %s\n", target.c_str());
            return 1;
        }
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            rvf::GreyImage image;
            image.pixels = pictures[size_t(i) % pictures.size()].data();
            image.width = size.width;
            image.height = size.height;
            image.stride = size.width;
            const int64_t pts = static_cast<int64_t>(i * 1e9 / size.sourceRate);
            if (!writer.AddFrame(image, pts)) {
                std::fprintf(stderr, "writer-bench: a picture was refused\n");
                return 1;
            }
        }
        writer.EndVideo();
        const rvf::Status finished = writer.Finish();
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::remove(target.c_str());
        if (!finished) {
            std::fprintf(stderr, "writer-bench: %s\n", finished.message.c_str());
            return 1;
        }
        char name[32];
        std::snprintf(name, sizeof name, "%dx%d", size.width, size.height);
        std::printf("%-10s %10d %12.0f %12.1f\n", name, count, count / elapsed, elapsed * 1e6 / count);
    }
    return 0;
}
