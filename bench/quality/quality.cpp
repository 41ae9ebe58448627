// The scenes are photographs of Debian's mate-backgrounds package (a still
// one, a slow pan made with ffmpeg's zoompan, a talking-head-like picture in
// picture that moves a little over a still background, a dark and a bright
// one) and a flat mid-grey, at 448 x 256 and 25 pictures a second, with a
// little grain as a camera gives. Ours is the real writer at each rate, read
// back as the player shows it; the others dither the same pictures, reduced
// in light, to the same share of unlit pixels.
//
// PSNR in light: each image is blurred 3 x 3 in linear light (the eye's
// blur at arm's length of a 112 x 64 screen), coded again (sRGB) and
// compared with the source, blurred and coded likewise. The LCD's light is
// taken relative to its unlit background; its dark pixels give 8 % of that.
#include "quality.h"

#include "files.h"
#include "reference_dithers.h"

#include "rvf/format.h"
#include "rvf/frame_rate.h"
#include "rvf/lcd_model.h"
#include "rvf/light.h"
#include "rvf/picture.h"
#include "rvf/reader.h"
#include "rvf/writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

namespace {

constexpr int kW = rvf::kLcdWidth;
constexpr int kH = rvf::kLcdHeight;
constexpr int kPixels = kW * kH;
constexpr int kScale = 4;  // source pixels per LCD pixel, each way
constexpr int kSourceW = kW * kScale;
constexpr int kSourceH = kH * kScale;
constexpr int kSourceRate = 25;
constexpr int kSourcePictures = 100;
constexpr double kWarmUpSeconds = 0.5;  // the model starts unlit
const double kRates[] = {10, 25, 69.001};
const double kTimeConstants[] = {0.05, 0.1, 0.2};
const char* const kPhotos = "/usr/share/backgrounds/mate/nature/";

struct Scene {
    const char* name;
    std::string inputs;  // ffmpeg's inputs
    std::string filter;  // ending in one 448 x 256 picture stream
    const char* sheet;   // contact sheet name, or null
};

std::string Photo(const char* name) { return std::string("-loop 1 -framerate 25 -i ") + kPhotos + name + " "; }

const std::string kFill = "scale=448:256:force_original_aspect_ratio=increase,crop=448:256";

std::vector<Scene> Scenes()
{
    return {
        {"still", Photo("Garden.jpg"), kFill, "mid"},
        {"pan", Photo("GreenMeadow.jpg"),
         "scale=1792:-2,zoompan=z=1.5:x='(iw-iw/zoom)*in/400':y='(ih-ih/zoom)/2':d=1:s=448x256:fps=25", nullptr},
        {"talking", Photo("TwoWings.jpg") + Photo("LadyBird.jpg"),
         "[0]" + kFill + "[bg];[1]scale=120:150:force_original_aspect_ratio=increase,crop=120:150[fg];"
         "[bg][fg]overlay=x='164+6*sin(2*PI*t*0.7)':y='60+4*sin(2*PI*t*1.3)'",
         nullptr},
        {"dark", Photo("Storm.jpg"), kFill, "dark"},
        {"bright", Photo("Wood.jpg"), kFill, "bright"},
        {"grey", "-f lavfi -i color=c=0x808080:s=448x256:r=25 ", "null", "grey"},
    };
}

// The source's pictures, coded, without grain.
std::vector<std::vector<uint8_t>> MakeScene(const Scene& scene, const std::string& scratch)
{
    const std::string raw = scratch + "/scene.gray";
    const std::string command = "ffmpeg -nostdin -v error -y " + scene.inputs + "-filter_complex \"" + scene.filter +
                                ",fps=25,format=gray\" -frames:v " + std::to_string(kSourcePictures) +
                                " -f rawvideo " + raw;
    std::vector<std::vector<uint8_t>> pictures;
    if (!RunPipeline(command))
        return pictures;
    const std::vector<uint8_t> bytes = ReadFile(raw);
    const size_t size = size_t(kSourceW) * kSourceH;
    for (size_t at = 0; at + size <= bytes.size(); at += size)
        pictures.emplace_back(bytes.begin() + long(at), bytes.begin() + long(at + size));
    return pictures;
}

// Grain of +-2 codes, new in every picture, the same in every run.
void AddGrain(std::vector<uint8_t>& picture, int index)
{
    uint32_t state = 2654435761u * uint32_t(index + 1);
    for (uint8_t& v : picture) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        v = static_cast<uint8_t>(std::clamp(int(v) + int(state % 5) - 2, 0, 255));
    }
}

