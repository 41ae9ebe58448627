// The writer's cost per picture: how many source pictures a second it turns
// into frames of the file, for the source sizes the decoders hand it (full
// size, and reduced to a half and a quarter while decoding), at the
// program's default frame rate or the one given.
//
//   writer-bench [SECONDS_OF_VIDEO [FRAMES_PER_SECOND]] [OPTION]...
//
//   --size WxH[@RATE]  only pictures of this size (RATE of the source,
//                      default 25); may be given more than once
//   --crop W:H:X:Y     a part of each picture, as the program's --crop
//   --turn NAME        stored turned: rotate90, rotate180, rotate270,
//                      mirror, flip, transpose, antitranspose
//   --video-range      codes 16 to 235, as most decoders give their luma
#include "rvf/crop.h"
#include "rvf/writer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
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
void Paint(std::vector<uint8_t>& pixels, int width, int height, int frame, bool videoRange)
{
    uint32_t noise = 2463534242u + static_cast<uint32_t>(frame);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const int code = ((x + y + frame * 3) * 255 / (width + height) + (noise & 31)) & 255;
            pixels[static_cast<size_t>(y) * width + x] =
                static_cast<uint8_t>(videoRange ? 16 + code * 219 / 255 : code);
        }
}

}  // namespace

bool ParseTurn(const char* name, rvf::Orientation& orientation)
{
    struct Named {
        const char* name;
        rvf::Orientation orientation;
    };
    const Named turns[] = {
        {"rotate90", rvf::Orientation::Rotate90},       {"rotate180", rvf::Orientation::Rotate180},
        {"rotate270", rvf::Orientation::Rotate270},     {"mirror", rvf::Orientation::MirrorLeftRight},
        {"flip", rvf::Orientation::MirrorTopBottom},    {"transpose", rvf::Orientation::Transpose},
        {"antitranspose", rvf::Orientation::AntiTranspose},
    };
    for (const Named& turn : turns)
        if (std::strcmp(name, turn.name) == 0) {
            orientation = turn.orientation;
            return true;
        }
    return false;
}

int Usage()
{
    std::fprintf(stderr, "usage: writer-bench [SECONDS [RATE]] [--size WxH[@RATE]]... [--crop W:H:X:Y] "
                         "[--turn NAME] [--video-range]\n");
    return 2;
}

int main(int argc, char** argv)
{
    double seconds = 20.0;
    double rate = 0.0;
    std::vector<Size> sizes;
    std::optional<rvf::CropRect> crop;
    rvf::Orientation orientation = rvf::Orientation::Upright;
    bool videoRange = false;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--size" && hasValue) {
            Size size{0, 0, 25};
            if (std::sscanf(argv[++i], "%dx%d@%lf", &size.width, &size.height, &size.sourceRate) < 2 ||
                size.width <= 0 || size.height <= 0 || !(size.sourceRate > 0))
                return Usage();
            sizes.push_back(size);
        } else if (arg == "--crop" && hasValue) {
            crop = rvf::ParseCrop(argv[++i]);
            if (!crop)
                return Usage();
        } else if (arg == "--turn" && hasValue) {
            if (!ParseTurn(argv[++i], orientation))
                return Usage();
        } else if (arg == "--video-range") {
            videoRange = true;
        } else if (positional == 0 && arg[0] != '-') {
            seconds = std::atof(argv[i]);
            ++positional;
        } else if (positional == 1 && arg[0] != '-') {
            rate = std::atof(argv[i]);
            ++positional;
        } else {
            return Usage();
        }
    }
    if (sizes.empty())
        sizes = {{1280, 720, 30}, {640, 480, 25}, {320, 240, 25}, {160, 120, 25}};
    const std::string target = "/tmp/movlark-writer-bench-" + std::to_string(getpid()) + ".rvf";
    std::printf("%-10s %10s %12s %12s\n", "source", "pictures", "pictures/s", "us/picture");
    for (const Size& size : sizes) {
        if (crop && !rvf::CropFits(*crop, size.width, size.height)) {
            std::fprintf(stderr, "writer-bench: the crop does not fit %dx%d\n", size.width, size.height);
            return 1;
        }
        const int count = static_cast<int>(seconds * size.sourceRate);
        // Painted before the clock starts: only the writer is measured.
        std::vector<std::vector<uint8_t>> pictures(8, std::vector<uint8_t>(size_t(size.width) * size.height));
        for (size_t i = 0; i < pictures.size(); ++i)
            Paint(pictures[i], size.width, size.height, static_cast<int>(i), videoRange);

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
            image.videoRange = videoRange;
            image.orientation = orientation;
            if (crop)
                image = rvf::Cropped(image, *crop);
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
