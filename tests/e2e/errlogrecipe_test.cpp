// The README's way of reading an error log (scripts/errlog-read.sh), tried
// on the error logs that failed runs of the real program leave.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/e2ehome.h"
#include "support/pgfixture.h"
#include "support/runprog.h"

namespace {

using qvtest::RunProgram;

const char kWrongPassword[] = "not-the-password";
const std::string kScript = std::string(QV_SOURCE_DIR) + "/scripts/errlog-read.sh";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t p = 0;
    while (p < text.size()) {
        size_t e = text.find('\n', p);
        if (e == std::string::npos) e = text.size();
        out.push_back(text.substr(p, e - p));
        p = e + 1;
    }
    return out;
}

std::string Trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

class ErrLogRecipe : public qvtest::PgTest {
protected:
    // The one error log of the home's run, "" when there is none.
    std::string OnlyErrorLog() {
        const std::string dir = home_.path() + "/data/tmp/log/error";
        std::vector<std::string> files = qvtest::ListFiles(dir);
        return files.size() == 1 ? dir + "/" + files[0] : "";
    }
    // The error log of a run that the server refused for its password.
    std::string LogOfARefusedRun() {
        qvtest::PgParams p = Db().Params();
        p.password = kWrongPassword;
        qvtest::MakeHome(home_.path(), p);
        RunProgram(QV_PROGRAM, {"-h", home_.path()});
        return OnlyErrorLog();
    }
    // The recipe run on log with a pass phrase file holding pass.
    qvtest::RunResult Read(const std::string& log, const std::string& pass) {
        const std::string passFile = passDir_.path() + "/errlogpass.txt";
        qvtest::WriteFile(passFile, pass + "\n");
        return RunProgram("/bin/bash", {kScript, passFile, log});
    }
    qvtest::TempDir home_;
    qvtest::TempDir passDir_;
};

// A run refused by the server: the result line stays as it is, every other
// line comes out as the diagnostic it was, and openssl's warning about the
// log's key derivation is not shown.
TEST_F(ErrLogRecipe, DeciphersTheLogOfARunThatCouldNotConnect) {
    const std::string log = LogOfARefusedRun();
    ASSERT_FALSE(log.empty());

    qvtest::RunResult r = Read(log, qvtest::kTestErrLogPass);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("ERROR[] -1000001:E:", 0), 0u) << lines[0];
    EXPECT_TRUE(HasLine(lines, "[Q5ComDB:192] iret=[-1001]")) << r.out;
    EXPECT_TRUE(HasLine(lines, "[ZAppBat][801] ret=[-1000001]")) << r.out;
    EXPECT_TRUE(HasLine(lines, "[ChatAppBatDBTimeout:54] ret:[-1000001]")) << r.out;
    EXPECT_TRUE(HasLine(lines, "[CMSApp:491] code=[-1000001]")) << r.out;
    EXPECT_FALSE(HasLine(lines, "? ")) << r.out;
    EXPECT_EQ(r.out.find(kWrongPassword), std::string::npos);
}

// A run that stops in Init writes no result line: only diagnostics.
TEST_F(ErrLogRecipe, DeciphersTheLogOfARunThatStoppedInInit) {
    qvtest::MakeHome(home_.path(), Db().Params());
    ASSERT_EQ(std::remove((home_.path() + "/local/appcomlang.txt").c_str()), 0);
    RunProgram(QV_PROGRAM, {"-h", home_.path()});
    const std::string log = OnlyErrorLog();
    ASSERT_FALSE(log.empty());

    qvtest::RunResult r = Read(log, qvtest::kTestErrLogPass);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("[ZAppBat:335] ret=[0] errno[2]path[", 0), 0u) << r.out;
    EXPECT_FALSE(HasLine(lines, "ERROR[")) << r.out;
    EXPECT_FALSE(HasLine(lines, "? ")) << r.out;
}