// The source reduced in light: the mean light of each LCD pixel's square.
std::vector<float> ReduceInLight(const std::vector<uint8_t>& picture)
{
    static const std::vector<float> light = [] {
        std::vector<float> table(256);
        for (int i = 0; i < 256; ++i)
            table[size_t(i)] = float(rvf::LightOfCode(i / 255.0));
        return table;
    }();
    std::vector<float> out(kPixels, 0.0f);
    for (int y = 0; y < kSourceH; ++y)
        for (int x = 0; x < kSourceW; ++x)
            out[size_t((y / kScale) * kW + x / kScale)] += light[picture[size_t(y * kSourceW + x)]];
    for (float& v : out)
        v /= kScale * kScale;
    return out;
}

// Blurred 3 x 3 in light, then coded, 0..255.
std::vector<float> SeenCodes(const std::vector<float>& light)
{
    std::vector<float> out(kPixels);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            float sum = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    sum += light[size_t(std::clamp(y + dy, 0, kH - 1) * kW + std::clamp(x + dx, 0, kW - 1))];
            out[size_t(y * kW + x)] = float(rvf::CodeOfLight(sum / 9) * 255);
        }
    return out;
}

double SquaredError(const std::vector<float>& a, const std::vector<float>& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += double(a[i] - b[i]) * double(a[i] - b[i]);
    return sum;
}

double Psnr(double squared, double count) { return squared > 0 ? 10 * std::log10(255.0 * 255.0 * count / squared) : 99; }

// Unlit 1, dark 0, row-major, into the file's band order.
rvf::LcdFrame Pack(const Bits& bits)
{
    rvf::LcdFrame frame{};
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (!bits[size_t(y * kW + x)])
                rvf::SetDark(frame, x, y);
    return frame;
}

std::vector<float> LightOfBits(const Bits& bits)
{
    const float dark = float(rvf::LightOnScreen(rvf::LcdPanel{}.darkLight));
    std::vector<float> light(kPixels);
    for (size_t i = 0; i < light.size(); ++i)
        light[i] = bits[i] ? 1.0f : dark;
    return light;
}

struct Result {
    double framePsnr = 0;
    double lcdPsnr[3] = {};
    double meanLight = 0;
    double sourceLight = 0;
    double stillChanges = -1;  // share of still pixels changing per frame
    double flatNoise = 0;      // spread of the seen codes through the LCD (100 ms)
    std::vector<float> lcdLight;  // the last frame through the LCD (100 ms), for sheets
};

struct Sequence {
    std::vector<Bits> frames;  // as the file shows them
    std::vector<int> source;   // the source picture of each
    double fileRate = 0;
};

