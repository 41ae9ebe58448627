// The text rvfinfo prints for one file.
#pragma once

#include "rvf/reader.h"

#include <ostream>
#include <string>
#include <vector>

// One header field as both reports show it.
struct HeaderField {
    const char* name;  // the field's name in the file layout
    long long value;
    std::string note;  // what the value means, or empty
};

std::vector<HeaderField> HeaderFields(const rvf::Header& header);
// "MPEG-1" and the like.
const char* Mp3VersionName(rvf::MpegVersion version);

void PrintHeader(const rvf::Header& header, std::ostream& out);
void PrintSummary(const rvf::Reader& reader, std::ostream& out);
// The verdict, every broken rule and every warning.
void PrintVerdict(const rvf::Reader& reader, std::ostream& out);