// A run that could not connect sends no statement afterwards: its log holds
// the failure and the frame's lines, but no statement tried without a
// connection (the language's settings) that would read as a second failure.
// The language of the result line is still the data directory's "deflang".
TEST_F(ErrLogRecipe, ARunThatCouldNotConnectTriesNoStatementAfterwards) {
    const qvtest::PgParams db = Db().Params();
    struct Case {
        const char* what;
        std::string password, port;
    } cases[] = {
        {"the password refused", kWrongPassword, db.port},
        {"nothing listening", db.password, "1"},
        {"a dbport that is no port", db.password, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvtest::TempDir home;
        qvtest::PgParams p = db;
        p.password = c.password;
        p.port = c.port;
        qvtest::MakeHome(home.path(), p, "\"retrycnt\": 1");
        qvtest::WriteFile(home.path() + "/data/deflang", "deflang=en_US\n");
        RunProgram(QV_PROGRAM, {"-h", home.path()});
        const std::string dir = home.path() + "/data/tmp/log/error";
        const std::vector<std::string> files = qvtest::ListFiles(dir);
        ASSERT_EQ(files.size(), 1u);

        qvtest::RunResult r = Read(dir + "/" + files[0], qvtest::kTestErrLogPass);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        std::vector<std::string> lines = Lines(r.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "ERROR[] -1000001:E:The database refused the connection. Check its settings.");
        EXPECT_TRUE(HasLine(lines, "[ZAppBat][801] ret=[-1000001]")) << r.out;
        EXPECT_TRUE(HasLine(lines, "[CMSApp:491] code=[-1000001]")) << r.out;
        EXPECT_FALSE(HasLine(lines, "sql[")) << r.out;
        EXPECT_FALSE(HasLine(lines, "TM_SETTING")) << r.out;
        EXPECT_FALSE(HasLine(lines, "-1000006")) << r.out;
    }
}

// Under another pass phrase no line deciphers: each is shown marked and
// the script says so by its exit code.
TEST_F(ErrLogRecipe, AWrongPassPhraseMarksEveryLine) {
    const std::string log = LogOfARefusedRun();
    ASSERT_FALSE(log.empty());

    qvtest::RunResult r = Read(log, "another16charkey");
    EXPECT_EQ(r.exitCode, 1);
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("ERROR[] -1000001:", 0), 0u) << lines[0];
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("? ", 0), 0u) << lines[i];
}

// plain enciphered under the pass phrase in passFile as the program writes
// a diagnostic: Base64 without its padding. With the padding in *padded.
std::string EncipheredLine(const std::string& passFile, const std::string& plain, const std::string& dir,
                           std::string* padded = nullptr) {
    const std::string plainFile = dir + "/plain";
    qvtest::WriteFile(plainFile, plain);
    qvtest::RunResult enc = RunProgram(
        "/bin/bash", {"-c", "openssl enc -aes-128-cbc -md md5 -nosalt -a -A -pass \"file:$1\" -in \"$2\" 2>/dev/null",
                      "enc", passFile, plainFile});
    EXPECT_EQ(enc.exitCode, 0);
    std::string line = enc.out;
    while (!line.empty() && line.back() == '\n') line.pop_back();
    if (padded) *padded = line;
    while (!line.empty() && line.back() == '=') line.pop_back();
    return line;
}

// Under a wrong pass phrase openssl accepts about one line in 256 and gives
// bytes that are no diagnostic; those are marked as well. Each text below is
// enciphered as the program does, under the reader's own pass phrase, so
// openssl always accepts it and only the script's check tells.
TEST(ErrLogRecipeLines, OnlyDiagnosticsPassAsDeciphered) {
    struct Case {
        const char* name;
        std::string plain;
        bool shown;
    };
    const std::vector<Case> cases = {
        {"a diagnostic", "[Q5ComDB:192] iret=[-1001]", true},
        {"with a tab, a server message over two lines and UTF-8",
         "[CMSApp:491] dbmsg=[FATAL:\tpassword\nfor \xc3\xa4]", true},
        {"control bytes", "[\x01\x02\x1b\x7f]", false},
        {"a zero byte", std::string("[a\0b", 4), false},
        {"no bracket first", "Q5ComDB:192] iret=[-1001]", false},
    };
    qvtest::TempDir dir;
    const std::string passFile = dir.path() + "/errlogpass.txt";
    qvtest::WriteFile(passFile, std::string(qvtest::kTestErrLogPass) + "\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The program writes the Base64 text without its padding; the
        // script puts the padding back.
        std::string padded;
        const std::string line = EncipheredLine(passFile, c.plain, dir.path(), &padded);
        const std::string log = dir.path() + "/chatBatTallyroom.log";
        qvtest::WriteFile(log, "2026/12/24 20:05:51.123 " + line + "\r\n");

        qvtest::RunResult r = RunProgram("/bin/bash", {kScript, passFile, log});
        if (c.shown) {
            EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
            EXPECT_EQ(r.out, c.plain + "\n");
        } else {
            EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
            EXPECT_EQ(r.out, "? " + padded + "\n");
        }
        EXPECT_EQ(r.err, "");
    }
}

