/*
 * Maps each reason a job can fail for to a fixed text; the texts are string literals, so the
 * pointer stays valid for the whole run and the caller must not free it.
 */
#include "engine/failure_codes.h"

namespace engine {

const char* FailureMessage(FailureCode code)
{
    // Without a default case, a compiler that checks enum switches can point out a new code that
    // has no text yet.
    switch (code) {
    case FailureCode::None:
        return "";
    case FailureCode::MuxCreate:
        return "RvfMux filter failed to initialize.";
    case FailureCode::SourceAdd:
        return "DirectShow source filter could not be added.";
    case FailureCode::MuxAdd:
        return "RvfMux filter could not be added.";
    case FailureCode::SinkInterface:
        return "ISinkFilter initialization failed.";
    case FailureCode::MuxInterface:
        return "RvfMux interface failed to initialize.";
    case FailureCode::Render:
        return "Graph failed to render: incompatible file.";
    case FailureCode::Run:
        return "Conversion could not be started.";
    case FailureCode::LameMissing:
        return "LAME filter not found.\n";
    case FailureCode::InputMissing:
        return "File not found.";
    case FailureCode::OutputDirectory:
        return "Invalid directory.  All directories must already exist and include a '/'.";
    case FailureCode::OutputIsInput:
        return "Output file is the input file.";
    case FailureCode::OutputNotAFile:
        return "Output file is a device, pipe or socket, not a file.";
    case FailureCode::SoundTrackMissing:
        return "The file has no such sound track.";
    }
    // Reached only by a value that is none of the enumerators, such as a cast integer; it reads
    // like None.
    return "";
}

}  // namespace engine
