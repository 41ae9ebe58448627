/*
 * Writes a reader's frames as binary PGM images and its sound as one MP3 file, and derives output
 * names from paths. ExportFrames handles one frame at a time in a reused buffer, while ExportMp3
 * passes the reader's chunks straight to the stream. Both give up at the first failure with the
 * reason in `error`, and files written up to then stay on disk.
 */
#include "exports.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// A stream can fail without setting errno; EIO then stands in, because the text for 0 would speak
// of success.
std::string Reason(int error) { return std::strerror(error ? error : EIO); }

}  // namespace

std::string Stem(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    // A leading dot belongs to the name: ".rvf" stays whole, while "a.b.rvf" gives "a.b".
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string WithoutExtension(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // Dots in folder names and a dot right after the last slash start no extension: "/a.b/clip"
    // and "/a/.rvf" are returned unchanged.
    const bool hasDot = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return hasDot ? path.substr(0, dot) : path;
}

std::string OutputFor(const std::string& path, size_t n, size_t files)
{
    if (files < 2)
        return path;
    const std::string stem = WithoutExtension(path);
    // The stem is a prefix of the path, so the rest is the extension with its dot: "out/s.png"
    // with n = 1 gives "out/s-2.png".
    return stem + "-" + std::to_string(n + 1) + path.substr(stem.size());
}

bool ExportFrames(const rvf::Reader& reader, const std::string& folder, const std::string& stem, std::string& error)
{
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made) {
        error = made.message();
        return false;
    }
    std::vector<uint8_t> grey;
    for (int64_t i = 0; i < reader.FrameCount(); ++i) {
        if (!reader.ReadFrame(i, grey)) {
            error = "frame " + std::to_string(i) + " cannot be read";
            return false;
        }
        char name[64];
        std::snprintf(name, sizeof name, "-%06lld.pgm", static_cast<long long>(i));
        std::ofstream out(folder + "/" + stem + name, std::ios::binary);
        if (!out) {
            error = Reason(errno);
            return false;
        }
        out << "P5\n" << reader.FrameWidth() << " " << reader.FrameHeight() << "\n255\n";
        out.write(reinterpret_cast<const char*>(grey.data()), std::streamsize(grey.size()));
        // Closing flushes what is still buffered, so a full disk may show only in the check after
        // it.
        out.close();
        if (!out) {
            error = Reason(errno);
            return false;
        }
    }
    return true;
}

bool ExportMp3(const rvf::Reader& reader, const std::string& path, std::string& error)
{
    std::ofstream out(path, std::ios::binary);
    if (!out) {
        error = Reason(errno);
        return false;
    }
    const rvf::Status status = reader.ReadMp3([&](const uint8_t* data, size_t size) {
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        return bool(out);
    });
    // The error number is saved before close() can change it. A failed stream is reported ahead of
    // the reader's status.
    const int writeError = out ? 0 : errno;
    out.close();
    if (!out)
        error = Reason(writeError ? writeError : errno);
    else if (!status)
        error = status.message;
    return out && status;
}
