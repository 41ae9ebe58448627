// Small helpers the engine tests share: a scratch folder and whole-file
// reads and writes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }
    // Names of the entries in the folder, sorted.
    std::string Listing() const;

private:
    std::filesystem::path m_path;
};

void WriteFile(const std::string& path, const std::string& content);
// The whole content, or "<missing>" when there is no such file.
std::string ReadFile(const std::string& path);

}  // namespace testing_support

namespace testing_support {

// Runs a program found on PATH with these arguments (no shell) and waits;
// true when it exited with 0.
bool RunProgram(const std::vector<std::string>& argv);

// Kinds of small clip the tests convert: one or two seconds of a test
// picture and a tone.
enum class ClipKind { AviMpeg4Mp3, MpegPs, WebmVp8Vorbis, AsfWmv, MkvNoAudio };

// Writes the clip with ffmpeg; true on success.
bool MakeClip(const std::string& path, ClipKind kind, double seconds = 1.0);

}  // namespace testing_support