Result Judge(const Sequence& s, const std::vector<std::vector<float>>& seenSource,
             const std::vector<std::vector<float>>& sourceLight, const std::vector<uint8_t>& still)
{
    // Where the LCD blends frames, ours cycle through patterns: a still part
    // keeps its pattern when each frame has that of a cycle before.
    const size_t cycle = s.fileRate >= rvf::kBlendingRate ? rvf::kBlendedPatterns : 1;
    Result r;
    double frameError = 0;
    for (size_t k = 0; k < s.frames.size(); ++k)
        frameError += SquaredError(SeenCodes(LightOfBits(s.frames[k])), seenSource[size_t(s.source[k])]);
    r.framePsnr = Psnr(frameError, double(s.frames.size()) * kPixels);
    const rvf::LcdPanel panel;
    for (int t = 0; t < 3; ++t) {
        rvf::LcdModel lcd(kW, kH, kTimeConstants[t], panel);
        double error = 0, counted = 0, light = 0, source = 0;
        std::vector<double> seenSum(kPixels, 0), seenSquares(kPixels, 0);
        for (size_t k = 0; k < s.frames.size(); ++k) {
            const rvf::LcdFrame frame = Pack(s.frames[k]);
            lcd.Show(frame.data(), 1 / s.fileRate);
            if (double(k) / s.fileRate < kWarmUpSeconds)
                continue;
            std::vector<float> seen(kPixels);
            for (size_t i = 0; i < seen.size(); ++i)
                seen[i] = float(rvf::LightOnScreen(lcd.MeanLight()[i], panel));
            const std::vector<float> codes = SeenCodes(seen);
            error += SquaredError(codes, seenSource[size_t(s.source[k])]);
            counted += kPixels;
            if (t == 1) {
                for (size_t i = 0; i < seen.size(); ++i) {
                    light += seen[i];
                    source += sourceLight[size_t(s.source[k])][i];
                    seenSum[i] += codes[i];
                    seenSquares[i] += double(codes[i]) * codes[i];
                }
                r.lcdLight = seen;
            }
        }
        r.lcdPsnr[t] = Psnr(error, counted);
        if (t == 1 && counted > 0) {
            r.meanLight = light / counted;
            r.sourceLight = source / counted;
            // Spread over the picture of each pixel's mean in time, inner
            // pixels only (the blur clamps at the edges).
            double sum = 0, squares = 0, n = 0;
            const double frames = counted / kPixels;
            for (int y = 2; y < kH - 2; ++y)
                for (int x = 2; x < kW - 2; ++x) {
                    const double mean = seenSum[size_t(y * kW + x)] / frames;
                    sum += mean;
                    squares += mean * mean;
                    ++n;
                }
            r.flatNoise = std::sqrt(std::max(0.0, squares / n - (sum / n) * (sum / n)));
        }
    }
    double changes = 0, stillCount = 0;
    for (uint8_t v : still)
        stillCount += v;
    for (size_t k = cycle; k < s.frames.size() && stillCount > 0; ++k)
        for (size_t i = 0; i < size_t(kPixels); ++i)
            changes += still[i] && s.frames[k][i] != s.frames[k - cycle][i];
    if (stillCount > 0 && s.frames.size() > cycle)
        r.stillChanges = changes / (stillCount * double(s.frames.size() - cycle));
    return r;
}

// Our frames: the real writer at `rate`, read back as the player shows them.
Sequence Ours(const std::vector<std::vector<uint8_t>>& pictures, double rate, const std::string& scratch)
{
    Sequence s;
    const std::string path = scratch + "/ours.rvf";
    rvf::Writer writer;
    rvf::WriterOptions options;
    options.frameRate = rate;
    options.hasAudio = false;
    if (!writer.Open(path, options))
        return s;
    for (size_t i = 0; i < pictures.size(); ++i) {
        const rvf::GreyImage image{pictures[i].data(), kSourceW, kSourceH, kSourceW, 1.0};
        writer.AddFrame(image, int64_t(i) * 1'000'000'000 / kSourceRate);
    }
    writer.EndVideo();
    if (!writer.Finish())
        return s;
    rvf::Reader reader;
    if (!reader.Open(path))
        return s;
    const rvf::FrameRatePlan plan = rvf::PlanFrameRate(rate);
    s.fileRate = plan.fileRate;
    std::vector<uint8_t> bits;
    for (int64_t k = 0; k < reader.FrameCount(); ++k) {
        reader.ReadFrameBits(k, bits);
        Bits frame(kPixels);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                frame[size_t(y * kW + x)] = !rvf::IsDark(bits.data(), x, y);
        s.frames.push_back(frame);
        // The picture the writer took for this frame's sample.
        const double taken = double(k / plan.repeats) / plan.sampleRate;
        s.source.push_back(std::min(kSourcePictures - 1, int(std::floor(taken * kSourceRate + 1e-6))));
    }
    return s;
}

// Another dither's frames: the same pictures on the same frames.
Sequence Like(const Sequence& ours, const std::vector<Bits>& perPicture)
{
    Sequence s;
    s.fileRate = ours.fileRate;
    s.source = ours.source;
    for (int source : ours.source)
        s.frames.push_back(perPicture.empty() ? Bits(kPixels, 0) : perPicture[size_t(source)]);
    return s;
}

// Source, ours at 10 frames a second, ours at 69.001 through the LCD: each
// four times its size, in the panel's colours where it is the LCD's.
void WriteSheet(const std::string& path, const std::vector<float>& source, const Bits& slow,
                const std::vector<float>& blended, const std::string& scratch)
{
    const int gap = 8, panels = 3;
    const int width = panels * kW * kScale + (panels - 1) * gap, height = kH * kScale;
    std::vector<uint8_t> rgb(size_t(width) * height * 3, 255);
    const rvf::LcdPanel panel;
    const float dark = float(rvf::LightOnScreen(panel.darkLight, panel));
    auto put = [&](int panelIndex, int x, int y, const uint8_t colour[3]) {
        for (int dy = 0; dy < kScale; ++dy)
            for (int dx = 0; dx < kScale; ++dx) {
                const int px = panelIndex * (kW * kScale + gap) + x * kScale + dx, py = y * kScale + dy;
                for (int c = 0; c < 3; ++c)
                    rgb[(size_t(py) * width + px) * 3 + size_t(c)] = colour[c];
            }
    };
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const size_t i = size_t(y * kW + x);
            const auto code = static_cast<uint8_t>(std::lround(rvf::CodeOfLight(source[i]) * 255));
            const uint8_t grey[3] = {code, code, code};
            put(0, x, y, grey);
            uint8_t colour[3];
            rvf::LcdModel::Colour(panel, slow[i] ? panel.unlitLight : panel.darkLight, colour);
            put(1, x, y, colour);
            const float seen = std::max(blended[i], dark);
            rvf::LcdModel::Colour(panel, seen * panel.unlitLight, colour);
            put(2, x, y, colour);
        }
    std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::vector<uint8_t> ppm(header.begin(), header.end());
    ppm.insert(ppm.end(), rgb.begin(), rgb.end());
    WriteFile(scratch + "/sheet.ppm", ppm);
    RunPipeline("ffmpeg -nostdin -v error -y -i " + scratch + "/sheet.ppm " + path);
}

