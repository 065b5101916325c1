/*
 * Makes saves fail on purpose and checks what is left: the exact message, the old file's bytes and
 * a listing with nothing added. A table of cases drives one parameterized test, where each case
 * gets a fresh workspace, spoils it or picks bad arguments, and calls SaveModule or FileExtract.
 * The write error has its own test, in which a forked child does the save and pipes its message
 * back to the parent.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>

#include "ExtractWorkspace.h"

using namespace fixtures;
namespace fs = std::filesystem;

namespace {

using WorkspaceText = std::string (*)(const Workspace&);

// One failing Save: what it does, the message it must give, and the file
// that must come through it byte for byte.
struct Failing {
    const char* name;
    void (*save)(Workspace&);
    WorkspaceText message;
    WorkspaceText intact = [](const Workspace& w) { return w.program + "/Song.it"; };
    bool byPermissionBits = false;  // root writes where they forbid it
};

void PrintTo(const Failing& c, std::ostream* os) { *os << c.name; }

class FailedSave : public testing::TestWithParam<Failing> {};

TEST_P(FailedSave, KeepsTheOldFileAndLeavesNothingBehind)
{
    const Failing& c = GetParam();
    if (c.byPermissionBits && ::geteuid() == 0)
        GTEST_SKIP() << "permission bits do not stop root";
    Workspace w;
    const std::string intact = c.intact(w);
    // Some cases protect a file the workspace lacks, such as the link's target. It is made before
    // the listing, or it would count as new.
    if (!fs::exists(intact))
        WriteFile(intact, w.old);
    const std::set<std::string> before = Listing(w.dir.Path());

    EXPECT_EQ(FailureOf([&] { c.save(w); }), c.message(w));

    EXPECT_EQ(ReadFile(intact), w.old);
    // Gives back the write bit FolderReadOnly takes; without it a user other than root could
    // delete nothing in the folder afterwards.
    fs::permissions(w.program, fs::perms::owner_all, fs::perm_options::add);
    // Nothing new anywhere; a package that the case itself removed is no fault.
    std::set<std::string> after = Listing(w.dir.Path());
    // With the old names merged in, the sets are equal exactly when the save added no name.
    after.insert(before.begin(), before.end());
    EXPECT_EQ(after, before);
}

std::string CannotOpenPackage(const Workspace& w) { return "Cannot open file " + w.package; }
std::string CannotOpenSong(const Workspace& w) { return "Cannot open file " + w.program + "/Song.it"; }
std::string EndOfPackage(const Workspace& w) { return "Unexpected end of file " + w.package; }
std::string RangeCheck(const Workspace&) { return "Range check error"; }
void Save(Workspace& w) { SaveModule(w.summary, w.package, w.program); }

const Failing kFailing[] = {
    {"SourceMissing", [](Workspace& w) { fs::remove(w.package); Save(w); }, CannotOpenPackage},
    {"SourceIsAPipe",
     [](Workspace& w) {
         // mkfifo fails on a name already taken. A plain open of a pipe for reading waits for a
         // writer, and none comes here, so such a save would hang.
         fs::remove(w.package);
         ::mkfifo(w.package.c_str(), 0600);
         Save(w);
     },
     CannotOpenPackage},
    {"SourceShort",
     [](Workspace& w) {
         // Leaves 66,546 bytes: from 1000 on, one full 64 KiB chunk and 10 bytes of the next.
         // FileExtract is called directly because SaveModule answers a changed package with
         // another message, as the next case shows.
         fs::resize_file(w.package, 1000 + 65'536 + 10);
         FileExtract(w.package, w.program + "/Song.it", 1000, static_cast<std::int32_t>(w.module.size()));
     },
     EndOfPackage},
    {"PackageChangedSinceOpen", [](Workspace& w) { fs::resize_file(w.package, 1000 + 65'536 + 10); Save(w); },
     [](const Workspace& w) { return w.package + " is not the package that was opened"; }},
    {"StartBeyondTheEnd", [](Workspace& w) { FileExtract(w.package, w.program + "/Song.it", 2'000'000, 1); },
     EndOfPackage},
    {"NegativeCount", [](Workspace& w) { w.summary.FilePos = w.summary.PackageSize + 1; Save(w); }, RangeCheck},
    {"NegativeStart", [](Workspace& w) { FileExtract(w.package, w.program + "/Song.it", -1, 10); }, RangeCheck},
    {"CountOverflows",
     [](Workspace& w) {
         w.summary.PackageSize = 2'000'000'000;
         // The count is PackageSize minus FilePos, here 4,000,000,000, more than the 2,147,483,647
         // a signed 32-bit number holds.
         w.summary.FilePos = -2'000'000'000;
         Save(w);
     },
     [](const Workspace&) { return std::string("Integer overflow"); }},
    // Without the check this one would land on the file beside the program folder.
    {"NameLeadsOut", [](Workspace& w) { w.summary.FileName = "../Song"; Save(w); },
     [](const Workspace& w) { return "Cannot open file " + w.program + "/../Song.it"; },
     [](const Workspace& w) { return w.dir / "Song.it"; }},
    {"NameWithBackslash", [](Workspace& w) { w.summary.FileName = "..\\Song"; Save(w); },
     [](const Workspace& w) { return "Cannot open file " + w.program + "/..\\Song.it"; },
     [](const Workspace& w) { return w.program + "/..\\Song.it"; }},
    {"BackslashHandedToTheCopy", [](Workspace& w) { FileExtract(w.package, w.program + "/a\\Song.it", 1000, 10); },
     [](const Workspace& w) { return "Cannot open file " + w.program + "/a\\Song.it"; }},
    {"FolderMissing", [](Workspace& w) { SaveModule(w.summary, w.package, w.program + "/gone"); },
     [](const Workspace& w) { return "Cannot open file " + w.program + "/gone/Song.it"; }},
    {"FolderIsAFile", [](Workspace& w) { SaveModule(w.summary, w.package, w.program + "/Song.it"); },
     [](const Workspace& w) { return "Cannot open file " + w.program + "/Song.it/Song.it"; }},
    {"NameIsAFolder", [](Workspace& w) { FileExtract(w.package, w.program, 1000, 10); },
     [](const Workspace& w) { return "Cannot open file " + w.program; }},
    // A link is neither written through nor replaced: what it leads to stays.
    {"NameIsALink",
     [](Workspace& w) {
         // create_symlink fails on a name already taken. The target already holds the old bytes,
         // so the link does not dangle.
         fs::remove(w.program + "/Song.it");
         fs::create_symlink(w.dir / "target", w.program + "/Song.it");
         Save(w);
     },
     CannotOpenSong, [](const Workspace& w) { return w.dir / "target"; }},
    // Root is not stopped by this; the two cases above stand in for it there.
    {"FolderReadOnly",
     [](Workspace& w) {
         fs::permissions(w.program, fs::perms::owner_write, fs::perm_options::remove);
         Save(w);
     },
     CannotOpenSong, [](const Workspace& w) { return w.program + "/Song.it"; }, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, FailedSave, testing::ValuesIn(kFailing),
                         [](const testing::TestParamInfo<Failing>& info) { return std::string(info.param.name); });

// A full disk, made by a file size limit in a child process of its own: the
// limit falls inside the first chunk.
TEST(FileExtract, FullDiskKeepsTheOldFile)
{
    Workspace w;
    const std::set<std::string> before = Listing(w.dir.Path());
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        // A write past the limit raises SIGXFSZ, which would kill the child; ignored, it becomes
        // an ordinary write error. The limit covers regular files, not pipes, so the message still
        // gets out.
        const rlimit limit{40'000, 40'000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::string message = FailureOf([&] { Save(w); });
        // A failed expectation in the child would not reach the parent's test result, so the child
        // only reports. _exit then skips destructors, leaving the shared workspace to the parent.
        const ssize_t written = ::write(pipeFds[1], message.data(), message.size());
        ::_exit(written == static_cast<ssize_t>(message.size()) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string message;
    char buf[512];
    // Read returns 0 only once every write end is closed, which is why the parent closed its own
    // first.
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
        message.append(buf, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Here the file opens and the writing fails, hence "write" where the table's cases say "open".
    EXPECT_EQ(message, "Cannot write file " + w.program + "/Song.it");
    EXPECT_EQ(ReadFile(w.program + "/Song.it"), w.old);
    EXPECT_EQ(Listing(w.dir.Path()), before);
}

}  // namespace
