/*
 * Paints evenly spaced frames of a file into one large picture, each with its time below, and has
 * a GStreamer graph encode it as a PNG. All painting is done before the graph is built, so an
 * unusable file or a read error returns before any encoding starts. The graph then pulls the
 * finished picture through a callback that hands it over once and ends the stream.
 */
#include "sheet.h"

#include "gst_output.h"
#include "interrupt_cleanup.h"
#include "lcd_picture.h"
#include "time_label.h"

#include <algorithm>
#include <cmath>

namespace rvfinfo {

namespace {

constexpr int kMargin = 24;
constexpr int kTextScale = 3;
constexpr int kTextGap = 10;  // between a picture and its time
constexpr uint8_t kBackground[3] = {0x2A, 0x2B, 0x2D};
constexpr uint8_t kTextColour[3] = {0xE6, 0xE6, 0xE6};

// The frames shown, evenly spread from the first to the last.
std::vector<int64_t> ChosenFrames(int64_t frames)
{
    // A file with fewer frames than the sheet holds shows each of them once.
    const int64_t count = std::min<int64_t>(kSheetFrames, frames);
    std::vector<int64_t> chosen;
    // The step is at least one frame, so the indices rise without repeats: 5 out of 101 frames
    // would be 0, 25, 50, 75 and 100. A single frame is handled apart, as count - 1 would be a
    // zero divisor.
    for (int64_t k = 0; k < count; ++k)
        chosen.push_back(count == 1 ? 0 : std::llround(double(k) * double(frames - 1) / double(count - 1)));
    return chosen;
}

struct Sheet {
    RgbPicture picture;
    bool sent = false;
};

// The buffer gets its own copy of the pixels, and pushing it hands its ownership to the source, so
// nothing is released here.
void PushSheet(GstAppSrc* source, guint, gpointer data)
{
    Sheet& sheet = *static_cast<Sheet*>(data);
    if (!sheet.sent) {
        sheet.sent = true;
        gst_app_src_push_buffer(source, gst_buffer_new_memdup(sheet.picture.rgb.data(), sheet.picture.rgb.size()));
    } else {
        gst_app_src_end_of_stream(source);
    }
}

}  // namespace

rvf::Status WriteSheet(const rvf::Reader& reader, const std::string& source, const std::string& target)
{
    if (ExtensionOf(target) != "png")
        return rvf::Status::Error("a contact sheet is a PNG picture: its name must end in .png, not \"" + target + "\"");
    LcdPlayback playback(reader);
    if (const rvf::Status usable = playback.Check(); !usable)
        return rvf::Status::Error("no contact sheet of \"" + source + "\": " + usable.message);

    // Check has already turned away files without pictures, so there is a frame to choose and
    // columns, a divisor below, is not zero.
    const std::vector<int64_t> chosen = ChosenFrames(playback.Frames());
    const int columns = std::min<int>(kSheetColumns, static_cast<int>(chosen.size()));
    // Rounds up, so a last row that is only partly filled still gets its space: 10 pictures in 4
    // columns take 3 rows.
    const int rows = (static_cast<int>(chosen.size()) + columns - 1) / columns;
    const int cellWidth = PaintedSize(reader.FrameWidth());
    const int cellHeight = PaintedSize(reader.FrameHeight()) + kTextGap + TextHeight(kTextScale);
    Sheet sheet;
    // One margin leads and one follows each cell, which leaves the same border on all four sides.
    sheet.picture = RgbPicture(kMargin + columns * (cellWidth + kMargin), kMargin + rows * (cellHeight + kMargin),
                               kBackground);
    for (size_t n = 0; n < chosen.size(); ++n) {
        // The frames before it go through the panel, as its slow response
        // carries what came before into what it shows.
        playback.SkipTowards(chosen[n]);
        // The chosen indices rise, so one playback serves the whole sheet. It starts at index -1,
        // so even frame 0 takes one call to Next.
        while (playback.Index() < chosen[n])
            if (!playback.Next())
                return rvf::Status::Error("no contact sheet of \"" + source + "\": " + playback.Error().message);
        // Cells fill row by row: with 4 columns, picture 5 lands in column 1 of row 1, both
        // counted from 0.
        const int left = kMargin + static_cast<int>(n % columns) * (cellWidth + kMargin);
        const int top = kMargin + static_cast<int>(n / columns) * (cellHeight + kMargin);
        PaintLcd(playback.Panel(), sheet.picture, left, top);
        const std::string time = TimeText(double(chosen[n]) * playback.FrameSeconds());
        DrawText(sheet.picture, left + (cellWidth - TextWidth(time, kTextScale)) / 2,
                 top + PaintedSize(reader.FrameHeight()) + kTextGap, time, kTextScale, kTextColour);
    }

    const InterruptCleanup interrupts;
    Graph graph;
    if (!graph.Started())
        return graph.Error();
    // The callback gets the address of sheet, which is declared before the graph and therefore
    // outlives it. A frame rate of 0/1 is GStreamer's way to say there is no fixed rate, as suits
    // a single picture.
    GstElement* pictures = graph.AddSource(
        gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGB", "width", G_TYPE_INT, sheet.picture.width,
                            "height", G_TYPE_INT, sheet.picture.height, "framerate", GST_TYPE_FRACTION, 0, 1, nullptr),
        PushSheet, &sheet);
    GstElement* encoder = graph.Add("pngenc");
    GstElement* sink = graph.Add("filesink");
    graph.Chain({pictures, encoder, sink});
    return graph.WriteInto(sink, target, source, "the contact sheet");
}

}  // namespace rvfinfo
