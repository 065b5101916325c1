#pragma once
// What this process holds at a moment: open files, resident memory, and the
// heap its own allocations use. For tests that must not pile anything up.
#include <malloc.h>

#include <QCoreApplication>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's own calls (their header does not come with GCC).
extern "C" void __sanitizer_purge_allocator();
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace fixtures {

struct Usage {
    int fds = 0;
    long rssKiB = 0;
    long heapKiB = 0;
};

inline int OpenFds()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

inline long RssKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string key; status >> key;) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
    }
    return -1;
}

// Hands back what the allocator keeps of freed memory: AddressSanitizer holds
// every freed block in a quarantine to catch late uses, glibc keeps free lists.
inline void DrainAllocator()
{
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_purge_allocator();
#else
    ::malloc_trim(0);
#endif
}

// Objects whose deletion was posted go first, then the allocator is drained,
// so that what is measured is memory in use.
inline Usage Measure()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    DrainAllocator();
#if defined(__SANITIZE_ADDRESS__)
    const auto heap = static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    const struct mallinfo2 info = ::mallinfo2();
    const auto heap = static_cast<long>((info.uordblks + info.hblkhd) / 1024);
#endif
    return {OpenFds(), RssKiB(), heap};
}

}  // namespace fixtures
