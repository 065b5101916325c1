// One reading per process, for measuring from outside against other programs
// that read the same file:
//   summary_driver make PATH   writes the 256 MiB long-name package
//   summary_driver read PATH   reads its summary once, then prints the
//                              process's peak memory in KiB
#include <sys/resource.h>

#include <cstdio>
#include <exception>
#include <string_view>

#include "bench/LongNamePackage.h"
#include "package/PackageSummary.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: summary_driver make|read PATH\n");
        return 2;
    }
    const std::string_view action = argv[1];
    try {
        if (action == "make")
            return bench::WriteLongNamePackage(argv[2]) ? 0 : 1;
        if (action == "read") {
            ReadPackageSummary(argv[2]);
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            std::printf("%ld\n", usage.ru_maxrss);
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "summary_driver: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: summary_driver make|read PATH\n");
    return 2;
}
