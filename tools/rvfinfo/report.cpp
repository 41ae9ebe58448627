/*
 * Formats what a reader found in one file as indented text: the header's fields, a summary of its
 * pictures and sound, and the verdict. The header is first turned into a list of names, values and
 * notes, which the printing then only lays out. The summary and the verdict come from results the
 * reader already holds, so nothing here walks the file again. The functions keep no state between
 * calls and write only to the stream they are given.
 */
#include "report.h"

#include <cstdio>
#include <string>

namespace {

// Pads the name to 22 columns and sets the value flush right in 12, so the fields line up. The
// note is written straight to the stream and so is not bound by the size of the line buffer.
void Field(std::ostream& out, const char* name, long long value, const std::string& note = {})
{
    char line[160];
    std::snprintf(line, sizeof line, "    %-22s %12lld", name, value);
    out << line;
    if (!note.empty())
        out << "  " << note;
    out << "\n";
}

// Formats a length as H:MM:SS.mmm. For 3725.5, whole is 3725: 3725 / 3600 gives 1 hour, 62 % 60
// gives 2 minutes, and taking off 62 * 60 = 3720 leaves 5.5, so the text is "1:02:05.500".
std::string Seconds(double seconds)
{
    char text[64];
    const long long whole = static_cast<long long>(seconds);
    std::snprintf(text, sizeof text, "%lld:%02lld:%06.3f", whole / 3600, whole / 60 % 60, seconds - double(whole / 60 * 60));
    return text;
}

}  // namespace

const char* Mp3VersionName(rvf::MpegVersion version)
{
    switch (version) {
    case rvf::MpegVersion::V1:
        return "MPEG-1";
    case rvf::MpegVersion::V2:
        return "MPEG-2";
    case rvf::MpegVersion::V25:
        return "MPEG-2.5";
    }
    // Reached only by a value that is none of the enumerators; the empty name keeps the callers'
    // formatting valid.
    return "";
}

// Lists the header's fields with a note where the value has a known meaning. An unknown non-zero
// format gets an empty note, so its number stands alone, while zero reads "none".
std::vector<HeaderField> HeaderFields(const rvf::Header& h)
{
    char rate[64] = "";
    // A frame time of zero leaves the note empty instead of dividing by it. The rate is the
    // timer's frequency divided by its ticks per frame.
    if (h.videoFrametime)
        std::snprintf(rate, sizeof rate, "%.3f frames/s", rvf::kTimerHz / h.videoFrametime);
    return {
        {"magic", h.magic, "RVFh"},
        {"version", h.version, ""},
        {"flags", h.flags, h.flags & rvf::kFlagLoop ? "loop" : ""},
        {"blocksize", h.blocksize, ""},
        {"bps_average", h.bpsAverage, ""},
        {"bps_peak", h.bpsPeak, ""},
        {"resume_pos", h.resumePos, ""},
        {"video_format", h.videoFormat, h.videoFormat == rvf::kVideoRaw ? "raw frames" : h.videoFormat ? "" : "none"},
        {"video_1st_frame", h.video1stFrame, ""},
        {"video_duration", h.videoDuration, "ms"},
        {"video_payload_size", h.videoPayloadSize, ""},
        {"video_bitrate", h.videoBitrate, ""},
        {"video_frametime", h.videoFrametime, rate},
        {"video_preroll", h.videoPreroll, ""},
        {"video_width", h.videoWidth, ""},
        {"video_height", h.videoHeight, ""},
        {"audio_format", h.audioFormat,
         h.audioFormat == rvf::kAudioMp3Reversed ? "MP3, bits reversed"
         : h.audioFormat == rvf::kAudioMp3       ? "MP3"
         : h.audioFormat                         ? ""
                                                 : "none"},
        {"audio_1st_frame", h.audio1stFrame, ""},
        {"audio_duration", h.audioDuration, "ms"},
        {"audio_payload_size", h.audioPayloadSize, ""},
        {"audio_avg_bitrate", h.audioAvgBitrate, ""},
        {"audio_peak_bitrate", h.audioPeakBitrate, ""},
        {"audio_headersize", h.audioHeadersize, ""},
        {"audio_min_associated", h.audioMinAssociated, ""},
        {"audio_max_associated", h.audioMaxAssociated, ""},
    };
}

void PrintHeader(const rvf::Header& h, std::ostream& out)
{
    out << "  header:\n";
    for (const HeaderField& field : HeaderFields(h))
        Field(out, field.name, field.value, field.note);
}

