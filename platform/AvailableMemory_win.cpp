#include "platform/AvailableMemory.h"

#include <algorithm>
#include <limits>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

std::uint64_t TAvailableMemory::Bytes() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (::GlobalMemoryStatusEx(&status) == 0) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    // Windows refuses an allocation past its commit limit (memory and page file together) or
    // the process's address space; what lies past the physical memory is paid for in paging.
    return std::min({status.ullAvailPhys, status.ullAvailPageFile, status.ullAvailVirtual});
}
