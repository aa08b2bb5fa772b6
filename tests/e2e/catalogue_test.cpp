// The texts a failed run reports come from the language's message catalogue.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/e2ehome.h"
#include "support/pgfixture.h"
#include "support/runprog.h"

namespace {

using qvtest::RunProgram;

class Catalogue : public qvtest::PgTest {
protected:
    // A home whose database refuses the connection.
    void MakeRefusingHome() {
        qvtest::PgParams p = Db().Params();
        p.port = "1";
        qvtest::MakeHome(home_.path(), p);
    }
    std::string Status() { return qvtest::ReadFile(qvtest::StatusPath(home_.path())); }
    std::string ErrorLog() {
        const std::string dir = home_.path() + "/data/tmp/log/error";
        std::vector<std::string> files = qvtest::ListFiles(dir);
        return files.size() == 1 ? qvtest::ReadFile(dir + "/" + files[0]) : "";
    }
    qvtest::TempDir home_;
};

TEST_F(Catalogue, FailedConnectionIsReportedWithTheCatalogueText) {
    MakeRefusingHome();
    RunProgram(QV_PROGRAM, {"-h", home_.path()});
    const std::string text = "Could not connect to the database. Check the database settings.";
    EXPECT_NE(Status().find("result=-1000001\r\nmessage=" + text + "\r\n"), std::string::npos) << Status();
    EXPECT_NE(ErrorLog().find(" ERROR[] -1000001:E:" + text + "\r\r\n"), std::string::npos) << ErrorLog();
}

TEST_F(Catalogue, WithoutAConnectionTheDefaultLanguageSpeaks) {
    MakeRefusingHome();
    qvtest::WriteFile(home_.path() + "/local/en_GB/message", "-1000001=F:No database, said in the other language.\r\n");
    qvtest::WriteFile(home_.path() + "/data/deflang", "deflang=en_GB\r\n");
    RunProgram(QV_PROGRAM, {"-h", home_.path()});
    EXPECT_NE(Status().find("message=No database, said in the other language.\r\n"), std::string::npos) << Status();
    EXPECT_NE(ErrorLog().find("ERROR[] -1000001:F:No database, said in the other language."), std::string::npos);
}

TEST_F(Catalogue, DefaultLanguageInAnotherCaseTakesTheListsSpelling) {
    MakeRefusingHome();
    qvtest::WriteFile(home_.path() + "/data/deflang", "deflang=EN_US\r\n");
    RunProgram(QV_PROGRAM, {"-h", home_.path()});
    EXPECT_NE(Status().find("message=The database refused the connection. Check its settings.\r\n"), std::string::npos)
        << Status();
}

TEST_F(Catalogue, UnusableDefaultLanguageFallsBack) {
    // A "deflang" that would lead outside the language directories is no language.
    MakeRefusingHome();
    qvtest::WriteFile(home_.path() + "/data/deflang", "deflang=../../data\r\n");
    RunProgram(QV_PROGRAM, {"-h", home_.path()});
    EXPECT_NE(Status().find("message=Could not connect to the database."), std::string::npos) << Status();
}

TEST_F(Catalogue, UnknownCodeIsReportedWithItsNumber) {
    // No catalogue at all: the code stands for its own text.
    MakeRefusingHome();
    qvtest::WriteFile(home_.path() + "/local/ja_JP/message", "");
    RunProgram(QV_PROGRAM, {"-h", home_.path()});
    EXPECT_NE(Status().find("result=-1000001\r\nmessage=-1000001\r\n"), std::string::npos) << Status();
    EXPECT_NE(ErrorLog().find("ERROR[] -1000001: :-1000001\r\r\n"), std::string::npos) << ErrorLog();
}

}  // namespace
