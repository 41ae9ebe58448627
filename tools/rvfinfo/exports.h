// What rvfinfo writes besides its report: the frames and the sound.
#pragma once

#include "rvf/reader.h"

#include <string>

// Writes each shown frame into `folder` (made, with its parents, when
// missing) as STEM-000000.pgm; false with `error` set on failure.
bool ExportFrames(const rvf::Reader& reader, const std::string& folder, const std::string& stem, std::string& error);
bool ExportMp3(const rvf::Reader& reader, const std::string& path, std::string& error);

// "clip" of "/some/clip.rvf".
std::string Stem(const std::string& path);
// "/some/clip" of "/some/clip.rvf".
std::string WithoutExtension(const std::string& path);
// With several input files each gets its own output: OUT-1.EXT, OUT-2.EXT, ...
// for the file at `n` (from 0) of `files`.
std::string OutputFor(const std::string& path, size_t n, size_t files);