// A pass phrase file holding the reader's phrase and a log of one
// diagnostic enciphered under it, in a folder of the test's own.
class ErrLogRecipeFiles : public testing::Test {
protected:
    ErrLogRecipeFiles() {
        qvtest::WriteFile(passFile_, std::string(qvtest::kTestErrLogPass) + "\n");
        qvtest::WriteFile(log_, "2026/12/24 20:05:51.123 " +
                                    EncipheredLine(passFile_, "[CMSApp:491] code=[-1]", dir_.path()) + "\r\n");
    }
    qvtest::TempDir dir_;
    const std::string passFile_ = dir_.path() + "/errlogpass.txt";
    const std::string log_ = dir_.path() + "/chatBatTallyroom.log";
};

// A pass phrase file or an error log that is not there: the script says so
// on stderr and ends with 2 before it prints anything. It ended with 0 for
// a missing log, and printed "? " lines for a missing pass phrase file.
TEST_F(ErrLogRecipeFiles, AFileThatCannotBeReadEndsTheScriptWithAMessage) {
    const std::string missing = dir_.path() + "/missing";
    struct Case {
        const char* name;
        std::string pass;
        std::string log;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no error log", passFile_, missing, "cannot read the error log " + missing + "\n"},
        {"no pass phrase file", missing, log_, "cannot read the pass phrase file " + missing + "\n"},
        {"a directory for the log", passFile_, dir_.path(), "cannot read the error log " + dir_.path() + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::RunResult r = RunProgram("/bin/bash", {kScript, c.pass, c.log});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.message);
    }
}

// Where text holds a character that would drive a terminal, or npos: a C0
// control but TAB and LF, DEL, or a C1 control, as a byte of its own or in
// UTF-8 (C2 80-9F). The bytes of other UTF-8 characters are no controls.
size_t FirstRawControl(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = text[i];
        size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 1;
        size_t have = 1;
        while (have < len && i + have < text.size() && (text[i + have] & 0xC0) == 0x80) ++have;
        if (have == len && len > 1) {
            if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return i;
            i += len - 1;
            continue;
        }
        if ((c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c <= 0x9F)) return i;
    }
    return std::string::npos;
}

// A tampered log, or a diagnostic that carries bytes from outside, cannot
// drive the operator's terminal: in the result line, in a line shown as
// damaged and in a deciphered diagnostic every control character is shown
// as \xNN, C1 controls in both forms; other UTF-8 text stays as it is. (A
// damaged line is shown with the Base64 padding the script gave it.)
TEST(ErrLogRecipeLines, ControlCharactersAreShownEscaped) {
    qvtest::TempDir dir;
    const std::string passFile = dir.path() + "/errlogpass.txt";
    qvtest::WriteFile(passFile, std::string(qvtest::kTestErrLogPass) + "\n");
    const std::string kana = "\xe3\x81\xae";  // a continuation byte of 0x81
    const std::string result = "ERROR[] -1000001:E:a\x1b[2J\xc2\x9b" "31m\x9b" "1m\x07\x7f " + kana;
    const std::string diagnostic = "[CMSApp:491] dbmsg=[\xc2\x9b" "2J\x9d\rx\n\xc3\xa4\t" + kana + "]";
    const std::string damaged = "\x1b]0;title\x07\xc2\x85" "x\x90";
    const std::string log = dir.path() + "/chatBatTallyroom.log";
    qvtest::WriteFile(log, "2026/12/24 20:05:51.123 " + result + "\r\r\n\r\n2026/12/24 20:05:51.124 " +
                               EncipheredLine(passFile, diagnostic, dir.path()) + "\r\n" + damaged +
                               "\r\n\r\n");

    qvtest::RunResult r = RunProgram("/bin/bash", {kScript, passFile, log});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(FirstRawControl(r.out), std::string::npos) << r.out;
    EXPECT_EQ(r.out, "ERROR[] -1000001:E:a\\x1b[2J\\xc2\\x9b31m\\x9b1m\\x07\\x7f " + kana +
                         "\n[CMSApp:491] dbmsg=[\\xc2\\x9b2J\\x9d\\x0dx\n\xc3\xa4\t" + kana +
                         "]\n? \\x1b]0;title\\x07\\xc2\\x85x\\x90==\n");
    EXPECT_EQ(r.err, "");
}

