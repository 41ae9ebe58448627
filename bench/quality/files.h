// Files and ffmpeg runs of the benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// Runs a shell pipeline made only of fixed text and our own file names.
bool RunPipeline(const std::string& command);
std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace bench
