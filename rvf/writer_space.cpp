#include "rvf/writer_space.h"

#include "rvf/format.h"
#include "rvf/frame_rate.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace rvf {

namespace {

// Layer III rates from the highest down to the one the encoder writes: the
// writer always takes that one.
constexpr int kSoundRatesKbps[] = {320, 256, 224, 192, 160, kReckonedSoundKbps};

int HighestSoundKbps(double framesPerSecond, bool pictures)
{
    for (int kbps : kSoundRatesKbps)
        if (SoundFitsTheDisk(framesPerSecond, pictures, kbps))
            return kbps;
    return kReckonedSoundKbps;
}

}  // namespace

SpaceNeed EstimateSpace(int64_t durationNs, double framesPerSecond, bool pictures, bool sound)
{
    SpaceNeed need;
    if (durationNs <= 0 || !IsAcceptableFrameRate(framesPerSecond))
        return need;
    const double seconds = double(durationNs) / 1e9;
    const uint64_t pictureBytes =
        pictures ? static_cast<uint64_t>(std::ceil(seconds * PlanFrameRate(framesPerSecond).fileRate)) * kBlockSize
                 : 0;
    // The sound is spooled as it comes, then once more as the stream cut
    // from it; a few bytes of each record's head come on top.
    const uint64_t soundBytes =
        sound ? static_cast<uint64_t>(seconds * HighestSoundKbps(framesPerSecond, pictures) * 1000 / 8 * 1.01) : 0;
    need.spools = pictureBytes + 2 * soundBytes + kBlockSize;
    need.spoolsLeast = pictureBytes;
    need.outputLeast = pictureBytes + kBlockSize;  // and the header's block
    need.output = pictureBytes + soundBytes + kBlockSize;
    return need;
}

std::string TemporaryFolder()
{
    const char* named = std::getenv("TMPDIR");
    struct stat info {};
    if (named && named[0] == '/' && ::stat(named, &info) == 0 && S_ISDIR(info.st_mode))
        return named;
    return "/tmp";
}

SpoolPlace PlaceSpools(const SpaceNeed& need, const std::string& target, const std::string& outputFolder,
                       const FolderSpace& output, const std::string& temporaryFolder, const FolderSpace& temporary)
{
    SpoolPlace place{outputFolder, {}};
    if (need.outputLeast == 0 && need.spools == 0)
        return place;
    const bool oneDisk = output.known && temporary.known && output.device == temporary.device;
    // On the output's own disk the spools must leave room for the file too.
    const uint64_t temporaryNeeds = need.spools + (oneDisk ? need.outputLeast : 0);
    const bool temporaryRoom = temporary.known && temporary.freeBytes >= temporaryNeeds;
    if (temporaryRoom)
        place.folder = temporaryFolder;
    if (!output.known)
        return place;
    const uint64_t least = need.outputLeast + (!temporaryRoom || oneDisk ? need.spoolsLeast : 0);
    if (output.freeBytes < least)
        place.noRoom = "There is no room for \"" + target + "\": it needs at least " + SizeText(least) + ", " +
                       SizeText(output.freeBytes) + " free.";
    return place;
}

std::string SizeText(uint64_t bytes)
{
    char text[32];
    if (bytes < 1'000'000)
        std::snprintf(text, sizeof text, "%.0f kB", double(bytes) / 1e3);
    else
        std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1e6);
    return text;
}

}  // namespace rvf
