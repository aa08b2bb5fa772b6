/*
 * Checks which paths platform::ReadAll accepts, which negative errno value it returns for the
 * others, and where its size bound lies. The fixture makes a scratch directory before each test
 * and removes it with everything in it afterwards. The tests fill that directory with files, links
 * and a FIFO, then read them by full path.
 */
#include "platform/ptextfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/scratchdir.h"

namespace fs = std::filesystem;

namespace {

class ReadAllTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = qvtest::MakeScratchDir("ptextfile_test");
        // A fatal failure here makes GoogleTest skip the test body. With an empty dir_, P("text")
        // would give "/text", at the root of the file system.
        ASSERT_NE(dir_, "");
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string P(const std::string& rel) const { return dir_ + "/" + rel; }
    // The stream is a temporary, so the file is flushed and closed when the statement ends, before
    // a test reads it.
    void Write(const std::string& rel, const std::string& bytes) { std::ofstream(P(rel), std::ios::binary) << bytes; }

    std::string dir_;
};

// Only regular files are read, and none past the bound; a FIFO without a
// writer and a device that never ends answer at once.
TEST_F(ReadAllTest, TakesOnlyRegularFilesWithinTheBound) {
    Write("text", "a\r\nb\n");
    Write("empty", "");
    fs::create_directory(P("dir"));
    ASSERT_EQ(mkfifo(P("fifo").c_str(), 0600), 0);
    fs::create_symlink(P("text"), P("link"));
    fs::create_symlink("/dev/zero", P("zero"));
    fs::create_symlink(P("fifo"), P("fifolink"));
    struct Case {
        const char* what;
        std::string path;
        int result;
        std::string bytes;
    };
    const Case cases[] = {
        {"regular file", P("text"), 0, "a\r\nb\n"},
        {"empty file", P("empty"), 0, ""},
        {"link to a regular file", P("link"), 0, "a\r\nb\n"},
        {"missing", P("none"), -ENOENT, ""},
        {"directory", P("dir"), -EISDIR, ""},
        {"FIFO without writer", P("fifo"), -EINVAL, ""},
        {"link to a FIFO", P("fifolink"), -EINVAL, ""},
        {"endless device", P("zero"), -EINVAL, ""},
        {"empty device", "/dev/null", -EINVAL, ""},
    };
    for (const Case& c : cases) {
        // The old content shows that a successful read replaces it: for the empty file, out must
        // end as "", not "stale".
        std::string out = "stale";
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(platform::ReadAll(c.path.c_str(), &out), c.result) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(out, c.bytes) << c.what;
        }
    }
}

TEST_F(ReadAllTest, FileLargerThanTheBoundIsRefused) {
    Write("four", "abcd");
    std::string out;
    EXPECT_EQ(platform::ReadAll(P("four").c_str(), &out, 4), 0);
    EXPECT_EQ(out, "abcd");
    // The bound is inclusive: four bytes pass with a bound of 4 and fail with 3.
    EXPECT_EQ(platform::ReadAll(P("four").c_str(), &out, 3), -EFBIG);
    EXPECT_EQ(out, "abcd") << "refused before a byte is read";

    // A sparse file just past the default bound costs no disk.
    Write("huge", "");
    fs::resize_file(P("huge"), platform::kMaxTextFileBytes + 1);
    EXPECT_EQ(platform::ReadAll(P("huge").c_str(), &out), -EFBIG);
    // Cutting off the one extra byte leaves a file exactly at the default bound, which must be
    // read whole.
    fs::resize_file(P("huge"), platform::kMaxTextFileBytes);
    EXPECT_EQ(platform::ReadAll(P("huge").c_str(), &out), 0);
    EXPECT_EQ(out.size(), platform::kMaxTextFileBytes);
}

}  // namespace
