// Why a job could not be started, and the comment each reason leaves on the
// job's result.
#pragma once

namespace engine {

enum class FailureCode {
    None = 0,
    MuxCreate = 2,
    SourceAdd = 3,
    MuxAdd = 4,
    SinkInterface = 5,
    MuxInterface = 6,
    Render = 7,
    Run = 8,
    // Not a failure of the job: it goes on without the encoder.
    LameMissing = 9,
    InputMissing = 10,
    OutputDirectory = 11,
    OutputIsInput = 12,
    OutputNotAFile = 13,
    SoundTrackMissing = 14,
};

// The fixed text recorded for a code; empty for None. Only the text of
// LameMissing ends in a line break, so whatever follows it starts a new line.
const char* FailureMessage(FailureCode code);

}  // namespace engine
