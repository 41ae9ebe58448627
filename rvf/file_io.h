// Files the writer works with: the temporary output beside the target, and
// nameless scratch files in the same folder that vanish when closed.
// Every failure keeps errno for a message a user can read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rvf {

// "<action> "<path>": <reason>." with the reason in plain words.
std::string DescribeFileError(const std::string& action, const std::string& path, int error);

std::string FolderOf(const std::string& path);

// Makes a rename in `folder` last: the folder's entry is on disk too.
void SyncFolder(const std::string& folder);

// What making a file at `target` meets: 0 when one can be made, otherwise
// the error (a read-only disk, no permission, a path through a file, a name
// too long for the folder's file system). With nothing at `target` yet, a
// file of that very name is made and removed at once, listed as unfinished
// meanwhile; with something there, a file of its own name beside it.
int ProbeCreate(const std::string& target);

// Free room in a folder's file system, where it says.
struct FolderSpace {
    bool known = false;      // false where the file system reports no size, or the folder is not ours to write in
    uint64_t freeBytes = 0;  // what an unprivileged writer may still use
    uint64_t device = 0;     // the same for two folders on one file system
};
FolderSpace SpaceOf(const std::string& folder);

class BufferedFile {
public:
    BufferedFile() = default;
    ~BufferedFile();
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;

    // A new file beside `target` under a name of its own; `Path()` tells it.
    bool CreateBeside(const std::string& target);
    // A file without a name in `folder`, removed by the system on close.
    bool CreateScratch(const std::string& folder);

    bool Write(const void* data, size_t size);
    bool Flush();
    bool WriteAt(uint64_t offset, const void* data, size_t size);
    // Flushes and waits until the data is on the disk.
    bool Sync();
    bool Close();
    // Closes and removes the named file, if any.
    void Discard();
    // Gives the closed named file the name `target`. Without `replace` it
    // fails with EEXIST when something is there, and leaves that alone.
    bool PutInPlace(const std::string& target, bool replace);

    // Reads back what was written, from the start (after a Flush).
    bool Rewind();
    // Up to `size` bytes; fewer only at the end. False on a read error.
    bool Read(void* data, size_t size, size_t* got);

    bool IsOpen() const { return m_fd >= 0; }
    const std::string& Path() const { return m_path; }
    uint64_t BytesWritten() const { return m_written; }
    int LastError() const { return m_error; }

private:
    bool Fail(int error);
    int m_fd = -1;
    std::string m_path;
    std::vector<uint8_t> m_buffer;
    size_t m_used = 0;
    size_t m_readAt = 0;   // in the buffer, when reading
    uint64_t m_written = 0;
    bool m_reading = false;
    int m_error = 0;
};

}  // namespace rvf
