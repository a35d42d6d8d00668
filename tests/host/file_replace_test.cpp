#include "host/file_replace.h"

#include "tests/support/cache_fixture.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>

namespace {

std::string Read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void Write(const std::filesystem::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Every entry of a folder with its content ("<dir>" for folders).
std::map<std::string, std::string> Contents(const std::filesystem::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        out[e.path().filename().string()] = e.is_directory() ? "<dir>" : Read(e.path());
    return out;
}

class FileReplaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        Write(a, "old a");
        Write(b, "old b");
    }
    tsfixture::TempDir dir;
    std::filesystem::path a = dir / "a.tsc", b = dir / "a.mat", fresh = dir / "new.obj";
};

TEST_F(FileReplaceTest, CommitReplacesEveryTargetAndLeavesNothingElse) {
    chmod(a.c_str(), 0440); // read-only: kept, and no obstacle to writers opening the new file
    FileReplacement files;
    StagedFile* first = files.stage(a);
    StagedFile* second = files.stage(fresh);
    ASSERT_TRUE(first && second);
    // Hidden, in the target's folder, named after it.
    EXPECT_EQ(first->path().parent_path(), dir.path());
    EXPECT_TRUE(first->path().filename().string().starts_with(".a.tsc."));
    EXPECT_TRUE(first->write("new a"));
    // A writer of its own, by name, as the cache writer does.
    std::ofstream(second->path(), std::ios::binary | std::ios::app) << "new obj";
    files.removeOnCommit(b);
    EXPECT_EQ(Read(a), "old a"); // nothing changes before the commit
    ASSERT_TRUE(files.commit()) << files.errorText();
    EXPECT_EQ(Contents(dir.path()), (std::map<std::string, std::string>{{"a.tsc", "new a"}, {"new.obj", "new obj"}}));
    struct stat st;
    ASSERT_EQ(stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0440u); // the replacement keeps the old file's permissions
    EXPECT_FALSE(files.commit()); // once
}

// Whatever goes wrong before or during the commit, every old file stays as it was and no
// temporary file or backup is left.
TEST(FileReplace, FailuresAndCancelsLeaveTheOldFiles) {
    using Spoil = void (*)(StagedFile& first, StagedFile& second, const std::filesystem::path& dir);
    struct Case {
        const char* what;
        Spoil spoil; // null: never committed
        bool cancel;
        const char* says; // in errorText
    };
    const Case cases[] = {
        {"a writer of its own failed", [](StagedFile&, StagedFile& s, const std::filesystem::path&) { s.fail(ENOSPC); },
         false, "b.obj: No space left on device"},
        {"written after complete()",
         [](StagedFile& f, StagedFile&, const std::filesystem::path&) {
             f.complete();
             f.write("more");
         },
         false, "a.tsc"},
        // The second rename fails (a folder is in the way): the first target is put back.
        {"the last rename fails",
         [](StagedFile&, StagedFile&, const std::filesystem::path& d) {
             std::filesystem::remove(d / "b.obj");
             std::filesystem::create_directories(d / "b.obj" / "inside");
         },
         false, "cannot replace"},
        {"cancelled just before the renames", [](StagedFile&, StagedFile&, const std::filesystem::path&) {}, true, ""},
        {"never committed", nullptr, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tsfixture::TempDir dir;
        Write(dir / "a.tsc", "old a");
        Write(dir / "b.obj", "old b");
        std::map<std::string, std::string> before;
        {
            FileReplacement files;
            StagedFile* first = files.stage(dir / "a.tsc");
            StagedFile* second = files.stage(dir / "b.obj");
            ASSERT_TRUE(first && second);
            first->write("new a");
            second->write("new b");
            if (c.spoil) c.spoil(*first, *second, dir.path());
            before = Contents(dir.path());
            if (c.spoil) {
                EXPECT_FALSE(files.commit([&] { return !c.cancel; }));
                EXPECT_EQ(files.cancelled(), c.cancel);
                EXPECT_EQ(files.failed(), !c.cancel);
                EXPECT_NE(files.errorText().find(c.says), std::string::npos) << files.errorText();
            }
        }
        for (auto it = before.begin(); it != before.end();)
            it = it->first.starts_with(".") ? before.erase(it) : std::next(it); // the temporary files
        EXPECT_EQ(Contents(dir.path()), before);
        EXPECT_EQ(Read(dir / "a.tsc"), "old a");
    }
}

TEST_F(FileReplaceTest, StagingFailsWithTheSystemsReason) {
    FileReplacement files;
    EXPECT_EQ(files.stage(dir / "missing" / "x.glb"), nullptr);
    EXPECT_EQ(files.error(), ENOENT);
    EXPECT_EQ(files.errorText(), "cannot write " + (dir / "missing" / "x.glb").string() + ": No such file or directory");
    std::string error;
    EXPECT_FALSE(ReplaceFileWith(dir / "missing" / "y", "bytes", error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    EXPECT_TRUE(ReplaceFileWith(a, "whole", error)) << error;
    EXPECT_EQ(Read(a), "whole");
}

// A full disk, without root: a file size limit makes writes past it fail with EFBIG. It is
// set in a child process, which reports what it saw through its exit status.
TEST_F(FileReplaceTest, AFullDiskFailsTheWriteAndKeepsTheOldFile) {
    const std::string big(64 * 1024, 'x');
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16 * 1024, 16 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        FileReplacement files;
        StagedFile* f = files.stage(a);
        const bool wrote = f && f->write(big);
        const bool committed = files.commit();
        _exit(!f ? 10 : wrote ? 11 : committed ? 12 : files.error() != EFBIG ? 13 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Contents(dir.path()), (std::map<std::string, std::string>{{"a.tsc", "old a"}, {"a.mat", "old b"}}));
}

} // namespace
