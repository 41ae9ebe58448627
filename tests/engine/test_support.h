// Small helpers the engine tests share: a scratch folder and whole-file
// reads and writes.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }
    // Names of the entries in the folder, sorted.
    std::string Listing() const;

private:
    std::filesystem::path m_path;
};

void WriteFile(const std::string& path, const std::string& content);
// The whole content, or "<missing>" when there is no such file.
std::string ReadFile(const std::string& path);

}  // namespace testing_support
