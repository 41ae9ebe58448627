// A scratch folder for a test and whole-file reads and writes in it.
#pragma once

#include <string>
#include <vector>

namespace movlark_test {

// A fresh folder under the system's temporary folder (TMPDIR when set),
// removed with its contents when the object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    std::string operator/(const std::string& name) const { return File(name); }
    // Names of the entries in the folder, sorted.
    std::vector<std::string> Entries() const;
    // The same names in one line, a space between two.
    std::string Listing() const;

private:
    std::string m_path;
};

void WriteFile(const std::string& path, const std::string& bytes);
// The whole content, or "<missing>" when the file cannot be opened, so a
// file that is gone never reads like an empty one.
std::string ReadFile(const std::string& path);

}  // namespace movlark_test
