#include "engine/job_outcome.h"

#include "engine/clock_format.h"

#include <algorithm>
#include <vector>

namespace engine {

WrittenStreams ReadWritten(IGraphBuilder* graph)
{
    WrittenStreams written;
    if (!graph)
        return written;
    ComPtr<IEnumFilters> filters;
    graph->EnumFilters(filters.Put());
    if (!filters)
        return written;
    filters->Reset();
    ComPtr<IBaseFilter> filter;
    while (filters->Next(1, filter.Put(), nullptr) == S_OK && filter) {
        ComPtr<IRvfMuxWritten> writer;
        if (SUCCEEDED(filter.As(writer)) && writer) {
            RvfWrittenStreams streams{};
            if (SUCCEEDED(writer->GetWritten(&streams))) {
                written.pictures = streams.hasPictures;
                written.sound = streams.hasSound;
                written.picturesNs = streams.picturesEndNs;
                written.soundNs = streams.soundEndNs;
                written.ended = streams.inputsEnded;
            }
            return written;
        }
    }
    return written;
}

namespace {

// Reads one value in media time (100 ns units) and goes back to frames.
int64_t InMediaTime(IMediaSeeking* seeking, HRESULT (IMediaSeeking::*read)(LONGLONG*), int64_t unknown)
{
    if (!seeking)
        return unknown;
    LONGLONG value = 0;
    const bool known = SUCCEEDED(seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME)) &&
                       SUCCEEDED((seeking->*read)(&value)) && value >= 0;
    seeking->SetTimeFormat(&TIME_FORMAT_FRAME);
    return known ? static_cast<int64_t>(value) * 100 : unknown;
}

// A stream's declared length and its last frame's end differ by up to a
// second (sound padding, a late first picture, an index rounded), and a
// length reckoned from a bit rate (MPEG streams, MP3 of varying rate) can
// miss by some percent; a real loss, a file cut short or damaged, is far
// more than either.
bool FallsShort(int64_t readNs, int64_t inputNs)
{
    constexpr int64_t kSecondNs = 1'000'000'000;
    return inputNs - readNs > std::max(kSecondNs, inputNs / 10);
}

// Whether the graph has a writer that tells what it took in.
bool Tells(const WrittenStreams& written) { return written.pictures || written.sound; }

int64_t Furthest(const WrittenStreams& written)
{
    return std::max(written.pictures ? written.picturesNs : -1, written.sound ? written.soundNs : -1);
}

}  // namespace

int64_t PositionNs(IMediaSeeking* seeking) { return InMediaTime(seeking, &IMediaSeeking::GetCurrentPosition, -1); }

int64_t DurationNs(IMediaSeeking* seeking) { return InMediaTime(seeking, &IMediaSeeking::GetDuration, 0); }

bool Stalled(StallWatchdog& watchdog, int64_t runningMs, IGraphBuilder* graph, int64_t position)
{
    const WrittenStreams written = ReadWritten(graph);
    if (written.ended)
        return false;
    return watchdog.Stalled(runningMs, Tells(written) ? Furthest(written) : position);
}

std::string StalledReason(int64_t positionNs)
{
    return "The input stopped advancing at " + StreamTimeText(std::max<int64_t>(positionNs, 0));
}

std::string StalledReason(IGraphBuilder* graph, IMediaSeeking* seeking)
{
    const WrittenStreams written = ReadWritten(graph);
    return StalledReason(Tells(written) ? Furthest(written) : PositionNs(seeking));
}

std::string LossNote(const InputLengths& input, const WrittenStreams& written)
{
    std::vector<std::string> losses;
    const bool gotPictures = written.pictures && written.picturesNs >= 0;
    const bool gotSound = written.sound && written.soundNs >= 0;
    const int64_t picturesOf = input.picturesNs > 0 ? input.picturesNs : input.wholeNs;
    const int64_t soundOf = input.soundNs > 0 ? input.soundNs : input.wholeNs;
    const int64_t wholeNs = std::max({input.wholeNs, gotPictures ? picturesOf : 0, gotSound ? soundOf : 0});
    const bool picturesShort = gotPictures && picturesOf > 0 && FallsShort(written.picturesNs, picturesOf);
    const bool soundShort = gotSound && soundOf > 0 && FallsShort(written.soundNs, soundOf);
    const int64_t readNs = std::max(gotPictures ? written.picturesNs : -1, gotSound ? written.soundNs : -1);
    if ((picturesShort || soundShort) && FallsShort(readNs, wholeNs)) {
        losses.push_back("only " + StreamTimeText(readNs) + " of " + StreamTimeText(wholeNs) + " could be read");
    } else {
        if (picturesShort)
            losses.push_back("pictures only " + StreamTimeText(written.picturesNs) + " of " + StreamTimeText(picturesOf));
        if (soundShort)
            losses.push_back("sound only " + StreamTimeText(written.soundNs) + " of " + StreamTimeText(soundOf));
    }
    // A stream the graph did not connect is a loss only when the input
    // says it has one: an AVI whose sound is cut away before its first
    // chunk leaves its demultiplexer no sound stream to offer.
    if (!gotPictures && (written.pictures || (gotSound && input.picturesNs > 0)))
        losses.push_back("no pictures");
    if (!gotSound && (written.sound || (gotPictures && input.soundNs > 0)))
        losses.push_back("no sound");
    if (losses.empty())
        return {};
    std::string note = " (";
    for (size_t i = 0; i < losses.size(); ++i)
        note += (i ? "; " : "") + losses[i];
    return note + ")";
}

}  // namespace engine
