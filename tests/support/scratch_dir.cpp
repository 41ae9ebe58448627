/*
 * Makes a uniquely named folder on construction and deletes its whole tree on destruction, with
 * helpers to list it and to read or write whole files. Files are handled in binary, so bytes
 * compare exactly.
 */
#include "scratch_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>

namespace movlark_test {

ScratchDir::ScratchDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "movlark-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a scratch folder");
    m_path = pattern;
}

ScratchDir::~ScratchDir()
{
    // With an error code remove_all reports failure instead of throwing, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::vector<std::string> ScratchDir::Entries() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_path))
        names.push_back(entry.path().filename().string());
    // The iterator gives entries in no specified order; sorting makes listings comparable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string ScratchDir::Listing() const
{
    std::string out;
    // No separator before the first name, so an empty folder gives an empty string.
    for (const auto& name : Entries())
        out += (out.empty() ? "" : " ") + name;
    return out;
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return "<missing>";
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

}  // namespace movlark_test