const char* const kMethods[] = {"ours", "Floyd-St.", "Bayer 8x8", "ffmpeg", "ffmpeg ed"};
constexpr int kMethodCount = 5;

struct Row {
    std::string label;
    Result results[kMethodCount];
    bool flat = false;
    double limit = 0;  // the panel's limit for this scene, PSNR in light
};

// A table's head: the scene, the source's column if asked, one column of
// `width` per method.
void PrintHeader(bool sourceColumn, int width)
{
    std::printf("| %-19s |", "scene @ rate");
    if (sourceColumn)
        std::printf(" %-7s |", "source");
    for (const char* m : kMethods)
        std::printf(" %-*s |", width, m);
    std::printf("\n|%s|%s", std::string(21, '-').c_str(), sourceColumn ? "---------|" : "");
    for (int m = 0; m < kMethodCount; ++m)
        std::printf("%s|", std::string(size_t(width) + 2, '-').c_str());
    std::printf("\n");
}

void PrintTables(const std::vector<Row>& rows)
{
    std::printf("PSNR in light through the LCD model, dB, time constant 50 / 100 / 200 ms; the panel's limit:\n"
                "the source with the light below a dark pixel's raised to it, as no dither can go lower\n\n");
    std::printf("| %-19s | %-5s |", "scene @ rate", "limit");
    for (const char* m : kMethods)
        std::printf(" %-17s |", m);
    std::printf("\n|%s|-------|", std::string(21, '-').c_str());
    for (int m = 0; m < kMethodCount; ++m)
        std::printf("%s|", std::string(19, '-').c_str());
    std::printf("\n");
    for (const Row& row : rows) {
        if (row.limit < 99)
            std::printf("| %-19s | %5.2f |", row.label.c_str(), row.limit);
        else
            std::printf("| %-19s | %5s |", row.label.c_str(), "-");
        for (const Result& r : row.results)
            std::printf(" %5.2f/%5.2f/%5.2f |", r.lcdPsnr[0], r.lcdPsnr[1], r.lcdPsnr[2]);
        std::printf("\n");
    }
    std::printf("\nPSNR in light of single frames, dB; pixels of still parts that change from frame to frame, %%\n"
                "(from 50 frames/s: against the frame %d before, where ours come back to their pattern)\n\n",
                rvf::kBlendedPatterns);
    PrintHeader(false, 15);
    for (const Row& row : rows) {
        std::printf("| %-19s |", row.label.c_str());
        for (const Result& r : row.results) {
            char changes[16] = "";
            if (r.stillChanges >= 0)
                std::snprintf(changes, sizeof changes, "%.1f %%", r.stillChanges * 100);
            std::printf(" %5.2f  %8s |", r.framePsnr, changes);
        }
        std::printf("\n");
    }
    std::printf("\nMean light on the LCD (100 ms), relative to white, and the noise of a flat mid-grey\n"
                "(spread of the seen codes over the picture, 0..255)\n\n");
    PrintHeader(true, 9);
    for (const Row& row : rows) {
        std::printf("| %-19s | %7.3f |", row.label.c_str(), row.results[0].sourceLight);
        for (const Result& r : row.results)
            std::printf(" %9.3f |", r.meanLight);
        std::printf("\n");
        if (row.flat) {
            std::printf("| %-19s | %7s |", (row.label + " noise").c_str(), "");
            for (const Result& r : row.results)
                std::printf(" %9.2f |", r.flatNoise);
            std::printf("\n");
        }
    }
    std::printf("\n");
}

}  // namespace

