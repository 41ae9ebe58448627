// A small disk of its own for a test, where the system lets the process
// mount one: a real full disk, on demand.
#pragma once

#include <string>

namespace movlark_test {

class SmallDisk {
public:
    // Mounts a memory disk of `size` ("96k", "2m") at `path`, made if need
    // be; one that takes no writing when `readOnly`.
    SmallDisk(const std::string& path, const std::string& size, bool readOnly = false);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // False where mounting is not allowed: the test skips then.
    bool Mounted() const { return m_mounted; }

private:
    std::string m_path;
    bool m_mounted = false;
};

}  // namespace movlark_test
