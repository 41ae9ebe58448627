// Where the writer's spools go, and whether the file can fit at all.
//
// The pictures and the sound are spooled until the file is laid out, so the
// spools and the file exist side by side at the end. In the system's
// temporary folder the spools cost the output's disk nothing: there they
// go when that folder has room for them, beside the output otherwise.
#pragma once

#include "rvf/file_io.h"

#include <cstdint>
#include <string>

namespace rvf {

struct SpaceNeed {
    uint64_t spools = 0;       // generous: what the spools may grow to
    uint64_t outputLeast = 0;  // the least the finished file takes
    uint64_t spoolsLeast = 0;  // the least the spools take
    uint64_t output = 0;       // generous: what the finished file may grow to
};

// For a source of `durationNs` written at `framesPerSecond` (the rate asked
// for). Pictures are counted exactly; the sound in the spools at the
// highest rate the device's disk lets it have beside the pictures, and not
// at all in the least figures, which a job must never be refused below.
SpaceNeed EstimateSpace(int64_t durationNs, double framesPerSecond, bool pictures, bool sound);

// The folder temporary files belong in: TMPDIR when it names a folder by an
// absolute path, else /tmp.
std::string TemporaryFolder();

struct SpoolPlace {
    std::string folder;    // where the spools go
    std::string noRoom;    // empty, or why the file cannot fit: the job fails at once
};

// `output` is the space of the output's folder, `temporary` that of the
// temporary folder. With `need` unknown (all zero), the spools go beside the
// output and nothing is refused, as no estimate can be made.
SpoolPlace PlaceSpools(const SpaceNeed& need, const std::string& target, const std::string& outputFolder,
                       const FolderSpace& output, const std::string& temporaryFolder, const FolderSpace& temporary);

// "9.4 MB", or "90 kB" below a megabyte: decimal units, as file managers
// count them.
std::string SizeText(uint64_t bytes);

}  // namespace rvf