void MeasureQuality(const std::string& scratch, const std::string& outputFolder)
{
    std::vector<Row> rows;
    for (const Scene& scene : Scenes()) {
        std::vector<std::vector<uint8_t>> clean = MakeScene(scene, scratch);
        if (int(clean.size()) != kSourcePictures) {
            std::printf("%s: ffmpeg could not make it (is mate-backgrounds installed?)\n", scene.name);
            continue;
        }
        // Still parts: LCD pixels whose source square never changes.
        std::vector<uint8_t> still(kPixels, 1);
        for (size_t p = 1; p < clean.size(); ++p)
            for (int y = 0; y < kSourceH; ++y)
                for (int x = 0; x < kSourceW; ++x)
                    if (clean[p][size_t(y * kSourceW + x)] != clean[0][size_t(y * kSourceW + x)])
                        still[size_t((y / kScale) * kW + x / kScale)] = 0;
        std::vector<std::vector<uint8_t>> pictures = clean;
        std::vector<std::vector<float>> light, seen;
        std::vector<Shares> shares;
        for (size_t p = 0; p < pictures.size(); ++p) {
            AddGrain(pictures[p], int(p));
            light.push_back(ReduceInLight(pictures[p]));
            seen.push_back(SeenCodes(light.back()));
            Shares share(kPixels);
            for (size_t i = 0; i < share.size(); ++i)
                share[i] = float(rvf::UnlitShareForLight(light.back()[i]));
            shares.push_back(share);
        }
        // The best any frame or blend of frames can do on this panel.
        double limitError = 0;
        const float darkest = float(rvf::LightOnScreen(rvf::LcdPanel{}.darkLight));
        for (size_t p = 0; p < light.size(); ++p) {
            std::vector<float> shown = light[p];
            for (float& v : shown)
                v = std::max(v, darkest);
            limitError += SquaredError(SeenCodes(shown), seen[p]);
        }
        const double limit = Psnr(limitError, double(light.size()) * kPixels);
        std::vector<Bits> fs, bayer;
        for (const Shares& share : shares) {
            fs.push_back(FloydSteinberg(share));
            bayer.push_back(OrderedBayer8(share));
        }
        const std::vector<Bits> ffmpegDefault = FfmpegOneBit(shares, "", scratch);
        const std::vector<Bits> ffmpegEd = FfmpegOneBit(shares, "-sws_dither ed", scratch);
        Bits slowFrame;
        for (double rate : kRates) {
            const Sequence ours = Ours(pictures, rate, scratch);
            if (ours.frames.empty()) {
                std::printf("%s: the writer failed at %g\n", scene.name, rate);
                continue;
            }
            const Sequence sequences[kMethodCount] = {ours, Like(ours, fs), Like(ours, bayer), Like(ours, ffmpegDefault),
                                                      Like(ours, ffmpegEd)};
            Row row;
            char label[64];
            std::snprintf(label, sizeof label, "%s @ %g", scene.name, rate);
            row.label = label;
            row.flat = std::string(scene.name) == "grey";
            row.limit = limit;
            for (int m = 0; m < kMethodCount; ++m)
                row.results[m] = Judge(sequences[m], seen, light, still);
            if (rate == kRates[0])
                slowFrame = ours.frames.back();
            if (scene.sheet && rate == kRates[2])
                WriteSheet(outputFolder + "/sheet-" + scene.sheet + ".png", light.back(), slowFrame,
                           row.results[0].lcdLight, scratch);
            rows.push_back(row);
        }
    }
    PrintTables(rows);
    std::printf("Contact sheets (source, ours at 10 frames/s, ours at 69.001 through the LCD) in %s\n\n",
                outputFolder.c_str());
}

}  // namespace bench
