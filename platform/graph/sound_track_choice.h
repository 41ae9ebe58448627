// Which of a file's sound tracks goes into the device's file: the one the
// user named, else the one the file marks as its default, else the first.
#pragma once

#include <string>
#include <vector>

typedef struct _GstPad GstPad;

namespace platform {

struct SoundTrackFacts {
    bool markedDefault = false;
    std::string language;  // as the file's tags give it; empty when untold
};

// What the file says of the track a decoded sound pad comes from.
SoundTrackFacts FactsOf(GstPad* decoded);

// True for a choice a user may give: a track's number (1 for the first) or
// a language code of two or three letters ("en", "eng").
bool IsSoundTrackChoice(const std::string& choice);

// The track to take among `tracks` (in the file's order) for `choice`
// (empty: the file's own choice); -1 when the choice names none of them.
int ChooseSoundTrack(const std::vector<SoundTrackFacts>& tracks, const std::string& choice);

}  // namespace platform
