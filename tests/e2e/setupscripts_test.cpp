// The scripts that set up a database for the program (scripts/demo.sh,
// bench/recount.sh): how they hand over the secrets they make.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/runprog.h"

namespace {

const std::string kSource = QV_SOURCE_DIR;
const std::vector<std::string> kScripts = {"scripts/demo.sh", "bench/recount.sh"};

// The script's commands, one a line: continued lines joined, comments and
// the bodies of here-documents (the text a command reads on its standard
// input) left out.
std::vector<std::string> Commands(const std::string& text) {
    std::vector<std::string> out;
    std::string command, hereEnd;
    size_t p = 0;
    while (p < text.size()) {
        size_t e = text.find('\n', p);
        if (e == std::string::npos) e = text.size();
        std::string line = text.substr(p, e - p);
        p = e + 1;
        if (!hereEnd.empty()) {
            if (line == hereEnd) hereEnd.clear();
            continue;
        }
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        command += line;
        if (!command.empty() && command.back() == '\\') {
            command.pop_back();
            continue;
        }
        std::smatch m;
        if (std::regex_search(command, m, std::regex("<<-?\\s*'?\"?([A-Za-z_]+)"))) hereEnd = m[1];
        out.push_back(command);
        command.clear();
    }
    return out;
}

// Another local user reads every process's command line (ps): the password
// of the role a script makes reaches psql on its standard input. The demo
// and the bench gave it as "-v pw=...".
TEST(SetUpScripts, NoPasswordOnAPsqlCommandLine) {
    const std::regex psql("(^|[\\s;|&(])psql\\s");
    const std::regex secret("apppw|pw=|PASSWORD");
    for (const std::string& script : kScripts) {
        SCOPED_TRACE(script);
        int psqlCommands = 0;
        for (const std::string& c : Commands(qvtest::ReadFile(kSource + "/" + script))) {
            if (!std::regex_search(c, psql)) continue;
            ++psqlCommands;
            EXPECT_FALSE(std::regex_search(c, secret)) << c;
        }
        EXPECT_GT(psqlCommands, 0);
    }
}

// The scripts' error-log pass phrase, drawn many times: a phrase of another
// length than 16 bytes makes a run write no error log. The bench's came out
// shorter in about four runs of ten.
TEST(SetUpScripts, TheErrorLogPassPhraseIsAlways16Bytes) {
    const int kDraws = 200;
    for (const std::string& script : kScripts) {
        SCOPED_TRACE(script);
        std::string draw;
        for (const std::string& c : Commands(qvtest::ReadFile(kSource + "/" + script)))
            if (c.rfind("errlogpass=", 0) == 0) draw = c;
        ASSERT_NE(draw, "") << "no errlogpass= line";
        const std::string loop = "for i in $(seq " + std::to_string(kDraws) + "); do " + draw +
                                 "; printf '%s\\n' \"${#errlogpass}\"; done";
        qvtest::RunResult r = qvtest::RunProgram("/bin/bash", {"-c", loop});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        int draws = 0, other = 0;
        for (size_t p = 0, e; p < r.out.size(); p = e + 1) {
            e = r.out.find('\n', p);
            ++draws;
            if (r.out.substr(p, e - p) != "16") ++other;
        }
        EXPECT_EQ(other, 0) << "draws of another length";
        EXPECT_EQ(draws, kDraws);
    }
}

}  // namespace
