// The error-log buffer of the application object: what comErrLog keeps, and
// what a flush leaves in the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "batch/chatioobjapp.h"
#include "support/runprog.h"
#include "util/comcipher.h"
#include "util/comerrlog.h"
#include "util/comlog.h"

namespace {

// Fills the application object's error buffer through comErrLog, flushes it and checks both the
// buffer and the bytes on disk. comErrLog is given no object, so SetUp makes app_ the global one.
// A 16-character errlogpass has to be set before a diagnostic is kept; Lines then splits the
// buffer and Decode opens each line with the same pass phrase. A flush writes the result line,
// then the buffer, and empties it, so the tests copy the buffer first. The last test covers the
// program name and the log path built from it.
const char kPass[] = "bufferTest16chrs";

class ErrLogBuffer : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = new ChatIoObjApp();
        CMSioObjApp::SetGlobal(app_);
        app_->SetDefaults();
        ASSERT_EQ(app_->SetHomeDir(home_.path().c_str()), 0);
    }
    // One test deletes the global object itself, which leaves app_ dangling, so the global pointer
    // decides whether there is still something to delete. The com log's target is set through a
    // free function and not through app_, so it is switched off here or the next test would
    // inherit it.
    void TearDown() override {
        if (CMSioObjApp::Global()) app_->DeleteGlobal();
        comLogSetTarget(false, nullptr);
    }

    // Splits at line feeds and drops them. After the last line p stands one past its line feed, so
    // p equals the buffer's size only if no unfinished line follows.
    std::vector<std::string> Lines() {
        std::vector<std::string> out;
        std::string all = app_->ErrorLogBuffer();
        size_t p = 0, e;
        while ((e = all.find('\n', p)) != std::string::npos) {
            out.push_back(all.substr(p, e - p));
            p = e + 1;
        }
        EXPECT_EQ(p, all.size()) << "every line ends with a line feed";
        return out;
    }

    // Expects one line without its line feed. A line that can't be deciphered fails the test here,
    // but the text is still returned.
    static std::string Decode(const std::string& line) {
        std::string text;
        EXPECT_EQ(comAesDecryptPadded(kPass, line.c_str(), &text), 0) << line;
        return text;
    }

    // Destroyed with the fixture, after TearDown has deleted app_, so the object never outlives
    // its home directory.
    qvtest::TempDir home_;
    ChatIoObjApp* app_ = nullptr;
};

// The two long texts sit on either side of the limit: 9000 characters lose 1001, while exactly
// 7999 must come back whole. The call returns 0 in both cases, so a cut is not reported to the
// caller.
TEST_F(ErrLogBuffer, KeepsOneEncipheredLinePerDiagnosticCutAt7999) {
    ASSERT_EQ(app_->SetValue("errlogpass", kPass, nullptr), 0);
    const std::string longText(9000, 'x');
    EXPECT_EQ(comErrLog("[%s:%d] ret[%d]", "Unit", 12, -5), 0);
    EXPECT_EQ(comErrLog("%s", longText.c_str()), 0);
    EXPECT_EQ(comErrLog("%s", std::string(7999, 'y').c_str()), 0);
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& l : lines) EXPECT_EQ(l.find('='), std::string::npos) << "padding is removed";
    EXPECT_EQ(Decode(lines[0]), "[Unit:12] ret[-5]");
    EXPECT_EQ(Decode(lines[1]), std::string(7999, 'x'));
    EXPECT_EQ(Decode(lines[2]), std::string(7999, 'y'));
}

TEST_F(ErrLogBuffer, NothingIsKeptWithoutAUsablePassPhraseOrObject) {
    // Lengths 0, 15 and 17: a pass phrase one character short or long is refused just like an
    // empty one.
    for (const char* pass : {"", "fifteen-chars!!", "seventeen-chars!!"}) {
        app_->SetValue("errlogpass", pass, nullptr);
        comErrLog("[%s:%d]", "Unit", 1);
        EXPECT_STREQ(app_->ErrorLogBuffer(), "") << pass;
        // With an empty buffer a flush writes no file at all.
        app_->FlushErrorLog("ERROR[] -1:E:text\r\n");
        EXPECT_TRUE(qvtest::ListFiles(home_.path()).empty()) << pass;
    }
    // From here app_ is dangling. Without a global object comErrLog has no buffer to write to and
    // answers -99.
    app_->DeleteGlobal();
    EXPECT_EQ(comErrLog("[%s:%d]", "Unit", 1), -99);
}

