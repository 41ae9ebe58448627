/*
 * Mounts a tmpfs on construction and unmounts it on destruction, if the mount succeeded; the
 * folder it made stays behind.
 */
#include "tests/support/small_disk.h"

#include <sys/mount.h>

#include <filesystem>

namespace movlark_test {

SmallDisk::SmallDisk(const std::string& path, const std::string& size, bool readOnly) : m_path(path)
{
    std::filesystem::create_directories(path);
    m_mounted = ::mount("tmpfs", path.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, ("size=" + size).c_str()) == 0;
}

SmallDisk::~SmallDisk()
{
    if (m_mounted)
        ::umount(m_path.c_str());
}

}  // namespace movlark_test
