/*
 * Carries one output file from opening to its final place. Opening checks the options and the
 * room, then creates the output and a spool for each stream; AddFrame and AddMp3 feed the tracks,
 * and Finish evens out their lengths, lays them out into the output and either puts it at the
 * target or keeps it for ReadOut. Everything hangs on one State that is swapped whole: opening
 * installs a new one only once all its files exist, and Abandon or a named Finish leaves a blank
 * one, ready for the next opening.
 */
#include "rvf/writer.h"

#include "rvf/audio_track.h"
#include "rvf/disk_rate.h"
#include "rvf/file_io.h"
#include "rvf/format.h"
#include "rvf/frame_rate.h"
#include "rvf/layout.h"
#include "rvf/video_track.h"
#include "rvf/writer_space.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace rvf {

// The picture thread touches `video`, `videoEnded` and `videoError` only, the
// sound thread `audio`, `audioEnded` and `audioError` only; everything else
// is set by Open and read by Finish, which run alone.
struct Writer::State {
    // A path after Open; after OpenUnnamed just a name for the messages.
    std::string target;
    WriterOptions options;
    FrameRatePlan plan;
    BufferedFile out;
    bool open = false;
    bool unnamed = false;   // Finish leaves the file to ReadOut
    bool finished = false;  // ... which it is waiting for

    VideoTrack video;
    bool videoEnded = false;
    // A Status tests true while all is well, so `!videoError` means that an error is held. Once
    // set it stays until the state is replaced.
    Status videoError;

    AudioTrack audio;
    bool audioEnded = false;
    Status audioError;

    Status WriteError(int error) const { return Status::Error(DescribeFileError("Could not write", target, error)); }
};

bool Writer::AcceptsFrameRate(double framesPerSecond) { return IsAcceptableFrameRate(framesPerSecond); }
double Writer::MaxFrameRate() { return kMaxFrameRate; }

std::string Writer::DescribeRefusedRate(double framesPerSecond)
{
    char text[200];
    std::snprintf(text, sizeof text,
                  "The frame rate %g cannot be written: choose a rate above 0 and at most %g frames per second.",
                  framesPerSecond, kMaxFrameRate);
    return text;
}

Writer::Writer() : m_state(std::make_unique<State>()) {}

// After a named Finish the state is a blank one, so this discards nothing of the finished file.
Writer::~Writer() { Abandon(); }

namespace {

Status CheckOptions(const WriterOptions& options, const std::string& name)
{
    if (!Writer::AcceptsFrameRate(options.frameRate))
        return Status::Error(Writer::DescribeRefusedRate(options.frameRate));
    if (!options.hasVideo && !options.hasAudio)
        return Status::Error("There is neither picture nor sound to write into \"" + name + "\".");
    return Status::Ok();
}

// Where the spools go: beside the output or in the temporary folder,
// wherever they have room. A file laid out unnamed lies with its spools,
// and they are all there still while it is handed out to be put in place:
// the spools' folder needs room for it too.
Status PlaceSpoolsFor(const WriterOptions& options, const std::string& name, const std::string& outputFolder,
                      bool fileWithSpools, std::string* folder)
{
    SpaceNeed need = EstimateSpace(options.sourceDurationNs, options.frameRate, options.hasVideo, options.hasAudio);
    if (fileWithSpools) {
        need.spools += need.output;
        need.spoolsLeast += need.outputLeast;
    }
    const std::string temporaryFolder = TemporaryFolder();
    const SpoolPlace place = PlaceSpools(need, name, outputFolder, SpaceOf(outputFolder), temporaryFolder,
                                         SpaceOf(temporaryFolder));
    // The message doubles as the flag: when it is empty, a folder was found.
    if (!place.noRoom.empty())
        return Status::Error(place.noRoom);
    *folder = place.folder;
    return Status::Ok();
}

}  // namespace

