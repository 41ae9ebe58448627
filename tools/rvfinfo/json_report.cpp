/*
 * Assembles JSON directly as text. Object joins keys and values, and takes a string value as
 * finished JSON: plain text must pass through JsonString first, while nested objects, arrays and
 * literals such as null go in as they are. JsonReport and JsonError build the outermost object
 * this way from smaller pieces, without adding line breaks between them.
 */
#include "json_report.h"

#include "report.h"

#include <cstdint>
#include <cstdio>

namespace {

// The length of the UTF-8 sequence at `at`, 0 when the bytes there are none.
size_t Utf8Length(const std::string& text, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    uint32_t code = 0;
    // 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only begin overlong forms, and
    // leads above 0xF4 would pass the end of Unicode. None of them is accepted as a start.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (at + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and ends as
        // 0x20AC.
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    // Overlong forms, surrogates and code points beyond Unicode are no UTF-8.
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    // `least` is indexed by the sequence length. E0 80 80 decodes to 0, below the 0x800 that three
    // bytes must reach, and is refused.
    if (code < least[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return 0;
    return length;
}

std::string Number(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

class Object {
public:
    Object& Add(const char* key, const std::string& json)
    {
        // The first pair opens the brace and later ones add a comma. Text() puts the closing brace
        // on a copy, so m_text itself stays open for more pairs.
        m_text += m_text.empty() ? '{' : ',';
        m_text += JsonString(key);
        m_text += ':';
        m_text += json;
        return *this;
    }
    Object& Add(const char* key, long long value) { return Add(key, std::to_string(value)); }
    std::string Text() const { return m_text.empty() ? std::string("{}") : m_text + '}'; }

private:
    std::string m_text;
};

std::string Places(const std::vector<rvf::Problem>& list)
{
    std::string text = "[";
    for (const rvf::Problem& p : list) {
        // Anything beyond the opening bracket means an entry is already there and needs a comma
        // after it.
        if (text.size() > 1)
            text += ",";
        text += Object().Add("block", p.block).Add("text", JsonString(p.text)).Text();
    }
    text += ']';
    return text;
}

std::string Header(const rvf::Header& header)
{
    Object object;
    for (const HeaderField& field : HeaderFields(header))
        object.Add(field.name, field.value);
    return object.Text();
}

std::string Summary(const rvf::Reader& reader)
{
    const rvf::WalkSummary& s = reader.Summary();
    Object object;
    object.Add("file_bytes", static_cast<long long>(s.fileBytes))
        .Add("blocks", s.blocks)
        .Add("video_blocks", s.videoBlocks)
        .Add("frames_shown", s.framesShown)
        .Add("video_seconds", Number(s.videoSeconds))
        .Add("audio_blocks", s.audioBlocks)
        .Add("mp3_frames", s.mp3Frames)
        .Add("mp3_bytes", static_cast<long long>(s.mp3Bytes))
        .Add("mp3_peak_kbps", s.mp3PeakKbps)
        .Add("audio_seconds", Number(s.audioSeconds));
    // The "mp3" key is written in both cases, so a script can test it for null and need not check
    // whether it exists.
    if (s.mp3Format)
        object.Add("mp3", Object()
                              .Add("version", JsonString(Mp3VersionName(s.mp3Format->version)))
                              .Add("sample_rate", s.mp3Format->sampleRate)
                              .Add("channels", s.mp3Format->mono ? 1 : 2)
                              .Text());
    else
        object.Add("mp3", "null");
    return object.Text();
}

}  // namespace

std::string JsonString(const std::string& text)
{
    std::string json = "\"";
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += static_cast<char>(c);
        } else if (c == '\n') {
            json += "\\n";
        } else if (c == '\t') {
            json += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
        } else if (c < 0x80) {
            json += static_cast<char>(c);
        } else if (const size_t length = Utf8Length(text, at); length > 0) {
            json.append(text, at, length);
            // The whole sequence has been copied, so the single-byte step at the end of the loop
            // must be skipped.
            at += length;
            continue;
        } else {
            // Only one byte is given up: E2 followed by "A" becomes one replacement character and
            // then "A", since the next byte is examined afresh.
            json += "\\ufffd";
        }
        ++at;
    }
    json += '"';
    return json;
}

std::string JsonReport(const std::string& path, const rvf::Reader& reader)
{
    return Object()
        .Add("file", JsonString(path))
        .Add("header", Header(reader.GetHeader()))
        .Add("summary", Summary(reader))
        .Add("playable", reader.Playable() ? "true" : "false")
        .Add("problems", Places(reader.Problems()))
        .Add("warnings", Places(reader.Warnings()))
        .Text();
}

std::string JsonError(const std::string& path, const std::string& message)
{
    return Object().Add("file", JsonString(path)).Add("error", JsonString(message)).Text();
}