TEST_F(ErrLogBuffer, FlushWritesTheResultLineThenTheBufferAndEmptiesIt) {
    ASSERT_EQ(app_->SetValue("errlogpass", kPass, nullptr), 0);
    const std::string comFile = home_.path() + "/com.txt";
    // Gives the com log a target of its own before the flush, so that a flush which redirected it
    // and did not restore it would show below.
    comLogSetTarget(true, comFile.c_str());
    comErrLog("[%s:%d] first", "Unit", 1);
    comErrLog("[%s:%d] second", "Unit", 2);
    // A copy, not the returned pointer, because the flush empties the buffer and the text is
    // compared with the file afterwards.
    const std::string buffered = app_->ErrorLogBuffer();
    app_->FlushErrorLog("ERROR[] -7:E:text\r\n");
    EXPECT_STREQ(app_->ErrorLogBuffer(), "");
    // The com log is pointed back where it was.
    EXPECT_TRUE(comLogIsOn());
    EXPECT_EQ(std::string(comLogGetPath()), comFile);

    char path[CMSioObjApp::kLogPathSize];
    ASSERT_EQ(app_->MakeLogPath("error", path), 0);
    const std::string log = qvtest::ReadFile(path);
    // stamp, result line (its CR LF kept as CR CR LF, then the line feed of
    // the write), then one stamped write
    // of the whole buffer, each line feed on disk as CR LF.
    const size_t kStamp = 24;
    ASSERT_GT(log.size(), kStamp);
    std::string expect = "ERROR[] -7:E:text\r\r\n\r\n";
    EXPECT_EQ(log.substr(kStamp, expect.size()), expect);
    std::string second = log.substr(kStamp + expect.size());
    ASSERT_GT(second.size(), kStamp);
    std::string body;
    // Rebuilds the disk form of the buffer: "a\nb\n" becomes "a\r\nb\r\n", and the write adds one
    // more "\r\n" after it.
    for (char c : buffered) body += (c == '\n') ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(second.substr(kStamp), body + "\r\n");
    EXPECT_EQ(Decode(buffered.substr(0, buffered.find('\n'))), "[Unit:1] first");

    // A report without a text (Init's) leaves an empty stamped line first.
    comErrLog("[%s:%d] third", "Unit", 3);
    app_->FlushErrorLog("");
    // The second flush appends to the same file, so skipping the first log.size() bytes leaves
    // just what it added.
    const std::string more = qvtest::ReadFile(path).substr(log.size());
    // Two stamps are expected, one before the empty result line and one before the buffer.
    ASSERT_GT(more.size(), 2 * kStamp);
    // The stamp's last byte is a blank; a line end right after it shows that no text was written.
    EXPECT_EQ(more.substr(kStamp - 1, 3), " \r\n");
}

