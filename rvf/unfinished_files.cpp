/*
 * Keeps a process-wide list of paths and its mutex, both built on first use, so a call made during
 * static initialisation still finds them ready.
 */
#include "rvf/unfinished_files.h"

#include <algorithm>
#include <unistd.h>
#include <vector>

namespace rvf::unfinished {

namespace {

std::mutex& Mutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<std::string>& Paths()
{
    static std::vector<std::string> paths;
    return paths;
}

}  // namespace

std::unique_lock<std::mutex> Lock() { return std::unique_lock(Mutex()); }

void Add(const std::string& path) { Paths().push_back(path); }

void Remove(const std::string& path)
{
    std::vector<std::string>& paths = Paths();
    // Takes out the first match only; an unknown path changes nothing.
    const auto found = std::find(paths.begin(), paths.end(), path);
    if (found != paths.end())
        paths.erase(found);
}

void RemoveAllBeforeExit()
{
    // Never given back: whoever asks for it next waits for the end.
    Mutex().lock();
    // An unlink that fails doesn't keep the rest from being removed.
    for (const std::string& path : Paths())
        ::unlink(path.c_str());
    Paths().clear();
}

}  // namespace rvf::unfinished
