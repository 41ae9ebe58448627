// Measures the writer's pictures and its speed.
//
// Quality: source pictures are reduced to the LCD's 112 x 64 by area
// averaging (the reference), then made one-bit by plain thresholding, by our
// error diffusion and by ffmpeg's own one-bit conversion. Each result and the
// reference get a small blur that stands for the LCD and the eye, and the
// PSNR between them is printed. For a picture shown on several frames in a
// row, the frames are averaged first, as the slow LCD averages them, to
// compare the ways of varying the repeats.
//
// Speed: frames a second of the whole writer on one core, pictures in and a
// finished file out, for sources of a few sizes.
//
// Memory: the peak of the process while clips of growing length are written;
// it stays flat because pictures and sound wait on disk, not in memory.
//
// Run: bench_quality [quality|speed|memory]; ffmpeg must be installed.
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

struct Source {
    const char* name;
    const char* lavfi;
};

// Synthetic material that ffmpeg makes: gradients, fine lines, flat areas,
// text and fractal detail.
const Source kSources[] = {
    {"testsrc2", "testsrc2=s=320x240:r=25:d=0.4"},
    {"mandelbrot", "mandelbrot=s=320x240:r=25,trim=duration=0.4"},
    {"gradients", "gradients=s=320x240:r=25:d=0.4:speed=0.05"},
    {"smptehdbars", "smptehdbars=s=320x240:r=25:d=0.4"},
    {"sierpinski", "sierpinski=s=320x240:r=25,trim=duration=0.4"},
};

constexpr int kPixels = rvf::kLcdWidth * rvf::kLcdHeight;

// Runs a shell pipeline made only of the fixed text above and our own
// temporary file names.
bool RunPipeline(const std::string& command) { return std::system(command.c_str()) == 0; }

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

std::vector<float> Blur(const std::vector<float>& image)
{
    // A 5 x 5 Gaussian, sigma 1, clamped at the edges.
    const float kernel[5] = {0.0545f, 0.2442f, 0.4026f, 0.2442f, 0.0545f};
    std::vector<float> rows(image.size()), out(image.size());
    const int w = rvf::kLcdWidth, h = rvf::kLcdHeight;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float sum = 0;
            for (int k = -2; k <= 2; ++k)
                sum += kernel[k + 2] * image[size_t(y * w + std::clamp(x + k, 0, w - 1))];
            rows[size_t(y * w + x)] = sum;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float sum = 0;
            for (int k = -2; k <= 2; ++k)
                sum += kernel[k + 2] * rows[size_t(std::clamp(y + k, 0, h - 1) * w + x)];
            out[size_t(y * w + x)] = sum;
        }
    return out;
}

double Psnr(const std::vector<float>& a, const std::vector<float>& b)
{
    double squared = 0;
    for (size_t i = 0; i < a.size(); ++i)
        squared += double(a[i] - b[i]) * double(a[i] - b[i]);
    const double mse = squared / double(a.size());
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

std::vector<float> FromFrame(const rvf::LcdFrame& frame)
{
    std::vector<float> grey(kPixels);
    for (int y = 0; y < rvf::kLcdHeight; ++y)
        for (int x = 0; x < rvf::kLcdWidth; ++x)
            grey[size_t(y * rvf::kLcdWidth + x)] = rvf::IsDark(frame.data(), x, y) ? 0.0f : 255.0f;
    return grey;
}

struct Scores {
    double sum = 0;
    int count = 0;
    void Add(double value)
    {
        sum += value;
        ++count;
    }
    double Mean() const { return count ? sum / count : 0; }
};

// ffmpeg's one-bit conversion of reference pictures, `extra` naming its options.
std::vector<std::vector<float>> FfmpegOneBit(const std::vector<std::vector<float>>& references, const std::string& extra,
                                             const std::string& folder)
{
    std::vector<uint8_t> grey;
    for (const auto& reference : references)
        for (float v : reference)
            grey.push_back(static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)));
    WriteFile(folder + "/ref.gray", grey);
    const std::string command = "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt gray -s 112x64 -i " + folder +
                                "/ref.gray " + extra + " -f rawvideo -pix_fmt monob " + folder + "/out.monob";
    std::vector<std::vector<float>> results;
    if (!RunPipeline(command))
        return results;
    const std::vector<uint8_t> bits = ReadFile(folder + "/out.monob");
    const size_t frameBytes = kPixels / 8;
    for (size_t f = 0; (f + 1) * frameBytes <= bits.size(); ++f) {
        std::vector<float> image(kPixels);
        for (int i = 0; i < kPixels; ++i) {
            const bool white = (bits[f * frameBytes + size_t(i / 8)] >> (7 - i % 8)) & 1;  // monob: 1 is white
            image[size_t(i)] = white ? 255.0f : 0.0f;
        }
        results.push_back(image);
    }
    return results;
}