Status Writer::CheckTarget(const std::string& targetPath)
{
    // An empty path or one ending in a slash names no file. ProbeCreate then returns an errno,
    // with 0 for a target that can be created.
    if (targetPath.empty() || targetPath.back() == '/')
        return Status::Error("No output file name was given.");
    if (const int error = ProbeCreate(targetPath))
        return Status::Error(DescribeFileError("Could not create", targetPath, error));
    return Status::Ok();
}

Status Writer::Open(const std::string& targetPath, const WriterOptions& options)
{
    if (m_state->open)
        return Status::Error("The writer is already writing \"" + m_state->target + "\".");
    if (Status checked = CheckOptions(options, targetPath); !checked)
        return checked;
    if (Status target = CheckTarget(targetPath); !target)
        return target;
    std::string folder;
    if (Status placed = PlaceSpoolsFor(options, targetPath, FolderOf(targetPath), false, &folder); !placed)
        return placed;
    // Built apart from m_state, so that a failure from here on leaves the writer closed and ready
    // for another Open.
    auto state = std::make_unique<State>();
    if (!state->out.CreateBeside(targetPath))
        return Status::Error(DescribeFileError("Could not create", targetPath, state->out.LastError()));
    return OpenSpools(std::move(state), folder, targetPath, options);
}

Status Writer::OpenUnnamed(const std::string& folder, const std::string& name, const WriterOptions& options)
{
    if (m_state->open)
        return Status::Error("The writer is already writing \"" + m_state->target + "\".");
    if (Status checked = CheckOptions(options, name); !checked)
        return checked;
    // The unnamed file is laid out where the spools go.
    std::string spoolFolder;
    if (Status placed = PlaceSpoolsFor(options, name, folder, true, &spoolFolder); !placed)
        return placed;
    auto state = std::make_unique<State>();
    state->unnamed = true;
    if (!state->out.CreateScratch(spoolFolder))
        return Status::Error(DescribeFileError("Could not create", name, state->out.LastError()));
    return OpenSpools(std::move(state), spoolFolder, name, options);
}

Status Writer::OpenSpools(std::unique_ptr<State> state, const std::string& folder, const std::string& name,
                          const WriterOptions& options)
{
    state->target = name;
    state->options = options;
    // Comes before the tracks open, since VideoTrack::Open takes its copy of the plan.
    state->plan = PlanFrameRate(options.frameRate);
    // The output already exists here but m_state doesn't own it yet, so Abandon could not reach
    // it: each failure has to discard it itself.
    if (options.hasVideo && !state->video.Open(folder, state->plan)) {
        state->out.Discard();
        return Status::Error(DescribeFileError("Could not create", name, state->video.OpenError()));
    }
    if (options.hasAudio && !state->audio.Open(folder)) {
        state->out.Discard();
        return Status::Error(DescribeFileError("Could not create", name, state->audio.OpenError()));
    }
    state->open = true;
    m_state = std::move(state);
    return Status::Ok();
}