// The pass phrase is the file's first line without its line end, CR LF as
// well as LF: a file written on Windows gave a 17-byte phrase.
TEST_F(ErrLogRecipeFiles, APassPhraseFileWithCrLfReadsAsItsPhrase) {
    for (const std::string end : {"\r\n", "\r", ""}) {
        SCOPED_TRACE(testing::PrintToString(end));
        qvtest::WriteFile(passFile_, qvtest::kTestErrLogPass + end);
        qvtest::RunResult r = RunProgram("/bin/bash", {kScript, passFile_, log_});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.out, "[CMSApp:491] code=[-1]\n");
    }
}

// Without a place for its temporary files the script cannot tell a line
// that deciphers from one that does not: it says so and ends with 2, as for
// a file it cannot read, where it showed every line as damaged and ended
// with 1.
TEST_F(ErrLogRecipeFiles, NoPlaceForTemporaryFilesEndsTheScriptWithAMessage) {
    const std::string missing = dir_.path() + "/missing";
    qvtest::RunResult r = RunProgram("/bin/bash", {kScript, passFile_, log_}, {"TMPDIR=" + missing});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("cannot make a temporary file in " + missing + "\n"), std::string::npos) << r.err;
}

// The README's copy of the script, from its first check to its exit.
std::vector<std::string> ReadmeCopy() {
    std::vector<std::string> readme = Lines(qvtest::ReadFile(std::string(QV_SOURCE_DIR) + "/README.md"));
    std::vector<std::string> copy;
    size_t at = 0;
    while (at + 1 < readme.size() && !(Trimmed(readme[at]) == "(" && Trimmed(readme[at + 1]).rfind("pass=", 0) == 0))
        ++at;
    for (; at < readme.size(); ++at) {
        copy.push_back(Trimmed(readme[at]));
        if (copy.back() == ")") break;
    }
    return copy;
}

// The script's lines that the README copies: after its arguments, to its end.
std::vector<std::string> ScriptBody() {
    std::vector<std::string> script = Lines(qvtest::ReadFile(kScript));
    size_t from = 0;
    while (from < script.size() && script[from].rfind("pass=$1 log=$2", 0) != 0) ++from;
    std::vector<std::string> body;
    for (size_t i = from + 1; i < script.size(); ++i)
        if (!Trimmed(script[i]).empty()) body.push_back(Trimmed(script[i]));
    return body;
}

// The README shows the script line for line, in a subshell of its own: its
// checks, its loop and its exit.
TEST(ErrLogRecipeText, TheReadmeShowsTheScript) {
    std::vector<std::string> copy = ReadmeCopy();
    ASSERT_GE(copy.size(), 3u) << "the README does not show the script";
    std::vector<std::string> body = ScriptBody();
    ASSERT_FALSE(body.empty());
    std::vector<std::string> shown;
    for (size_t i = 2; i + 1 < copy.size(); ++i)
        if (!copy[i].empty()) shown.push_back(copy[i]);
    EXPECT_EQ(shown, body);
}

// Pasted into a shell, the README's copy ends with the script's status and
// leaves none of its temporary files behind.
TEST(ErrLogRecipeText, TheReadmesCopyEndsWithItsStatusAndCleansUp) {
    qvtest::TempDir dir;
    qvtest::TempDir tmp;
    const std::string passFile = dir.path() + "/errlogpass.txt";
    qvtest::WriteFile(passFile, std::string(qvtest::kTestErrLogPass) + "\n");
    const std::string good = EncipheredLine(passFile, "[CMSApp:491] code=[-1]", dir.path());
    struct Case {
        const char* name;
        std::string lines;
        int status;
    };
    const std::vector<Case> cases = {
        {"every line deciphers", "2026/12/24 20:05:51.123 " + good + "\r\n", 0},
        {"a damaged line", "2026/12/24 20:05:51.123 " + good + "\r\nnot-base64\r\n", 1},
        {"no log", "", 2},
    };
    std::vector<std::string> copy = ReadmeCopy();
    ASSERT_GE(copy.size(), 3u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = dir.path() + "/chatBatTallyroom.log";
        std::remove(log.c_str());
        if (!c.lines.empty()) qvtest::WriteFile(log, c.lines);
        std::string text;
        for (size_t i = 0; i < copy.size(); ++i)
            text += (i == 1 ? "pass='" + passFile + "' log='" + log + "'" : copy[i]) + "\n";
        qvtest::RunResult r = RunProgram("/bin/bash", {"-c", text + "echo \"status $?\""}, {"TMPDIR=" + tmp.path()});
        EXPECT_NE(r.out.find("status " + std::to_string(c.status) + "\n"), std::string::npos) << r.out << r.err;
        EXPECT_TRUE(qvtest::ListFiles(tmp.path()).empty());
    }
}

}  // namespace