void MeasureQuality(const std::string& folder)
{
    std::printf("Quality: PSNR in dB after a 5x5 Gaussian blur (sigma 1), against the area-reduced source\n\n");
    std::printf("%-12s %10s %10s %10s %10s\n", "source", "threshold", "ffmpeg", "ffmpeg-ed", "ours");
    Scores all[4];
    struct Repeat {
        const char* name;
        rvf::RepeatVariation variation;
    } repeatKinds[] = {
        {"same", rvf::RepeatVariation::None},
        {"flip-scan", rvf::RepeatVariation::FlipScan},
        {"carry-error", rvf::RepeatVariation::CarryError},
    };
    Scores repeats[3][3];  // kind x (2, 3, 4 showings)
    for (const Source& source : kSources) {
        const std::string raw = folder + "/source.gray";
        if (!RunPipeline(std::string("ffmpeg -nostdin -v error -y -f lavfi -i '") + source.lavfi +
                         "' -pix_fmt gray -f rawvideo " + raw)) {
            std::printf("%-12s (ffmpeg could not make it)\n", source.name);
            continue;
        }
        const std::vector<uint8_t> pixels = ReadFile(raw);
        const int width = 320, height = 240;
        rvf::PictureReducer reducer;
        std::vector<rvf::LcdPicture> pictures;
        std::vector<std::vector<float>> references;
        for (size_t at = 0; at + size_t(width * height) <= pixels.size(); at += size_t(width * height)) {
            rvf::GreyImage image{pixels.data() + at, width, height, width, 1.0};
            rvf::LcdPicture picture;
            reducer.Reduce(image, picture);
            pictures.push_back(picture);
            references.emplace_back(picture.grey.begin(), picture.grey.end());
        }
        const auto ffmpegDefault = FfmpegOneBit(references, "", folder);
        const auto ffmpegEd = FfmpegOneBit(references, "-sws_dither ed", folder);
        Scores row[4];
        for (size_t i = 0; i < pictures.size(); ++i) {
            const auto blurredReference = Blur(references[i]);
            rvf::LcdFrame frame;
            rvf::Ditherer threshold(rvf::DitherMethod::Threshold, rvf::RepeatVariation::None);
            threshold.Dither(pictures[i], frame);
            row[0].Add(Psnr(Blur(FromFrame(frame)), blurredReference));
            if (i < ffmpegDefault.size())
                row[1].Add(Psnr(Blur(ffmpegDefault[i]), blurredReference));
            if (i < ffmpegEd.size())
                row[2].Add(Psnr(Blur(ffmpegEd[i]), blurredReference));
            rvf::Ditherer ours;
            ours.Dither(pictures[i], frame);
            row[3].Add(Psnr(Blur(FromFrame(frame)), blurredReference));

            for (int k = 0; k < 3; ++k)
                for (int showings = 2; showings <= 4; ++showings) {
                    rvf::Ditherer ditherer(rvf::DitherMethod::ErrorDiffusion, repeatKinds[k].variation);
                    std::vector<float> average(kPixels, 0.0f);
                    for (int s = 0; s < showings; ++s) {
                        ditherer.Dither(pictures[i], frame);
                        const auto shown = FromFrame(frame);
                        for (int p = 0; p < kPixels; ++p)
                            average[size_t(p)] += shown[size_t(p)] / float(showings);
                    }
                    repeats[k][showings - 2].Add(Psnr(Blur(average), blurredReference));
                }
        }
        std::printf("%-12s %10.2f %10.2f %10.2f %10.2f\n", source.name, row[0].Mean(), row[1].Mean(), row[2].Mean(),
                    row[3].Mean());
        for (int m = 0; m < 4; ++m)
            all[m].Add(row[m].Mean());
    }
    std::printf("%-12s %10.2f %10.2f %10.2f %10.2f\n\n", "mean", all[0].Mean(), all[1].Mean(), all[2].Mean(),
                all[3].Mean());

    std::printf("Repeats: one picture on 2, 3 or 4 frames in a row, averaged as the LCD does\n\n");
    std::printf("%-12s %10s %10s %10s\n", "variation", "2 frames", "3 frames", "4 frames");
    for (int k = 0; k < 3; ++k)
        std::printf("%-12s %10.2f %10.2f %10.2f\n", repeatKinds[k].name, repeats[k][0].Mean(), repeats[k][1].Mean(),
                    repeats[k][2].Mean());
    std::printf("\n");
}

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
    if (which == "all" || which == "quality")
        MeasureQuality(folder);
    if (which == "all" || which == "speed")
        MeasureSpeed(folder);
    if (which == "all" || which == "memory")
        MeasureMemory(folder);
    RunPipeline(std::string("rm -rf ") + folder);
    return 0;
}
