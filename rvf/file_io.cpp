/*
 * Carries output through one 64 KiB buffer to a descriptor, and turns errno values into sentences
 * for the user. An output takes the path CreateBeside, Write, perhaps WriteAt, Close, then
 * PutInPlace, so the target name never shows a half-written file; Discard is the way out after a
 * failure. A scratch file goes from Write through Rewind to Read, with the same buffer now filled
 * from the disk. Named temporary files are made, renamed and removed under the lock of the
 * unfinished list, which keeps the list and the folder in step.
 */
#include "rvf/file_io.h"

#include "rvf/unfinished_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace rvf {

// Best effort: a folder that cannot be opened or synced is passed over, and the caller is not
// told.
void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

namespace {
constexpr size_t kBufferBytes = 1 << 16;

std::string Reason(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return "the disk is full";
    case EFBIG:
        return "the file has grown larger than the disk or the system allows";
    case ENOENT:
        return "the folder does not exist (any more)";
    case ENOTDIR:
        return "a part of the path is not a folder";
    case EISDIR:
        return "it is a folder";
    case EACCES:
    case EPERM:
        return "permission denied";
    case EROFS:
        return "the disk is read-only";
    case EIO:
        return "the disk reported an error";
    case ENAMETOOLONG:
        return "the name is too long";
    case EINVAL:
        return "it is not a plain file";
    case EEXIST:
        return "another file of that name is there";
    default:
        return std::strerror(error);
    }
}
}  // namespace

std::string DescribeFileError(const std::string& action, const std::string& path, int error)
{
    return action + " \"" + path + "\": " + Reason(error) + ".";
}

// "a.rvf" gives ".", "/a.rvf" gives "/" and "clips/a.rvf" gives "clips", so the result can be
// opened as a folder in each case.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

int ProbeCreate(const std::string& target)
{
    struct stat info {};
    // lstat looks at a link itself, so a link that points nowhere still counts as something there.
    if (::lstat(target.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return EISDIR;
        // What is at the target must stay untouched, so the try is made with the same kind of
        // temporary file that a real overwrite starts from.
        BufferedFile beside;
        if (!beside.CreateBeside(target))
            return beside.LastError();
        beside.Discard();
        return 0;
    }
    // errno is still the one lstat left; anything but ENOENT means the path itself cannot be used.
    if (errno != ENOENT)
        return errno;
    // Taken only here because CreateBeside and Discard above take the same lock themselves. It is
    // held until the return, so the list is not seen between making the file and removing it.
    auto listed = unfinished::Lock();
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EEXIST ? 0 : errno;  // made meanwhile by someone else: the name fits
    unfinished::Add(target);
    ::close(fd);
    ::unlink(target.c_str());
    unfinished::Remove(target);
    return 0;
}

FolderSpace SpaceOf(const std::string& folder)
{
    FolderSpace space;
    struct statvfs disk {};
    struct stat info {};
    // A folder this process may not write in has no room for it either.
    if (::statvfs(folder.c_str(), &disk) != 0 || ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        ::access(folder.c_str(), W_OK | X_OK) != 0)
        return space;
    // Pseudo file systems and some network ones say nothing of their size.
    space.known = disk.f_blocks > 0;
    // f_bavail counts units of f_frsize bytes: 1000 units of 4096 are 4096000 bytes. The cast
    // comes first so that the product is made in 64 bits.
    space.freeBytes = static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
    space.device = static_cast<uint64_t>(info.st_dev);
    return space;
}

// Only the descriptor is released. Bytes still in the buffer are dropped, and a named file stays
// on disk and in the list, so an owner ends with PutInPlace or Discard first.
BufferedFile::~BufferedFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Returns false so that callers can write "return Fail(errno)". A zero becomes EIO, so LastError
// is never 0 after a failure.
bool BufferedFile::Fail(int error)
{
    m_error = error ? error : EIO;
    return false;
}

bool BufferedFile::CreateBeside(const std::string& target)
{
    const size_t slash = target.find_last_of('/');
    // The slash is kept, so "/v/a.rvf" leads to a name like "/v/.a.rvf.4711.part". Being in the
    // target's own folder lets PutInPlace rename it without copying between file systems.
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    // A name near the system's limit still leaves room for the suffix.
    const std::string name = (slash == std::string::npos ? target : target.substr(slash + 1)).substr(0, 200);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = folder + "." + name + "." + std::to_string(random() % 1000000) + ".part";
        auto listed = unfinished::Lock();
        // O_EXCL makes the system refuse a name that exists, so no other file is ever opened here.
        // Mode 0666 is cut down by the umask, as for an ordinary new file, because this one
        // becomes the output.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            unfinished::Add(path);
            m_fd = fd;
            m_path = path;
            m_buffer.resize(kBufferBytes);
            return true;
        }
        // Only a name already taken is worth another number; any other error would come back on
        // each try.
        if (errno != EEXIST)
            return Fail(errno);
    }
    return Fail(EEXIST);
}

// m_path is not set, so for a scratch file PutInPlace refuses and Discard has nothing to unlink.
bool BufferedFile::CreateScratch(const std::string& folder)
{
    int fd = ::open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without nameless files: a named one, unlinked at
        // once; under the list's lock, so no end of the process comes
        // between the two.
        std::string pattern = folder + "/.rvf-scratch-XXXXXX";
        auto listed = unfinished::Lock();
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(pattern.c_str());
    }
    if (fd < 0)
        return Fail(errno);
    m_fd = fd;
    m_buffer.resize(kBufferBytes);
    return true;
}

