// End of a run whose transaction went with its session: the connection was
// closed while work of the run was open, so nothing of it can be committed,
// and End must report that rather than success.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/chatbattallyroom.h"
#include "batch/cmsioobjapp.h"
#include "data/cddbconnection.h"
#include "data/q5comdb.h"
#include "data/q5dbcodes.h"
#include "support/e2ehome.h"
#include "support/pgfixture.h"
#include "support/pgproxy.h"
#include "support/runprog.h"

namespace {

class EndOfRun : public qvtest::PgTest {};

TEST_F(EndOfRun, ALostTransactionIsReportedAsAFailedCommit) {
    ASSERT_EQ(Db().Exec("TRUNCATE TM_CHAT; INSERT INTO TM_CHAT (id, total_size) VALUES ('a', 7)"), "");
    qvtest::FreezingProxy proxy(std::stoi(Db().Params().port));
    qvtest::PgParams p = Db().Params();
    p.host = "127.0.0.1";
    p.port = proxy.Port();
    qvtest::TempDir home;
    qvtest::MakeHome(home.path(), p);
    std::string prog = "chatBatTallyroom";
    std::string h = "-h";
    std::vector<char*> argv = {prog.data(), h.data(), const_cast<char*>(home.path().c_str())};
    {
        ChatBatTallyroom batch;
        ASSERT_EQ(batch.Init(static_cast<int>(argv.size()), argv.data()), 0);
        ASSERT_EQ(batch.OpenDB(), 0);
        CdDBConnection* conn = CMSioObjApp::Global()->PeekDBConnection();
        ASSERT_NE(conn, nullptr);
        // A short statement time-out: the server is given up after 2 s.
        conn->SetStatementTimeout(1);
        ASSERT_EQ(comDBExecute("UPDATE TM_CHAT SET total_size = 1 WHERE id = $1", "a", nullptr, 0), 0);
        proxy.Freeze();
        EXPECT_NE(comDBExecute("SELECT 1", nullptr, nullptr, 0), 0);
        EXPECT_FALSE(conn->IsOpen());
        EXPECT_EQ(batch.End(0), dbcode::kDbCommitFailed);
        batch.Exit(dbcode::kDbCommitFailed);
    }
    std::string status = qvtest::ReadFile(qvtest::StatusPath(home.path()));
    EXPECT_NE(status.find("result=-1000004\r\n"), std::string::npos) << status;
    EXPECT_EQ(Db().Query("SELECT total_size FROM TM_CHAT WHERE id = 'a'"), "7");
}

}  // namespace
