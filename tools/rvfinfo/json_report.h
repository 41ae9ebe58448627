// rvfinfo --json: one JSON object per file, each on a line of its own
// (JSON Lines), for scripts.
#pragma once

#include "rvf/reader.h"

#include <string>

// A JSON string: quotes, backslashes and control characters escaped; bytes
// that are no UTF-8 become U+FFFD, so that the text stays valid JSON.
std::string JsonString(const std::string& text);

// {"file":..., "header":{...}, "summary":{...}, "playable":..., "problems":[...], "warnings":[...]}
std::string JsonReport(const std::string& path, const rvf::Reader& reader);
// {"file":..., "error":...} for a file that could not be read as one.
std::string JsonError(const std::string& path, const std::string& message);
