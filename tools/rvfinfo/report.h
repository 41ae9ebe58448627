// The text rvfinfo prints for one file.
#pragma once

#include "rvf/reader.h"

#include <ostream>

void PrintHeader(const rvf::Header& header, std::ostream& out);
void PrintSummary(const rvf::Reader& reader, std::ostream& out);
void PrintVerdict(const rvf::Reader& reader, std::ostream& out);