bool BufferedFile::Write(const void* data, size_t size)
{
    // While reading, the buffer holds bytes from the disk, and writing into it would mix the two.
    if (m_fd < 0 || m_reading)
        return Fail(EBADF);
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // A full buffer goes out only when more bytes come. With 896-byte blocks, 73 fill 65408 of
        // the 65536 bytes; the 74th puts in 128, flushes, and leaves its other 768 at the start.
        if (m_used == m_buffer.size() && !Flush())
            return false;
        const size_t take = std::min(size, m_buffer.size() - m_used);
        std::memcpy(m_buffer.data() + m_used, bytes, take);
        m_used += take;
        bytes += take;
        size -= take;
    }
    return true;
}

bool BufferedFile::Flush()
{
    // In reading mode m_used counts bytes read, which must not be written back.
    if (m_reading)
        return true;
    size_t done = 0;
    while (done < m_used) {
        // write may take only part of the bytes, so the loop goes on from where it stopped.
        const ssize_t n = ::write(m_fd, m_buffer.data() + done, m_used - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Fail(errno);
        }
        done += static_cast<size_t>(n);
        // BytesWritten therefore lags behind Write by what is still buffered, and leaves out what
        // WriteAt puts down.
        m_written += static_cast<uint64_t>(n);
    }
    m_used = 0;
    return true;
}

bool BufferedFile::WriteAt(uint64_t offset, const void* data, size_t size)
{
    // Bytes for this offset may still be in the buffer and would later land on top of the patch.
    // pwrite leaves the file position alone, so a later Write goes on at the end.
    if (!Flush())
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(m_fd, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Fail(errno);
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool BufferedFile::Sync()
{
    if (!Flush())
        return false;
    // EINVAL means that this kind of file cannot be synced, which is not taken as a failure.
    if (::fsync(m_fd) != 0 && errno != EINVAL)
        return Fail(errno);
    return true;
}

bool BufferedFile::Close()
{
    if (m_fd < 0)
        return true;
    const bool flushed = Flush();
    const int result = ::close(m_fd);
    // Forgotten whatever close returned: Linux gives the number free even on an error, and a
    // second close could hit another file. m_path stays for PutInPlace or Discard.
    m_fd = -1;
    if (!flushed)
        return false;
    if (result != 0 && errno != EINTR)
        return Fail(errno);
    return true;
}

// Nothing is flushed, as the content is unwanted. After a successful PutInPlace m_path is empty,
// so a late call does not touch the finished file.
void BufferedFile::Discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_path.empty()) {
        auto listed = unfinished::Lock();
        ::unlink(m_path.c_str());
        unfinished::Remove(m_path);
        m_path.clear();
    }
    m_used = 0;
}

bool BufferedFile::PutInPlace(const std::string& target, bool replace)
{
    // Empty for a scratch file, and for one already put in place or discarded.
    if (m_path.empty())
        return Fail(EBADF);
    auto listed = unfinished::Lock();
    if (replace) {
        // The file replaced keeps who may read and write it, as it would
        // have if it had been written over.
        struct stat replaced {};
        if (::stat(target.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode))
            ::chmod(m_path.c_str(), replaced.st_mode & 0777);
        if (::rename(m_path.c_str(), target.c_str()) != 0)
            return Fail(errno);
    } else if (::renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        // These two say that the flag is not supported; the rest, EEXIST among them, is the answer
        // to the caller.
        if (errno != EINVAL && errno != ENOSYS)
            return Fail(errno);
        // The file system refuses the flag: a second name made for the file
        // fails just as surely when the target name is taken.
        if (::link(m_path.c_str(), target.c_str()) == 0) {
            ::unlink(m_path.c_str());
        } else {
            if (errno != EPERM && errno != EOPNOTSUPP)
                return Fail(errno);
            // No second names either (FAT, where the player's files live):
            // only a look first is left, which a file made in the instant
            // between may still lose to.
            struct stat info {};
            if (::lstat(target.c_str(), &info) == 0)
                return Fail(EEXIST);
            if (::rename(m_path.c_str(), target.c_str()) != 0)
                return Fail(errno);
        }
    }
    // Reached only on success. After a failure the name stays in m_path and in the list, so
    // Discard can still remove the file.
    unfinished::Remove(m_path);
    m_path.clear();
    return true;
}

bool BufferedFile::Rewind()
{
    if (!Flush())
        return false;
    if (::lseek(m_fd, 0, SEEK_SET) != 0)
        return Fail(errno);
    // An empty buffer makes the first Read fetch from the disk. Calling Rewind again starts over
    // from byte 0, since Flush does nothing by then.
    m_used = 0;
    m_readAt = 0;
    m_reading = true;
    return true;
}

bool BufferedFile::Read(void* data, size_t size, size_t* got)
{
    auto* bytes = static_cast<uint8_t*>(data);
    *got = 0;
    while (*got < size) {
        if (m_readAt == m_used) {
            ssize_t n;
            do
                n = ::read(m_fd, m_buffer.data(), m_buffer.size());
            while (n < 0 && errno == EINTR);
            if (n < 0)
                return Fail(errno);
            m_readAt = 0;
            m_used = static_cast<size_t>(n);
            // The end of the file is no error: the caller sees it by *got being less than size.
            if (n == 0)
                return true;
        }
        const size_t take = std::min(size - *got, m_used - m_readAt);
        std::memcpy(bytes + *got, m_buffer.data() + m_readAt, take);
        m_readAt += take;
        *got += take;
    }
    return true;
}

}  // namespace rvf
