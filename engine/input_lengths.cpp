/*
 * Gathers how long an input is, as a whole and per stream, by asking the graph's writer and the
 * AVI and MP4 headers and keeping the largest answer. A second step cuts those lengths down to the
 * part being converted.
 */
#include "engine/input_lengths.h"

#include "engine/avi_header.h"
#include "engine/mp4_header.h"
#include "platform/com/com.h"

#include <algorithm>
#include <limits>

namespace engine {
namespace {

// Each stream's length as the writer's inputs hear it from upstream.
void AskTheWriter(IGraphBuilder* graph, int64_t& picturesNs, int64_t& soundNs)
{
    ComPtr<IEnumFilters> filters;
    if (!graph || FAILED(graph->EnumFilters(filters.Put())) || !filters)
        return;
    filters->Reset();
    ComPtr<IBaseFilter> filter;
    while (filters->Next(1, filter.Put(), nullptr) == S_OK && filter) {
        ComPtr<IRvfMuxWritten> writer;
        // The first filter offering this interface ends the search; without one the caller's
        // values stay untouched.
        if (SUCCEEDED(filter.As(writer)) && writer) {
            writer->GetInputLengths(&picturesNs, &soundNs);
            return;
        }
    }
}

int64_t Within(int64_t ns, int64_t startNs, int64_t endNs)
{
    // An unknown length stays 0. For a part from 4 s to 7 s, a 10 s stream gives 3 s and a 2 s
    // stream gives 0, not -2 s.
    return ns > 0 ? std::max<int64_t>(std::min(ns, endNs) - startNs, 0) : 0;
}

}  // namespace

InputLengths ReadInputLengths(IGraphBuilder* graph, const std::string& path, int64_t graphNs)
{
    int64_t picturesNs = -1;
    int64_t soundNs = -1;
    AskTheWriter(graph, picturesNs, soundNs);
    const AviLengths header = ReadAviLengths(path);
    // A track the demultiplexer left out still counts: the input has it.
    const Mp4Lengths movie = ReadMp4Lengths(path);
    InputLengths lengths;
    // The closing 0 turns an unanswered -1 into "not known".
    lengths.picturesNs = std::max<int64_t>({picturesNs, header.picturesNs, movie.picturesNs, 0});
    lengths.soundNs = std::max<int64_t>({soundNs, header.soundNs, movie.soundNs, 0});
    lengths.wholeNs = std::max<int64_t>({graphNs, header.wholeNs, movie.wholeNs, 0});
    return lengths;
}

InputLengths WithinPart(const InputLengths& whole, int64_t startNs, int64_t lengthNs)
{
    // With an open end, the largest value keeps the cap from shortening anything; otherwise the
    // sum must fit in 64 bits.
    const int64_t endNs = lengthNs > 0 ? startNs + lengthNs : std::numeric_limits<int64_t>::max();
    return {Within(whole.wholeNs, startNs, endNs), Within(whole.picturesNs, startNs, endNs),
            Within(whole.soundNs, startNs, endNs)};
}

}  // namespace engine
