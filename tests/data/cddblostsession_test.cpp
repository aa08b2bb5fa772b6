// Work that went with its session: a backend the server terminated, a server
// given up on, a COMMIT whose answer never came or was cut off. Whatever the
// caller does next (reopen and new work, reopen and commit at once, reopen
// without transaction control, roll back), work that a Commit reported as
// committed is committed, work reported as failed is never committed later,
// and the loss is reported once.
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include "data/cddbconnection_pg.h"
#include "data/q5dbcodes.h"
#include "support/pgfixture.h"
#include "support/pgproxy.h"
#include "support/testappcontext.h"
#include "util/comlog.h"

namespace {

// The statement time-out of these tests: a server given up on costs one
// round-trip deadline, two seconds.
const int kTimeoutSec = 1;

// How the session goes, and what the caller was doing when it went.
enum class LossKind { kTerminated, kGivenUp, kCommitNoAnswer, kCommitCutOff };

struct Loss {
    const char* what;
    LossKind kind;
    int code;                // of the call that met the loss
    bool metByCommit;        // that call was the COMMIT: it told the loss itself
    bool lostWorkCommitted;  // the server had committed the work before the loss
    const char* heard;       // how the transaction-end hook heard the end
};

// A step of what the caller does after the loss, and the code it must give.
enum class Op { kOpen, kInsert, kCommit, kRollback, kControlOff, kControlOn };
// The code of the first Commit of a case that follows the loss without new
// work: it fails when a statement met the loss, and is 0 after a COMMIT
// that told it already.
const int kTellsTheLoss = 1;

struct Step {
    Op op;
    const char* key = nullptr;
    int code = 0;
};

struct FollowUp {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::string> committed;  // the keys of the steps that must be committed
};

class LostSessionTest : public qvtest::PgConnectionTest {
protected:
    void SetUp() override {
        PgTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(Db().Exec("CREATE TABLE IF NOT EXISTS ls_t (k text PRIMARY KEY)"), "");
        app_ = std::make_unique<qvtest::TestAppContext>(
            std::map<std::string, std::string>{{"retrycnt", "1"}, {"retrytim", "5"}});
        comLogSetTarget(false, nullptr);
    }

    int Insert(const std::string& key) {
        return conn_->Execute("INSERT INTO ls_t (k) VALUES ($1)", key.c_str(), nullptr, nullptr, 0);
    }
    bool Committed(const std::string& key) {
        return Db().Query("SELECT count(*) FROM ls_t WHERE k = '" + key + "'") == "1";
    }
    std::string BackendPid() {
        if (conn_->Execute("SELECT pg_backend_pid()", nullptr, nullptr, nullptr, 0) != 0) return "";
        std::unique_ptr<char[]> v;
        if (conn_->GetValueByIndex(v, 0, nullptr) != 0 || !v) return "";
        return v.get();
    }

    // Opens the connection (through proxy when one is given), writes the
    // work "<prefix>w1" in a transaction and meets the loss; the code of
    // the call that met it.
    int MeetTheLoss(const Loss& loss, qvtest::FreezingProxy* proxy, const std::string& prefix, std::string* heard) {
        conn_ = std::make_unique<CdDBConnection_PG>();
        EXPECT_EQ(OpenOn(*conn_, kTimeoutSec, proxy ? proxy->Port() : ""), 0) << conn_->GetErrorText();
        const std::string pid = BackendPid();
        EXPECT_EQ(Insert(prefix + "w1"), 0);
        conn_->OnTransactionEnd([heard](CdDBConnection::TransactionEnd how) {
            using End = CdDBConnection::TransactionEnd;
            *heard += how == End::kCommitted ? "committed" : how == End::kRolledBack ? "rolled back" : "unknown";
        });
        switch (loss.kind) {
        case LossKind::kTerminated:
            EXPECT_EQ(Db().Query("SELECT pg_terminate_backend(" + pid + ", 10000)"), "t");
            return Insert(prefix + "w2");
        case LossKind::kGivenUp:
            proxy->FreezeAtAnswer("INSERT");
            return Insert(prefix + "w2");
        case LossKind::kCommitNoAnswer:
            proxy->FreezeAtAnswer("COMMIT");
            return conn_->Commit();
        case LossKind::kCommitCutOff:
            proxy->CloseAtAnswer("COMMIT");
            return conn_->Commit();
        }
        return 0;
    }

