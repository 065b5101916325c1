// Packages read by their own tables, made and measured from outside:
//   tables_driver huge PATH         writes a 1 GiB package whose tables sit at
//                                   its end, after a hole, and prints where its
//                                   module starts
//   tables_driver many DIR COUNT    writes COUNT packages of 1 MiB each,
//                                   DIR/song-0001.umx on, each module named
//                                   after its file
//   tables_driver read PATH RUNS    reads PATH's tables RUNS times and prints
//                                   "BYTES_READ BEST_US FILE_POS": the bytes
//                                   the first reading had from the system, the
//                                   best time of one in microseconds, and where
//                                   the first module starts
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "package/PackageTables.h"
#include "tests/Fixtures.h"
#include "tests/PackageWriter.h"

namespace {

constexpr std::int64_t kMiB = std::int64_t{1} << 20;
constexpr std::int64_t kGiB = kMiB << 10;

// The gap before the imports is a hole: the file costs no disk, and only a
// reader that reads what it skips pays for its size.
bool WriteHuge(const std::string& path)
{
    const fixtures::UnrealPackage p = fixtures::MakeUnrealPackage({.type = "s3m", .module = std::string(100, 'm')});
    const auto gap = static_cast<std::size_t>(kGiB) - p.bytes.size();
    std::string head = p.bytes.substr(0, p.importsAt);
    fixtures::PutInt32LE(head, p.importOffsetAt, static_cast<std::int32_t>(p.importsAt + gap));
    fixtures::PutInt32LE(head, p.exportOffsetAt, static_cast<std::int32_t>(p.exportsAt + gap));
    fixtures::WriteFile(path, head);
    std::filesystem::resize_file(path, p.importsAt + gap);
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(p.bytes.data() + p.importsAt, static_cast<std::streamsize>(p.bytes.size() - p.importsAt));
    out.close();
    if (!out || std::filesystem::file_size(path) != static_cast<std::uintmax_t>(kGiB))
        return false;
    std::printf("%zu\n", p.moduleAt);
    return true;
}

bool WriteMany(const std::string& dir, int count)
{
    auto name = [](int i) {
        char text[16];
        std::snprintf(text, sizeof text, "song-%04d", i);
        return std::string(text);
    };
    // The overhead is taken with a module just under 1 MiB, whose size field
    // is as long as the final one's.
    const std::string probe(static_cast<std::size_t>(kMiB - 4096), 'm');
    const std::size_t overhead =
        fixtures::MakeUnrealPackage({.name = name(1), .type = "s3m", .module = probe}).bytes.size() - probe.size();
    std::string module(static_cast<std::size_t>(kMiB) - overhead, '\0');
    for (std::size_t i = 0; i < module.size(); ++i)
        module[i] = static_cast<char>((i * 2654435761u) >> 13);
    fixtures::UnrealPackage p = fixtures::MakeUnrealPackage({.name = name(1), .type = "s3m", .module = module});
    // Names of one length: each package is the first with its name's text
    // put in place, past the one byte of its length.
    const std::size_t nameAt = p.nameAt[static_cast<std::size_t>(p.objectNameIndex)] + 1;
    if (static_cast<std::int64_t>(p.bytes.size()) != kMiB || p.bytes.compare(nameAt, 9, name(1)) != 0)
        return false;
    for (int i = 1; i <= count; ++i) {
        fixtures::Put(p.bytes, nameAt, name(i));
        std::ofstream out(dir + "/" + name(i) + ".umx", std::ios::binary | std::ios::trunc);
        out.write(p.bytes.data(), static_cast<std::streamsize>(p.bytes.size()));
        if (!out)
            return false;
    }
    return true;
}

// rchar of /proc/self/io: every byte this process has had from a read call.
// `cost` is what this look itself read, which the next look counts too.
std::int64_t CharsRead(std::int64_t& cost)
{
    char text[512];
    const int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    const ssize_t got = fd < 0 ? -1 : ::read(fd, text, sizeof text - 1);
    if (fd >= 0)
        ::close(fd);
    if (got <= 0)
        throw std::runtime_error("cannot read /proc/self/io");
    text[got] = '\0';
    cost = got;
    const char* rchar = std::strstr(text, "rchar:");
    if (rchar == nullptr)
        throw std::runtime_error("no rchar in /proc/self/io");
    return std::strtoll(rchar + 6, nullptr, 10);
}

int Read(const std::string& path, int runs)
{
    using Clock = std::chrono::steady_clock;
    std::int64_t cost = 0, ignored = 0;
    const std::int64_t before = CharsRead(cost);
    TPackageTables tables;
    ReadPackageTables(path, tables);
    const std::int64_t bytes = CharsRead(ignored) - before - cost;
    double best = 0;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        ReadPackageTables(path, tables);
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        best = i == 0 ? us : std::min(best, us);
    }
    if (tables.Music.empty())
        return 1;
    std::printf("%lld %.1f %lld\n", static_cast<long long>(bytes), best,
                static_cast<long long>(tables.Music.front().Offset));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string_view action = argc > 1 ? argv[1] : "";
    try {
        if (action == "huge" && argc == 3)
            return WriteHuge(argv[2]) ? 0 : 1;
        if (action == "many" && argc == 4)
            return WriteMany(argv[2], std::atoi(argv[3])) ? 0 : 1;
        if (action == "read" && argc == 4)
            return Read(argv[2], std::max(1, std::atoi(argv[3])));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tables_driver: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: tables_driver huge PATH | many DIR COUNT | read PATH RUNS\n");
    return 2;
}
