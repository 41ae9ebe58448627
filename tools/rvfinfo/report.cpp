#include "report.h"

#include <cstdio>
#include <string>

namespace {

void Field(std::ostream& out, const char* name, long long value, const std::string& note = {})
{
    char line[160];
    std::snprintf(line, sizeof line, "    %-22s %12lld", name, value);
    out << line;
    if (!note.empty())
        out << "  " << note;
    out << "\n";
}

std::string Seconds(double seconds)
{
    char text[64];
    const long long whole = static_cast<long long>(seconds);
    std::snprintf(text, sizeof text, "%lld:%02lld:%06.3f", whole / 3600, whole / 60 % 60, seconds - double(whole / 60 * 60));
    return text;
}

const char* VersionName(rvf::MpegVersion version)
{
    switch (version) {
    case rvf::MpegVersion::V1:
        return "MPEG-1";
    case rvf::MpegVersion::V2:
        return "MPEG-2";
    case rvf::MpegVersion::V25:
        return "MPEG-2.5";
    }
    return "";
}

}  // namespace

void PrintHeader(const rvf::Header& h, std::ostream& out)
{
    out << "  header:\n";
    Field(out, "magic", h.magic, "RVFh");
    Field(out, "version", h.version);
    Field(out, "flags", h.flags, h.flags & rvf::kFlagLoop ? "loop" : "");
    Field(out, "blocksize", h.blocksize);
    Field(out, "bps_average", h.bpsAverage);
    Field(out, "bps_peak", h.bpsPeak);
    Field(out, "resume_pos", h.resumePos);
    Field(out, "video_format", h.videoFormat, h.videoFormat == rvf::kVideoRaw ? "raw frames" : h.videoFormat ? "" : "none");
    Field(out, "video_1st_frame", h.video1stFrame);
    Field(out, "video_duration", h.videoDuration, "ms");
    Field(out, "video_payload_size", h.videoPayloadSize);
    Field(out, "video_bitrate", h.videoBitrate);
    char rate[64] = "";
    if (h.videoFrametime)
        std::snprintf(rate, sizeof rate, "%.3f frames/s", rvf::kTimerHz / h.videoFrametime);
    Field(out, "video_frametime", h.videoFrametime, rate);
    Field(out, "video_preroll", h.videoPreroll);
    Field(out, "video_width", h.videoWidth);
    Field(out, "video_height", h.videoHeight);
    Field(out, "audio_format", h.audioFormat,
          h.audioFormat == rvf::kAudioMp3Reversed ? "MP3, bits reversed" : h.audioFormat == rvf::kAudioMp3 ? "MP3" : h.audioFormat ? "" : "none");
    Field(out, "audio_1st_frame", h.audio1stFrame);
    Field(out, "audio_duration", h.audioDuration, "ms");
    Field(out, "audio_payload_size", h.audioPayloadSize);
    Field(out, "audio_avg_bitrate", h.audioAvgBitrate);
    Field(out, "audio_peak_bitrate", h.audioPeakBitrate);
    Field(out, "audio_headersize", h.audioHeadersize);
    Field(out, "audio_min_associated", h.audioMinAssociated);
    Field(out, "audio_max_associated", h.audioMaxAssociated);
}

void PrintSummary(const rvf::Reader& reader, std::ostream& out)
{
    const rvf::WalkSummary& s = reader.Summary();
    const rvf::Header& h = reader.GetHeader();
    out << "  summary:\n";
    out << "    file size      " << s.fileBytes << " bytes, " << s.blocks << " blocks of " << h.blocksize << "\n";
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
    if (h.audioFormat != rvf::kAudioNone && s.mp3Format) {
        const rvf::Mp3FrameHeader& f = *s.mp3Format;
        const double kbps = s.audioSeconds > 0 ? double(s.mp3Bytes) * 8 / s.audioSeconds / 1000 : 0;
        char line[200];
        std::snprintf(line, sizeof line,
                      "    sound          %s layer III, %d Hz, %s, %.1f kbit/s average, %d peak, %lld frames, %s, %lld blocks\n",
                      VersionName(f.version), f.sampleRate, f.mono ? "mono" : "stereo", kbps, s.mp3PeakKbps,
                      static_cast<long long>(s.mp3Frames), Seconds(s.audioSeconds).c_str(),
                      static_cast<long long>(s.audioBlocks));
        out << line;
    } else {
        out << "    sound          " << (h.audioFormat == rvf::kAudioNone ? "none" : "no MP3 frames found") << "\n";
    }
    const double seconds = std::max(s.videoSeconds, s.audioSeconds);
    out << "    duration       " << Seconds(seconds);
    if (seconds > 0) {
        char rate[64];
        std::snprintf(rate, sizeof rate, ", %.1f kB/s read from the disk", double(s.fileBytes) / seconds / 1024);
        out << rate;
    }
    out << "\n";
}

void PrintVerdict(const rvf::Reader& reader, std::ostream& out)
{
    const auto& problems = reader.Problems();
    if (problems.empty()) {
        out << "  verdict: plays on the device (every rule of the player met)\n";
        return;
    }
    out << "  verdict: BROKEN, " << problems.size() << (problems.size() == 1 ? " rule" : " rules") << " broken:\n";
    for (const rvf::Problem& p : problems) {
        if (p.block < 0)
            out << "    file: ";
        else if (p.block == 0)
            out << "    header: ";
        else
            out << "    block " << p.block << ": ";
        out << p.text << "\n";
    }
}
