#include "test_support.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>
#include <vector>

namespace testing_support {

ScratchDir::ScratchDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "movlark-engine-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a scratch folder");
    m_path = pattern;
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string ScratchDir::Listing() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_path))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& name : names)
        out += (out.empty() ? "" : " ") + name;
    return out;
}

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return "<missing>";
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace testing_support

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace testing_support {

bool RunProgram(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool MakeClip(const std::string& path, ClipKind kind, double seconds)
{
    const std::string duration = std::to_string(seconds);
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                     "testsrc=size=160x120:rate=25:duration=" + duration};
    if (kind != ClipKind::MkvNoAudio) {
        argv.insert(argv.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + duration});
    }
    switch (kind) {
    case ClipKind::AviMpeg4Mp3:
        argv.insert(argv.end(), {"-c:v", "mpeg4", "-c:a", "libmp3lame", "-f", "avi"});
        break;
    case ClipKind::MpegPs:
        argv.insert(argv.end(), {"-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg"});
        break;
    case ClipKind::WebmVp8Vorbis:
        argv.insert(argv.end(), {"-c:v", "libvpx", "-deadline", "realtime", "-c:a", "libvorbis", "-f", "webm"});
        break;
    case ClipKind::AsfWmv:
        argv.insert(argv.end(), {"-c:v", "wmv2", "-c:a", "wmav2", "-f", "asf"});
        break;
    case ClipKind::MkvNoAudio:
        argv.insert(argv.end(), {"-c:v", "mpeg4", "-f", "matroska"});
        break;
    }
    argv.push_back(path);
    return RunProgram(argv);
}

}  // namespace testing_support
