// The named files this process's writers are still building beside their
// targets, so that a process that has to end at once can remove them first
// instead of leaving hidden ".NAME.part" files in the user's folders.
#pragma once

#include <mutex>
#include <string>

namespace rvf::unfinished {

// Held while a named file is made, given up or put in place, together with
// the change to the list, so that a removal never runs between the two.
std::unique_lock<std::mutex> Lock();
// Both with the lock held.
void Add(const std::string& path);
void Remove(const std::string& path);

// For a process about to end without its writers' own cleanup: removes
// every unfinished file. The lock stays taken, so that no writer makes a
// new file or puts a finished one in place before the process is gone.
void RemoveAllBeforeExit();

}  // namespace rvf::unfinished