void PrintSummary(const rvf::Reader& reader, std::ostream& out)
{
    const rvf::WalkSummary& s = reader.Summary();
    const rvf::Header& h = reader.GetHeader();
    out << "  summary:\n";
    out << "    file size      " << s.fileBytes << " bytes, " << s.blocks << " blocks of " << h.blocksize << "\n";
    // The header's format decides whether there is a video line, even when the walk found no
    // frames to show.
    if (h.videoFormat != rvf::kVideoNone) {
        char line[160];
        std::snprintf(line, sizeof line, "    video          %lld frames shown of %lld, %s, %.3f frames/s, %u x %u\n",
                      static_cast<long long>(s.framesShown), static_cast<long long>(s.videoBlocks),
                      Seconds(s.videoSeconds).c_str(), h.videoFrametime ? rvf::kTimerHz / h.videoFrametime : 0.0,
                      h.videoWidth, h.videoHeight);
        out << line;
    } else {
        out << "    video          none\n";
    }
    // The sound line needs both a format in the header and an MP3 frame found in the data. Failing
    // that, the else branch tells a file that declares no sound from one whose declared sound has
    // no frames.
    if (h.audioFormat != rvf::kAudioNone && s.mp3Format) {
        const rvf::Mp3FrameHeader& f = *s.mp3Format;
        // Bytes to bits, per second, in thousands: 480000 bytes over 30 s give 128 kbit/s. Sound
        // without any length counts as 0 rather than dividing by zero.
        const double kbps = s.audioSeconds > 0 ? double(s.mp3Bytes) * 8 / s.audioSeconds / 1000 : 0;
        char line[200];
        std::snprintf(line, sizeof line,
                      "    sound          %s layer III, %d Hz, %s, %.1f kbit/s average, %d peak, %lld frames, %s, %lld blocks\n",
                      Mp3VersionName(f.version), f.sampleRate, f.mono ? "mono" : "stereo", kbps, s.mp3PeakKbps,
                      static_cast<long long>(s.mp3Frames), Seconds(s.audioSeconds).c_str(),
                      static_cast<long long>(s.audioBlocks));
        out << line;
    } else {
        out << "    sound          " << (h.audioFormat == rvf::kAudioNone ? "none" : "no MP3 frames found") << "\n";
    }
    // The longer of pictures and sound sets the file's duration.
    const double seconds = std::max(s.videoSeconds, s.audioSeconds);
    out << "    duration       " << Seconds(seconds);
    // The rate covers the whole file, not just its payload, in units of 1024 bytes: 6144000 bytes
    // over 60 s give 100.0 kB/s. Without a duration it is left out.
    if (seconds > 0) {
        char rate[64];
        std::snprintf(rate, sizeof rate, ", %.1f kB/s read from the disk", double(s.fileBytes) / seconds / 1024);
        out << rate;
    }
    out << "\n";
}

namespace {

// A problem's block number also says what it concerns: negative means the file as a whole, 0 the
// header, and anything above a block by its number.
void PrintPlaces(const std::vector<rvf::Problem>& list, std::ostream& out)
{
    for (const rvf::Problem& p : list) {
        if (p.block < 0)
            out << "    file: ";
        else if (p.block == 0)
            out << "    header: ";
        else
            out << "    block " << p.block << ": ";
        out << p.text << "\n";
    }
}

// Only a count of exactly 1 takes the singular: "1 rule", but "2 rules".
std::string Counted(size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

// Warnings alone do not make a file broken. When rules are broken, those come first and the
// warnings follow in a list of their own.
void PrintVerdict(const rvf::Reader& reader, std::ostream& out)
{
    const auto& problems = reader.Problems();
    const auto& warnings = reader.Warnings();
    if (problems.empty() && warnings.empty()) {
        out << "  verdict: plays on the device (every rule of the player met)\n";
        return;
    }
    if (problems.empty()) {
        out << "  verdict: plays on the device, " << Counted(warnings.size(), "warning", "warnings") << ":\n";
        PrintPlaces(warnings, out);
        return;
    }
    out << "  verdict: BROKEN, " << Counted(problems.size(), "rule", "rules") << " broken:\n";
    PrintPlaces(problems, out);
    if (!warnings.empty()) {
        out << "  and " << Counted(warnings.size(), "warning", "warnings") << ":\n";
        PrintPlaces(warnings, out);
    }
}
