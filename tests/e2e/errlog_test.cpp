// The error log and the time log of real runs.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2ehome.h"
#include "support/pgfixture.h"
#include "support/runprog.h"
#include "util/comcipher.h"
#include "util/comtime.h"

namespace {

using qvtest::RunProgram;

std::vector<std::string> SplitCrLf(const std::string& s) {
    std::vector<std::string> out;
    size_t p = 0;
    while (p < s.size()) {
        size_t e = s.find("\r\n", p);
        if (e == std::string::npos) {
            out.push_back(s.substr(p));
            break;
        }
        out.push_back(s.substr(p, e - p));
        p = e + 2;
    }
    return out;
}

const char kLogStamp[] = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} ";

class Logs : public qvtest::PgTest {
protected:
    void SetUp() override {
        qvtest::PgTest::SetUp();
        ASSERT_EQ(Db().Exec("TRUNCATE TM_CHAT; INSERT INTO TM_CHAT (id) VALUES ('a')"), "");
    }
    qvtest::TempDir home_;
};

TEST_F(Logs, FailedRunWritesItsEncipheredDiagnostics) {
    qvtest::PgParams p = Db().Params();
    p.port = "1";
    qvtest::MakeHome(home_.path(), p);
    char today[kComStampSize] = {0};
    comGetLocalDateTime(today);
    RunProgram(QV_PROGRAM, {"-h", home_.path()});

    const std::string errDir = home_.path() + "/data/tmp/log/error";
    std::vector<std::string> files = qvtest::ListFiles(errDir);
    ASSERT_EQ(files.size(), 1u);
    // <yyyymmdd>/<hh>/chatBatTallyroom_<local start time>_<pid>_<tick>.log
    std::smatch m;
    ASSERT_TRUE(std::regex_match(files[0], m,
                                 std::regex("([0-9]{8})/([0-9]{2})/chatBatTallyroom_([0-9]{14})_[0-9]+_[0-9]+\\.log")))
        << files[0];
    EXPECT_EQ(m[1].str(), std::string(today, 8));
    EXPECT_EQ(m[3].str().substr(0, 8), std::string(today, 8));

    std::vector<std::string> lines = SplitCrLf(qvtest::ReadFile(errDir + "/" + files[0]));
    ASSERT_GE(lines.size(), 4u);
    // The stamped result line ends in its own CR LF, kept as CR CR LF, then
    // the line feed of the write: an empty line follows.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(std::string(kLogStamp) + "ERROR\\[\\] -1000001:.:.*\r")))
        << lines[0];
    EXPECT_EQ(lines[1], "");
    ASSERT_TRUE(std::regex_search(lines[2], std::regex(std::string("^") + kLogStamp)));
    lines[2] = lines[2].substr(24);
    EXPECT_EQ(lines.back(), "");
    lines.pop_back();
    std::vector<std::string> plain;
    for (size_t i = 2; i < lines.size(); ++i) {
        std::string text;
        ASSERT_EQ(comAesDecryptPadded(qvtest::kTestErrLogPass, lines[i].c_str(), &text), 0) << lines[i];
        // One diagnostic each (a server's message inside may span lines).
        EXPECT_TRUE(std::regex_search(text, std::regex("^\\[[A-Za-z0-9_]+[:\\]]\\[?[0-9]+\\]?"))) << text;
        plain.push_back(text);
    }
    // The connection's failure and the frame's lines above it, in order; the
    // password is in none of them.
    std::string all;
    for (const auto& t : plain) all += t + "\n";
    EXPECT_NE(all.find("[Q5ComDB:192] iret=[-1001]"), std::string::npos) << all;
    EXPECT_NE(all.find("[ZAppBat][801] ret=[-1000001]"), std::string::npos) << all;
    EXPECT_NE(all.find("[ChatAppBatDBTimeout:54] ret:[-1000001]"), std::string::npos) << all;
    EXPECT_EQ(all.find(p.password), std::string::npos);
}

TEST_F(Logs, NoErrorLogWithoutAUsablePassPhraseOrAfterSuccess) {
    qvtest::PgParams bad = Db().Params();
    bad.port = "1";
    struct Case {
        qvtest::PgParams params;
        const char* pass;
        const char* result;
    };
    const Case cases[] = {
        {Db().Params(), qvtest::kTestErrLogPass, "result=0"},
        {bad, "fifteen-chars!!", "result=-1000001"},
        {bad, "seventeen-chars!!", "result=-1000001"},
    };
    for (const auto& c : cases) {
        qvtest::TempDir home;
        qvtest::MakeHome(home.path(), c.params, "", c.pass);
        RunProgram(QV_PROGRAM, {"-h", home.path()});
        EXPECT_NE(qvtest::ReadFile(qvtest::StatusPath(home.path())).find(c.result), std::string::npos);
        EXPECT_TRUE(qvtest::ListFiles(home.path() + "/data/tmp").empty()) << c.pass;
    }
}

TEST_F(Logs, TimeLogHasTheRunsTwoSections) {
    qvtest::MakeHome(home_.path(), Db().Params(), "\"timelog\": " + qvtest::JsonString(home_.path() + "/logs/time.txt"));
    qvtest::WriteFile(home_.path() + "/logs/.keep", "");
    RunProgram(QV_PROGRAM, {"-h", home_.path()});
    std::vector<std::string> files = qvtest::ListFiles(home_.path() + "/logs");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(std::regex_match(files[1], std::regex("time_chatBatTallyroom_[0-9]{14}_[0-9]+_[0-9]+\\.txt"))) << files[1];
    std::vector<std::string> lines = SplitCrLf(qvtest::ReadFile(home_.path() + "/logs/" + files[1]));
    ASSERT_EQ(lines.size(), 2u);
    const std::string section = "start [0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} use [0-9]+:[0-9]{2}:[0-9]{2}\\.[0-9]{3} ";
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(std::string(kLogStamp) + "00002 " + section + "\"DB open\"")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(std::string(kLogStamp) + "00001 " + section + "\"\"")))
        << lines[1];
}

}  // namespace