    int Run(const Step& step, const std::string& prefix) {
        switch (step.op) {
        case Op::kOpen: return OpenOn(*conn_, kTimeoutSec);
        case Op::kInsert: return Insert(prefix + step.key);
        case Op::kCommit: {
            int rc = conn_->Commit();
            EXPECT_FALSE(conn_->IsInTransaction()) << "a commit ends the transaction, whatever it gives";
            return rc;
        }
        case Op::kRollback: return conn_->Rollback(0);
        case Op::kControlOff: conn_->SetTransactionControlOff(true); return 0;
        case Op::kControlOn: conn_->SetTransactionControlOff(false); return 0;
        }
        return 0;
    }
};

TEST_F(LostSessionTest, WorkLostWithItsSessionIsReportedOnceAndNeverCommittedLater) {
    const Loss losses[] = {
        {"the backend terminated", LossKind::kTerminated, dbcode::kOtherFailure, false, false, "rolled back"},
        {"the server given up on", LossKind::kGivenUp, dbcode::kTimeoutChange, false, false, "rolled back"},
        {"the COMMIT's answer never came", LossKind::kCommitNoAnswer, dbcode::kCommitFailed, true, true,
         "unknown"},
        {"the COMMIT's answer cut off", LossKind::kCommitCutOff, dbcode::kCommitFailed, true, true, "unknown"},
    };
    const FollowUp followUps[] = {
        {"reopen, new work, commit",
         {{Op::kOpen}, {Op::kInsert, "fresh"}, {Op::kCommit}, {Op::kInsert, "next"}, {Op::kCommit}},
         {"fresh", "next"}},
        {"reopen, commit at once",
         {{Op::kOpen}, {Op::kCommit, nullptr, kTellsTheLoss}, {Op::kInsert, "next"}, {Op::kCommit}},
         {"next"}},
        {"reopen without transaction control",
         {{Op::kOpen},
          {Op::kControlOff},
          {Op::kInsert, "auto"},
          {Op::kCommit},
          {Op::kControlOn},
          {Op::kInsert, "next"},
          {Op::kCommit}},
         {"auto", "next"}},
        {"roll back",
         {{Op::kRollback, nullptr, dbcode::kNotConnected}, {Op::kOpen}, {Op::kInsert, "next"}, {Op::kCommit}},
         {"next"}},
    };
    int n = 0;
    for (const Loss& loss : losses) {
        for (const FollowUp& followUp : followUps) {
            SCOPED_TRACE(std::string(loss.what) + ", then " + followUp.what);
            const std::string prefix = "c" + std::to_string(++n) + "_";
            std::unique_ptr<qvtest::FreezingProxy> proxy;
            if (loss.kind != LossKind::kTerminated) proxy = std::make_unique<qvtest::FreezingProxy>(std::stoi(P().port));
            std::string heard;
            EXPECT_EQ(MeetTheLoss(loss, proxy.get(), prefix, &heard), loss.code) << conn_->GetErrorText();
            // The session is closed where the loss is met; what went with it
            // is told how it ended, once.
            EXPECT_FALSE(conn_->IsOpen());
            EXPECT_FALSE(conn_->IsInTransaction());
            EXPECT_EQ(conn_->HasLostTransaction(), !loss.metByCommit);
            EXPECT_EQ(heard, loss.heard);

            for (const Step& step : followUp.steps) {
                int code = step.code == kTellsTheLoss ? (loss.metByCommit ? 0 : dbcode::kCommitFailed) : step.code;
                EXPECT_EQ(Run(step, prefix), code)
                    << "step " << static_cast<int>(step.op) << " " << (step.key ? step.key : "") << ": "
                    << conn_->GetErrorText();
            }
            EXPECT_FALSE(conn_->HasLostTransaction());
            EXPECT_EQ(heard, loss.heard) << "told once";
            conn_.reset();
            proxy.reset();  // the sessions behind it end

            EXPECT_EQ(Committed(prefix + "w1"), loss.lostWorkCommitted);
            EXPECT_FALSE(Committed(prefix + "w2"));
            for (const char* key : {"fresh", "next", "auto"}) {
                bool wanted = false;
                for (const std::string& k : followUp.committed) wanted = wanted || k == key;
                EXPECT_EQ(Committed(prefix + key), wanted) << key;
            }
        }
    }
    Db().Exec("DROP TABLE ls_t");
}

// The session goes while its transaction holds work, and the next open does
// not get in at once: a refused attempt (a server or role still full, the
// wrong port, the wrong password) and its close belong to the open, not to
// the caller, who has not been told of the loss yet. However the open goes,
// the next Commit reports the loss, once; work done after it commits.
TEST_F(LostSessionTest, ALossIsReportedAfterAReopenThatMetRefusals) {
    // A role of this test that may hold one session at a time.
    const std::string role = "qv_ls_limited_" + std::to_string(getpid());
    const std::string rolePw = "limitedPw1";
    ASSERT_EQ(Db().Exec("CREATE ROLE " + role + " LOGIN PASSWORD '" + rolePw +
                        "' CONNECTION LIMIT 1;"
                        "GRANT SELECT, INSERT ON ls_t TO " +
                        role),
              "");
    auto open = [&](const std::string& user, const std::string& pw, const std::string& port) {
        return conn_->Open(user.c_str(), pw.c_str(), P().host.c_str(), P().dbname.c_str(), port.c_str(),
                           kTimeoutSec);
    };
    // The role's one slot, taken by a session of another program until the
    // connection's first refused attempt is closed.
    auto fillTheRole = [&] {
        const char* keys[] = {"host", "port", "user", "password", "dbname", nullptr};
        const char* values[] = {P().host.c_str(), P().port.c_str(),   role.c_str(),
                                rolePw.c_str(),   P().dbname.c_str(), nullptr};
        PGconn* holder = PQconnectdbParams(keys, values, 0);
        EXPECT_EQ(PQstatus(holder), CONNECTION_OK) << PQerrorMessage(holder);
        const std::string holderPid = std::to_string(PQbackendPID(holder));
        auto released = std::make_shared<bool>(false);
        conn_->SetStatementHook([this, holder, holderPid, released](const char* text) {
            if (*released || strcmp(text, "DB close") != 0) return;
            *released = true;
            // Gone from the server's count of the role's sessions when this
            // returns.
            EXPECT_EQ(Db().Query("SELECT pg_terminate_backend(" + holderPid + ", 10000)"), "t");
            PQfinish(holder);
        });
        return released;
    };
    const struct {
        const char* what;
        std::function<void()> reopen;
    } reopens[] = {
        {"the role at its limit, let go after the first refusal",
         [&] {
             auto released = fillTheRole();
             EXPECT_EQ(open(role, rolePw, P().port), 0) << conn_->GetErrorText();
             EXPECT_TRUE(*released) << "the first attempt was refused";
         }},
        {"an open that failed, then one that got in",
         [&] {
             EXPECT_EQ(open(role, "wrongPw1", P().port), dbcode::kConnectFailed);
             EXPECT_EQ(open(role, rolePw, P().port), 0) << conn_->GetErrorText();
         }},
        {"opened twice",
         [&] {
             EXPECT_EQ(open(role, rolePw, P().port), 0) << conn_->GetErrorText();
             EXPECT_EQ(open(role, rolePw, P().port), 0) << conn_->GetErrorText();
         }},
    };
    int n = 0;
    for (const auto& reopen : reopens) {
        SCOPED_TRACE(reopen.what);
        const std::string prefix = "r" + std::to_string(++n) + "_";
        conn_ = std::make_unique<CdDBConnection_PG>();
        conn_->SetConnectRetries(3, 1);
        ASSERT_EQ(open(role, rolePw, P().port), 0) << conn_->GetErrorText();
        const std::string pid = BackendPid();
        ASSERT_EQ(Insert(prefix + "w1"), 0);
        // Gone from the role's count when this returns: the slot is free.
        ASSERT_EQ(Db().Query("SELECT pg_terminate_backend(" + pid + ", 10000)"), "t");
        EXPECT_EQ(Insert(prefix + "w2"), dbcode::kOtherFailure);
        ASSERT_TRUE(conn_->HasLostTransaction());

        reopen.reopen();
        EXPECT_TRUE(conn_->HasLostTransaction()) << "the open has told the caller nothing";
        EXPECT_EQ(conn_->Commit(), dbcode::kCommitFailed) << "the loss is reported";
        EXPECT_FALSE(conn_->HasLostTransaction());
        EXPECT_EQ(conn_->Commit(), 0) << "once";
        EXPECT_EQ(Insert(prefix + "next"), 0);
        EXPECT_EQ(conn_->Commit(), 0);
        conn_->SetStatementHook(nullptr);
        conn_.reset();
        EXPECT_FALSE(Committed(prefix + "w1"));
        EXPECT_FALSE(Committed(prefix + "w2"));
        EXPECT_TRUE(Committed(prefix + "next"));
    }
    EXPECT_EQ(Db().Exec("DROP OWNED BY " + role + "; DROP ROLE " + role), "");
    Db().Exec("DROP TABLE ls_t");
}

}  // namespace