// The com log cuts a message at 8191 bytes: a flush written through it kept
// the first lines of a long run, one cut line and nothing after.
TEST_F(ErrLogBuffer, FlushWritesEveryLineWholePastTheComLogLimit) {
    ASSERT_EQ(app_->SetValue("errlogpass", kPass, nullptr), 0);
    const int kLines = 300;
    for (int i = 0; i < kLines; ++i) comErrLog("[%s:%d] line %03d %s", "Unit", i, i, std::string(60, 'z').c_str());
    comErrLog("%s", std::string(7000, 'v').c_str());  // a long refused value
    const std::string buffered = app_->ErrorLogBuffer();
    // Makes sure the run is long enough to matter: more than 24576 bytes, three times what one com
    // log message could hold.
    ASSERT_GT(buffered.size(), 3u * 8192u);
    // The result line alone is also longer than 8191 bytes, so both writes of the flush are tested
    // past the limit.
    const std::string result = "ERROR[] -7:E:" + std::string(9000, 'r') + "\r\n";
    app_->FlushErrorLog(result.c_str());

    char path[CMSioObjApp::kLogPathSize];
    ASSERT_EQ(app_->MakeLogPath("error", path), 0);
    const std::string log = qvtest::ReadFile(path);
    const size_t kStamp = 24;
    // Takes off the final CR LF and puts back its disk form, CR CR LF, followed by the CR LF of
    // the write itself.
    const std::string first = result.substr(0, result.size() - 2) + "\r\r\n\r\n";
    ASSERT_GT(log.size(), kStamp + first.size());
    EXPECT_EQ(log.substr(kStamp, first.size()), first) << "the result line whole";
    const std::string rest = log.substr(kStamp + first.size());
    ASSERT_GT(rest.size(), kStamp);
    std::vector<std::string> lines;
    size_t p = kStamp, e;
    // Enciphered lines hold no line ends, so each CR LF closes one entry. The final CR LF follows
    // another directly and yields an empty entry: 300 short lines, the long one and the empty one
    // make 302.
    while ((e = rest.find("\r\n", p)) != std::string::npos) {
        lines.push_back(rest.substr(p, e - p));
        p = e + 2;
    }
    EXPECT_EQ(p, rest.size());
    ASSERT_EQ(lines.size(), static_cast<size_t>(kLines + 2)) << "every line, then the write's own line feed";
    for (int i = 0; i < kLines; ++i) {
        char want[32];
        snprintf(want, sizeof want, "[Unit:%d] line %03d ", i, i);
        EXPECT_EQ(Decode(lines[static_cast<size_t>(i)]), want + std::string(60, 'z'));
    }
    EXPECT_EQ(Decode(lines[kLines]), std::string(7000, 'v'));
    EXPECT_EQ(lines.back(), "");
}

TEST_F(ErrLogBuffer, ProgramNameAndLogPath) {
    struct Case {
        const char* exe;
        const char* base;
    };
    // Backslash, slash and drive colon all end the directory part. ".exe" goes even when doubled,
    // but the match is case-sensitive, so "prog.EXE" keeps its ending.
    const Case cases[] = {
        {"C:\\bin\\prog.exe", "prog"}, {"/opt/q/bin/chatBatTallyroom", "chatBatTallyroom"},
        {"a.exe.exe", "a"},            {"d:prog.EXE", "prog.EXE"},
    };
    for (const Case& c : cases) {
        // A new object for each case, because a name once made is kept and later calls do not
        // change it.
        ChatIoObjApp app;
        app.SetProgramName(c.exe);
        const std::string name = app.GetProgramName();
        EXPECT_EQ(name.rfind(std::string(c.base) + "_", 0), 0u) << c.exe << " -> " << name;
        // base, 14-digit local time, process id, tick count
        EXPECT_EQ(name.size() > strlen(c.base) + 16, true) << name;
        app.SetProgramName("other.exe");
        EXPECT_EQ(std::string(app.GetProgramName()), name) << "made once";
    }
    app_->SetProgramName("/x/prog.exe");
    char path[CMSioObjApp::kLogPathSize];
    ASSERT_EQ(app_->MakeLogPath("error", path), 0);
    const std::string p = path;
    // Nothing is put between the two parts, so GetDBDirData has to end with a separator.
    const std::string tmp = std::string(app_->GetDBDirData()) + "tmp/log/error/";
    ASSERT_EQ(p.rfind(tmp, 0), 0u) << p;
    // Between the fixed directory and the program name lie 8 + 1 + 2 + 1 = 12 characters; the last
    // 4 are ".log".
    EXPECT_EQ(p.size(), tmp.size() + 8 + 1 + 2 + 1 + strlen(app_->GetProgramName()) + 4) << p;
    EXPECT_EQ(p.substr(p.size() - 4 - strlen(app_->GetProgramName())), std::string(app_->GetProgramName()) + ".log");
}

}  // namespace