Status Writer::AddFrame(const GreyImage& image, int64_t ptsNs)
{
    State& s = *m_state;
    // Refused before opening, without a picture stream, and after EndVideo or Finish.
    if (!s.open || !s.options.hasVideo || s.videoEnded)
        return Status::Error("The writer takes no picture now.");
    if (!s.videoError)
        return s.videoError;
    int error = 0;
    if (!s.video.Add(image, ptsNs, &error)) {
        // An errno means the spool failed, which is kept and ends the stream. With 0 only this
        // picture was bad: nothing is kept, and the next one may still be added.
        if (error)
            s.videoError = s.WriteError(error);
        else
            return Status::Error("A picture of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                                 " pixels could not be read.");
    }
    return s.videoError;
}

Status Writer::EndVideo()
{
    // Optional before Finish, which sets the flag itself. It also hands back an earlier write
    // error, so that the picture thread learns of it.
    m_state->videoEnded = true;
    return m_state->videoError;
}

Status Writer::AddMp3(const uint8_t* data, size_t size, int64_t ptsNs)
{
    State& s = *m_state;
    if (!s.open || !s.options.hasAudio || s.audioEnded)
        return Status::Error("The writer takes no sound now.");
    if (!s.audioError)
        return s.audioError;
    // A null pointer with size 0 passes, as an empty piece. This refusal isn't kept, unlike a
    // write error.
    if (size > 0 && !data)
        return Status::Error("Sound without its data was handed over.");
    int error = 0;
    if (!s.audio.Add(data, size, ptsNs, &error))
        s.audioError = s.WriteError(error);
    return s.audioError;
}

Status Writer::EndAudio()
{
    m_state->audioEnded = true;
    return m_state->audioError;
}

namespace {

// Only sound copied as it is can outrun the disk: pictures at any rate the
// writer takes leave room for a steady 128 kbit/s (see kMaxFrameRate), and
// the stream was judged on its start.
Status DiskFallsBehind(const std::string& target, const DiskStall& stall)
{
    char text[400];
    // The rate is divided by 1024 for display: 102400 bytes per second reads as 100 kB/s. The text
    // is bounded by the buffer, whatever the length of the target name.
    std::snprintf(text, sizeof text,
                  "The sound for \"%s\" rises part-way through, from about %.0f s, to a bit rate beyond what the "
                  "device's disk can deliver beside the pictures: the file would need %.0f kB/s where the disk "
                  "delivers about 80, and the player would stop at %.0f s. A lower frame rate makes room.",
                  target.c_str(), stall.sinceSeconds, stall.bytesPerSecond / 1024, stall.neededSeconds);
    return Status::Error(text);
}

}  // namespace

Status Writer::Finish()
{
    State& s = *m_state;
    if (!s.open || s.finished)
        return Status::Error("The writer has no file open.");
    // Takes the status by value, because Abandon destroys the state that `s` refers to: the
    // message must be complete before the call, and `s` must not be touched after it.
    auto fail = [&](Status status) {
        Abandon();
        return status;
    };
    if (!s.videoError)
        return fail(s.videoError);
    if (!s.audioError)
        return fail(s.audioError);
    s.videoEnded = s.audioEnded = true;

    // A stream that was asked for but brought nothing is left out, and the other one alone still
    // makes a file. Sound that did arrive but holds no playable frames fails the whole file
    // instead.
    const bool pictures = s.options.hasVideo && s.video.HasPictures();
    bool sound = false;
    int error = 0;
    if (s.options.hasAudio && s.audio.HasData()) {
        const auto origin = pictures ? std::optional<int64_t>(s.video.OriginNs()) : std::nullopt;
        switch (s.audio.Resolve(origin, &error)) {
        case AudioTrack::Outcome::Ok:
            sound = true;
            break;
        case AudioTrack::Outcome::NoFrames:
            return fail(Status::Error("The sound for \"" + s.target +
                                      "\" is not MPEG layer III audio that the player can play."));
        case AudioTrack::Outcome::DiskError:
            return fail(s.WriteError(error));
        }
    }
    if (!pictures && !sound)
        return fail(Status::Error(s.options.sourceName.empty()
                                      ? "The source gave neither a picture nor any sound."
                                      : "\"" + s.options.sourceName + "\" gave neither a picture nor any sound."));

    int64_t frames = 0;
    if (pictures) {
        // Both streams last as long as the longer one: the picture holds its
        // last frame, the sound is padded with silence.
        const int64_t lastingNs = std::max(s.video.SourceDurationNs(), sound ? s.audio.DurationNs() : 0);
        // Rounds up so that the last part of a frame is still covered: 1.02 s at 25 frames per
        // second is 25.5, hence 26 frames. The 1e-6 keeps a product such as 25.0000000001 from
        // costing an extra frame, and even the shortest source gets one.
        frames = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(double(lastingNs) * s.plan.fileRate / 1e9 - 1e-6)));
        if (!s.video.CompleteTo(frames, &error))
            return fail(s.WriteError(error));
    }
    if (sound) {
        // Measured from the rounded frame count, not from the source: the 26 frames above need
        // 1.04 s of sound.
        const int64_t videoNs = static_cast<int64_t>(std::ceil(double(frames) * 1e9 / s.plan.fileRate));
        if (!s.audio.PadTo(videoNs, &error))
            return fail(s.WriteError(error));
        // Each pass asks for one MP3 frame more, until there are enough bytes of sound for the
        // frame count. The added 1 makes up for the cast cutting off the fraction: a frame of
        // 26122448.98 ns would otherwise be asked for as 26122448.
        while (!AudioCarriesVideo(s.audio.Bytes(), frames))
            if (!s.audio.PadTo(s.audio.DurationNs() + static_cast<int64_t>(s.audio.FrameNs()) + 1, &error))
                return fail(s.WriteError(error));
    }

    // Holds bare pointers into the state and to the local `disk`, which all outlive the LayOut
    // call; a null pointer marks a missing stream.
    LayoutInput input;
    input.video = pictures ? &s.video.Spool() : nullptr;
    input.videoFrames = frames;
    input.fileRate = s.plan.fileRate;
    input.frameTime = s.plan.frameTime;
    input.audio = sound ? &s.audio : nullptr;
    DiskRateCheck disk(kBlockSize);
    input.disk = &disk;
    Header header;
    std::string problem;
    // Two kinds of failure come back: a text in `problem` for a layout that cannot be made, or
    // else an errno in `error`.
    if (!LayOut(input, s.out, header, &error, &problem))
        return fail(problem.empty() ? s.WriteError(error)
                                    : Status::Error("Could not lay out \"" + s.target + "\": " + problem + "."));
    // Known only once the layout has run, so a file that would stall is dropped after it was
    // written.
    if (disk.FirstStall())
        return fail(DiskFallsBehind(s.target, *disk.FirstStall()));
    if (s.unnamed) {
        // Flushed but neither synced nor closed, because ReadOut reads it back through the same
        // BufferedFile. `open` stays set, so a new Open is refused until ReadOut or Abandon.
        if (!s.out.Flush())
            return fail(s.WriteError(s.out.LastError()));
        s.finished = true;
        return Status::Ok();
    }
    // The contents go to disk before the file takes the target's name, so that a power cut can't
    // leave that name on half-stored data. The folder is synced after the move, to make the name
    // itself last.
    if (!s.out.Sync() || !s.out.Close())
        return fail(s.WriteError(s.out.LastError()));
    if (!s.out.PutInPlace(s.target, s.options.replaceTarget))
        return fail(Status::Error(
            DescribeFileError("Could not put the finished file in place at", s.target, s.out.LastError())));
    SyncFolder(FolderOf(s.target));
    m_state = std::make_unique<State>();
    return Status::Ok();
}

Status Writer::ReadOut(const std::function<bool(const uint8_t*, size_t)>& sink)
{
    State& s = *m_state;
    if (!s.finished)
        return Status::Error("The writer has no finished file to hand out.");
    Status status;
    std::vector<uint8_t> piece(kBlockSize * 16);
    if (!s.out.Rewind())
        status = Status::Error(DescribeFileError("Could not read back", s.target, s.out.LastError()));
    // `got` starts at the full size to let the first read run, and a short read ends the loop. A
    // file of exactly two pieces takes a third read, whose 0 bytes are not passed on. A sink that
    // stops early still gets an Ok status.
    for (size_t got = piece.size(); status && got == piece.size();) {
        if (!s.out.Read(piece.data(), piece.size(), &got))
            status = Status::Error(DescribeFileError("Could not read back", s.target, s.out.LastError()));
        else if (got > 0 && !sink(piece.data(), got))
            break;
    }
    // The file goes whether or not the reading succeeded, so it can be handed out once.
    Abandon();
    return status;
}

void Writer::Abandon()
{
    if (!m_state)
        return;
    m_state->out.Discard();
    m_state = std::make_unique<State>();
}

}  // namespace rvf
