/*
 * Runs shell pipelines and moves whole files between disk and memory.
 */
#include "files.h"

#include <cstdio>
#include <cstdlib>

namespace bench {

// The shell's exit status is that of the pipeline's last command.
bool RunPipeline(const std::string& command) { return std::system(command.c_str()) == 0; }

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    // A file that cannot be opened gives an empty vector, just as an empty file does.
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

}  // namespace bench
