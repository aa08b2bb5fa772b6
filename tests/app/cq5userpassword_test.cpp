// The user record's passwords against a real server: the stored form and
// where it never appears, the password checks, ChangePassword, the policy
// on a write, the password history and the login lock.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include "app/appcodes.h"
#include "app/appioindexpasschangelog.h"
#include "app/cq5user.h"
#include "data/cddbconnection.h"
#include "data/cq5string.h"
#include "data/q5comdb.h"
#include "data/q5dbcodes.h"
#include "data/q5objcodes.h"
#include "data/q5valuetext.h"
#include "platform/ptime.h"
#include "support/owncluster.h"
#include "support/releasedtogether.h"
#include "support/runprog.h"
#include "support/userfixture.h"
#include "util/comlog.h"
#include "util/compwd.h"

namespace {

// The stored form of a plain password under the fixture's pass phrase.
std::string Stored(const std::string& plain) {
    comPwdEx pwd(plain.c_str());
    return pwd.GetStored();
}

// The current UTC time moved by minutes, as the table holds it (SQL).
std::string MinutesAgoSql(int minutes) {
    return "to_char(now() at time zone 'UTC' - interval '" + std::to_string(minutes) +
           " minutes', 'YYYYMMDDHH24MISS')";
}

class PasswordTest : public qvtest::UserDbTest {
protected:
    static void Fill(CQ5User* u, const std::map<std::string, std::string>& fields) {
        for (const auto& f : fields) ASSERT_EQ(u->SetField(f.first.c_str(), f.second.c_str()), 0) << f.first;
    }
    // An update of the user's name and password (retype as given).
    int UpdatePassword(const std::string& id, const std::string& pass, const char* retype = nullptr) {
        CQ5User u;
        EXPECT_EQ(u.SetField("name", "Ann"), 0);
        EXPECT_EQ(u.SetField("pass", pass.c_str()), 0);
        int r = u.UpdateUser(id.c_str(), retype, nullptr, false);
        if (r == 0) {
            EXPECT_EQ(comDBCommit(), 0);
        } else {
            comDBRollback(0);
        }
        return r;
    }
};

TEST_F(PasswordTest, TheStoredFormAndWhereItNeverAppears) {
    EXPECT_EQ(Stored("Secret#123"), "H0a9GTYfPt4y6fHISJNd4Q");
    // Every write of TM_USER is slow enough for the ".warn" file, and a
    // user named "fail" is refused by the server.
    ASSERT_EQ(
        Db().Exec("CREATE OR REPLACE FUNCTION qv_slow_user() RETURNS trigger AS $$ BEGIN"
                  " PERFORM pg_sleep(0.12); IF NEW.name_ = 'fail' THEN RAISE EXCEPTION 'refused'; END IF;"
                  " RETURN NEW; END $$ LANGUAGE plpgsql;"
                  "CREATE TRIGGER qv_slow_user BEFORE INSERT OR UPDATE ON TM_USER"
                  " FOR EACH ROW EXECUTE FUNCTION qv_slow_user();"),
        "");
    LoginSettings({{"pass_remember", "1"}});
    const std::string trace = home_ / "trace.txt";
    ASSERT_TRUE(app_->PeekDBConnection()->SetTraceFile(trace.c_str()));

    const std::string id = NewUser({{"name", "Ann"}, {"login_id", "ann"}, {"pass", "Secret#123"}});
    EXPECT_EQ(Column(id, "pass_"), "H0a9GTYfPt4y6fHISJNd4Q");
    CQ5User change;
    ASSERT_EQ(change.ChangePassword(id.c_str(), "Other#456", "Other#456"), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Q("SELECT pass_ FROM TTPR_PASS_CHANGE_LOG WHERE id = '" + id + "'"), "H0a9GTYfPt4y6fHISJNd4Q");
    CQ5User back;
    Fill(&back, {{"name", "Ann"}, {"pass", "Secret#123"}});
    ASSERT_EQ(back.UpdateUser(id.c_str(), "Secret#123", nullptr, false), 0);
    ASSERT_EQ(comDBCommit(), 0);
    // Without history the same password reaches the server again.
    LoginSettings({});
    CQ5User refused;
    Fill(&refused, {{"name", "fail"}, {"pass", "Secret#123"}});
    EXPECT_NE(refused.UpdateUser(id.c_str(), nullptr, nullptr, false), 0);
    comDBRollback(0);
    CQ5User login;
    ASSERT_EQ(login.LoadById(id.c_str()), 0);
    EXPECT_TRUE(login.CheckPassword("Secret#123"));
    app_->PeekDBConnection()->SetTraceFile("");
    comLogSetTarget(false, "");
    ASSERT_EQ(Db().Exec("DROP TRIGGER qv_slow_user ON TM_USER"), "");

    const std::string traced = qvtest::ReadFile(trace);
    const std::string warned = qvtest::ReadFile(trace + ".warn");
    EXPECT_NE(traced.find("UPDATE TM_USER SET"), std::string::npos) << traced;
    EXPECT_NE(warned.find("UPDATE TM_USER SET"), std::string::npos) << warned;
    EXPECT_TRUE(qvtest::DiagCapture::AnyLineHas("refused")) << "the failed write was reported";
    const std::vector<std::string> secrets = {"Secret#123", "H0a9GTYfPt4y6fHISJNd4Q", "Other#456",
                                              Stored("Other#456")};
    for (const std::string& secret : secrets) {
        EXPECT_EQ(traced.find(secret), std::string::npos) << secret;
        EXPECT_EQ(warned.find(secret), std::string::npos) << secret;
        EXPECT_FALSE(qvtest::DiagCapture::AnyLineHas(secret)) << secret;
        for (const std::string& s : Sent()) EXPECT_EQ(s.find(secret), std::string::npos) << s;
    }
}

TEST_F(PasswordTest, ChecksOfAGivenPassword) {
    const std::string id = NewUser({{"name", "Ann"}, {"pass", "Secret#123"}});
    const std::string none = NewUser({{"name", "Bob"}});
    const std::string broken = NewUser({{"name", "Cid"}});
    ASSERT_EQ(Db().Exec("UPDATE TM_USER SET pass_ = 'not a cipher text' WHERE id = '" + broken + "'"), "");
    const struct {
        const char* what;
        std::string id;
        bool full;
        bool join;
        const char* given;
        bool equal;
    } cases[] = {
        {"the password", id, true, false, "Secret#123", true},
        {"another one", id, true, false, "Secret#124", false},
        {"joined read", id, false, true, "Secret#123", true},
        // A plain read does not select pass_: nothing to accept.
        {"plain read", id, false, false, "Secret#123", false},
        {"plain read, empty text", id, false, false, "", false},
        // A row without password has none to match.
        {"no password", none, true, false, "", false},
        {"no password, a text", none, true, false, "x", false},
        {"broken stored form", broken, true, false, "", false},
    };
    for (const auto& c : cases) {
        CQ5User u;
        u.SetFullRecord(c.full);
        u.SetJoinGroup(c.join);
        ASSERT_EQ(u.LoadById(c.id.c_str()), 0) << c.what;
        EXPECT_EQ(u.CheckPassword(c.given), c.equal) << c.what;
    }
    CQ5User u;
    ASSERT_EQ(u.LoadById(id.c_str()), 0);
    CQ5String plain;
    ASSERT_EQ(u.GetPlainPassword(&plain), 0);
    EXPECT_STREQ(plain.Get(), "Secret#123");
    EXPECT_TRUE(u.ComparePassword("H0a9GTYfPt4y6fHISJNd4Q"));
    ASSERT_EQ(u.SetField("pass", "Secret#123"), 0);
    EXPECT_TRUE(u.ComparePassword("H0a9GTYfPt4y6fHISJNd4Q")) << "a plain password is enciphered to compare";
    CQ5User bad;
    ASSERT_EQ(bad.LoadById(broken.c_str()), 0);
    EXPECT_EQ(bad.GetPlainPassword(&plain), objcode::kNoMemory);
    ASSERT_EQ(Db().Exec("UPDATE TM_USER SET pass_ = repeat('A', 768) WHERE id = '" + broken + "'"), "");
    ASSERT_EQ(bad.LoadById(broken.c_str()), 0);
    EXPECT_EQ(bad.GetPlainPassword(&plain), q5code::kTooLong);
    EXPECT_FALSE(bad.CheckPassword(""));
}

TEST_F(PasswordTest, ChangePassword) {
    AddGroup("g1", "001", "Sales");
    const std::string id =
        NewUser({{"name", "Ann"}, {"assign_group", "g1"}, {"main_group", "g1"}, {"pass", "Secret#123"}});
    ASSERT_EQ(Db().Exec("UPDATE TM_USER SET pwdmoddate = '20000101000000', login_failures = 2,"
                        " login_fail_time = '20000101000000' WHERE id = '" +
                        id + "'"),
              "");
    CQ5User u;
    Sent().clear();
    EXPECT_EQ(u.ChangePassword(id.c_str(), nullptr, nullptr), objcode::kMissing);
    EXPECT_EQ(u.ChangePassword(id.c_str(), "New#1", "New#2"), appcode::kRetypeDiffers);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(u.ChangePassword(id.c_str(), "Secret#123", nullptr), appcode::kSamePassword);
    EXPECT_FALSE(WasSent("UPDATE"));
    comDBRollback(0);

    CQ5User c;
    ASSERT_EQ(c.ChangePassword(id.c_str(), "New#1", "New#1"), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Column(id, "pass_"), Stored("New#1"));
    EXPECT_EQ(Column(id, "login_failures") + " " + Column(id, "login_fail_time"), "null null");
    EXPECT_NE(Column(id, "pwdmoddate"), "20000101000000");
    EXPECT_EQ(Column(id, "name_") + " " + Column(id, "main_group"), "Ann g1");
    EXPECT_EQ(GroupsOf(id), "g1");

    // Passwords of 224 to 255 bytes have stored forms over 300 characters.
    LoginSettings({{"pass_remember", "2"}});
    const std::string longA(255, 'a'), longB(224, 'b');
    ASSERT_GT(Stored(longB).size(), 300u);
    CQ5User first, second;
    ASSERT_EQ(first.ChangePassword(id.c_str(), longA.c_str(), nullptr), 0);
    ASSERT_EQ(comDBCommit(), 0);
    ASSERT_EQ(second.ChangePassword(id.c_str(), longB.c_str(), nullptr), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Column(id, "pass_"), Stored(longB));
    EXPECT_EQ(Q("SELECT pass_ FROM TTPR_PASS_CHANGE_LOG WHERE id = '" + id +
                "' ORDER BY created_time DESC LIMIT 1"),
              Stored(longA));
    EXPECT_EQ(app_->made, app_->released);
}

// The placeholder means "unchanged" and cannot be a new password: the
// change is refused and nothing is written.
TEST_F(PasswordTest, ThePlaceholderIsNoNewPassword) {
    const std::string id = NewUser({{"name", "Ann"}, {"pass", "Secret#123"}});
    ASSERT_EQ(Db().Exec("UPDATE TM_USER SET pwdmoddate = '20000101000000' WHERE id = '" + id + "'"), "");
    const std::string stored = Column(id, "pass_");
    for (const char* retype : {static_cast<const char*>(nullptr), CQ5User::kPasswordPlaceholder}) {
        CQ5User u;
        Sent().clear();
        EXPECT_EQ(u.ChangePassword(id.c_str(), CQ5User::kPasswordPlaceholder, retype), q5code::kBadValue);
        EXPECT_TRUE(Sent().empty());
        ASSERT_EQ(comDBCommit(), 0);
    }
    EXPECT_EQ(Column(id, "pass_") + " " + Column(id, "pwdmoddate"), stored + " 20000101000000");
    CQ5User fresh;
    fresh.SetFullRecord(true);
    ASSERT_EQ(fresh.LoadById(id.c_str()), 0);
    EXPECT_TRUE(fresh.CheckPassword("Secret#123"));
    comDBRollback(0);
}

TEST_F(PasswordTest, UpdatesKeepOrReplaceThePassword) {
    const std::string id = NewUser({{"name", "Ann"}, {"pass", "abc2"}});
    ASSERT_EQ(Db().Exec("UPDATE TM_USER SET pwdmoddate = '20000101000000', login_failures = 2 WHERE id = '" +
                        id + "'"),
              "");
    const std::string stored = Column(id, "pass_");
    LoginSettings({{"pass_different_modify", "3"}});
    // The placeholder keeps the password, its date and the counter; the
    // policy does not check the kept password against itself.
    EXPECT_EQ(UpdatePassword(id, CQ5User::kPasswordPlaceholder), 0);
    EXPECT_EQ(Column(id, "pass_") + " " + Column(id, "pwdmoddate") + " " + Column(id, "login_failures"),
              stored + " 20000101000000 2");
    // A real change is checked against the old password.
    EXPECT_EQ(UpdatePassword(id, "abc1"), appcode::kTooFewChanged);
    EXPECT_EQ(UpdatePassword(id, "xyz1", "xyz2"), appcode::kRetypeDiffers);
    EXPECT_EQ(UpdatePassword(id, "xyz1"), 0);
    EXPECT_EQ(Column(id, "pass_"), Stored("xyz1"));
    EXPECT_EQ(Column(id, "login_failures"), "null");
    EXPECT_NE(Column(id, "pwdmoddate"), "20000101000000");

    // The policy applies to an insert, without an old password.
    LoginSettings({{"pass_requisite_min", "8"}});
    CQ5User shortOne;
    Fill(&shortOne, {{"name", "Bob"}, {"pass", "short"}});
    EXPECT_EQ(shortOne.InsertUser(nullptr, nullptr), appcode::kPasswordTooShort);
    comDBRollback(0);
    CQ5User placeholder;
    Fill(&placeholder, {{"name", "Bob"}, {"pass", CQ5User::kPasswordPlaceholder}});
    EXPECT_EQ(placeholder.InsertUser(nullptr, nullptr), appcode::kPasswordEmpty);
    comDBRollback(0);
}

// A record read with its password before another change of it: the
// update of its profile keeps the newer password and its date.
TEST_F(PasswordTest, AStaleRecordDoesNotPutBackAnOldPassword) {
    const struct {
        const char* how;
        bool full;
        bool join;
    } reads[] = {{"full record", true, false}, {"joined with the main group", false, true}};
    for (const auto& read : reads) {
        const std::string id = NewUser({{"name", "Ann"}, {"pass", "Old#1"}});
        CQ5User stale;
        stale.SetFullRecord(read.full);
        stale.SetJoinGroup(read.join);
        ASSERT_EQ(stale.LoadById(id.c_str()), 0) << read.how;
        ASSERT_EQ(stale.Pass().Get(), Stored("Old#1")) << read.how;
        comDBRollback(0);

        CQ5User other;
        ASSERT_EQ(other.ChangePassword(id.c_str(), "New#2", nullptr), 0) << read.how;
        ASSERT_EQ(comDBCommit(), 0);
        ASSERT_EQ(Db().Exec("UPDATE TM_USER SET pwdmoddate = '20200101000000' WHERE id = '" + id + "'"), "");

        ASSERT_EQ(stale.SetField("name", "Ann B"), 0);
        EXPECT_EQ(stale.UpdateUser(id.c_str(), nullptr, nullptr, false), 0) << read.how;
        ASSERT_EQ(comDBCommit(), 0);
        EXPECT_EQ(Column(id, "name_"), "Ann B") << read.how;
        EXPECT_EQ(Column(id, "pass_"), Stored("New#2")) << read.how;
        EXPECT_EQ(Column(id, "pwdmoddate"), "20200101000000") << read.how;
        CQ5User fresh;
        fresh.SetFullRecord(true);
        ASSERT_EQ(fresh.LoadById(id.c_str()), 0);
        EXPECT_TRUE(fresh.CheckPassword("New#2")) << read.how;
        EXPECT_FALSE(fresh.CheckPassword("Old#1")) << read.how;
        comDBRollback(0);
    }
}

// The history of one user: rows p1 (oldest) .. p5 (newest) before the
// current password "cur".
class PassHistoryTest : public PasswordTest {
protected:
    void SetUp() override {
        PasswordTest::SetUp();
        if (HasFatalFailure()) return;
        id_ = NewUser({{"name", "Ann"}, {"pass", "cur"}});
        for (int i = 1; i <= 5; ++i) AddRow("p" + std::to_string(i), "2020010100000" + std::to_string(i));
    }
    void AddRow(const std::string& plain, const std::string& time) {
        ASSERT_EQ(Db().Exec("INSERT INTO TTPR_PASS_CHANGE_LOG (id, pass_, created_time) VALUES ('" + id_ +
                            "', '" + Stored(plain) + "', '" + time + "')"),
                  "");
    }
    // The remembered passwords, newest first.
    std::string Rows() {
        std::vector<std::string> out;
        const std::string list = Q(
            "SELECT COALESCE(string_agg(pass_, ' ' ORDER BY created_time DESC), '') FROM TTPR_PASS_CHANGE_LOG"
            " WHERE id = '" +
            id_ + "'");
        std::string named;
        size_t start = 0;
        while (start < list.size()) {
            size_t end = list.find(' ', start);
            if (end == std::string::npos) end = list.size();
            const std::string stored = list.substr(start, end - start);
            std::string plain = "?";
            for (const char* p : {"cur", "p1", "p2", "p3", "p4", "p5", "new"})
                if (Stored(p) == stored) plain = p;
            named += (named.empty() ? "" : " ") + plain;
            start = end + 1;
        }
        return named;
    }
    std::string id_;
};

TEST_F(PassHistoryTest, TheWindowOfRememberedPasswords) {
    const struct {
        const char* remember;
        const char* refused[3];
        const char* allowed;
        const char* after;
    } cases[] = {
        // The two newest former ones and the current one are refused; the
        // third-newest row and all older ones go.
        {"3", {"p5", "p4", "cur"}, "p3", "cur p5 p4"},
        {"1", {"cur", nullptr, nullptr}, "p5", "cur"},
        {"0", {nullptr, nullptr, nullptr}, "cur", "p5 p4 p3 p2 p1"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(
            Db().Exec("DELETE FROM TTPR_PASS_CHANGE_LOG; UPDATE TM_USER SET pass_ = '" + Stored("cur") + "'"),
            "");
        for (int i = 1; i <= 5; ++i) AddRow("p" + std::to_string(i), "2020010100000" + std::to_string(i));
        LoginSettings({{"pass_remember", c.remember}});
        for (const char* refused : c.refused) {
            if (!refused) continue;
            EXPECT_EQ(UpdatePassword(id_, refused), appcode::kPasswordRemembered)
                << c.remember << " " << refused;
        }
        EXPECT_EQ(UpdatePassword(id_, c.allowed), 0) << c.remember;
        EXPECT_EQ(Rows(), c.after) << c.remember;
    }
}

TEST_F(PassHistoryTest, RowsOfTheSameTimeAtTheCutGoTogether) {
    AddRow("p0", "20200101000003");  // the same time as p3
    LoginSettings({{"pass_remember", "3"}});
    EXPECT_EQ(UpdatePassword(id_, "new"), 0);
    EXPECT_EQ(Rows(), "cur p5 p4");
}

TEST_F(PassHistoryTest, TheListReadsNewestFirst) {
    AppIoIndexPassChangeLog list;
    list.SetFullRecord(true);
    EXPECT_EQ(list.Load(), appcode::kNoUserAddress);
    ASSERT_EQ(list.SetId(id_.c_str()), 0);
    ASSERT_EQ(list.Load(), 0);
    ASSERT_EQ(list.GetCount(), 5);
    EXPECT_STREQ(list.GetItem(0)->GetCreatedTime(), "20200101000005");
    EXPECT_STREQ(list.GetItem(4)->GetCreatedTime(), "20200101000001");
    app_->noLoginSettings = true;
    CQ5User u, old;
    EXPECT_EQ(list.CheckAndRecord(&u, &old), objcode::kMissing);
}

// A process of its own with its own connection on the test database that
// runs its steps one at a time: each when the test lets it go, its result
// sent back. The test's own connection must be gone before one is made
// (the process makes a connection of its own through the context).
class StepProcess {
public:
    using Step = std::function<int()>;
    static constexpr int kNoResult = 1000;

    StepProcess(const qvtest::PgParams& db, std::vector<Step> steps) {
        EXPECT_EQ(pipe(go_), 0);
        EXPECT_EQ(pipe(out_), 0);
        pid_ = fork();
        if (pid_ == 0) {
            close(go_[1]);
            close(out_[0]);
            int r = qvtest::OpenComDB(db);
            if (write(out_[1], &r, sizeof r) != sizeof r) _exit(1);
            char c = 0;
            for (Step& step : steps) {
                if (read(go_[0], &c, 1) != 1) _exit(1);
                r = step();
                if (write(out_[1], &r, sizeof r) != sizeof r) _exit(1);
            }
            _exit(0);
        }
        close(go_[0]);
        close(out_[1]);
        opened_ = Result();
    }
    ~StepProcess() {
        close(go_[1]);
        close(out_[0]);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    StepProcess(const StepProcess&) = delete;
    StepProcess& operator=(const StepProcess&) = delete;

    int Opened() const { return opened_; }
    // Lets the next step go.
    void Go() {
        char c = 'g';
        EXPECT_EQ(write(go_[1], &c, 1), 1);
    }
    // Waits for the result of the step let go.
    int Result() {
        int r = kNoResult;
        if (read(out_[0], &r, sizeof r) != sizeof r) r = kNoResult;
        return r;
    }
    int Run() {
        Go();
        return Result();
    }
    // Whether the result of the step let go has come (without waiting).
    bool HasResult() {
        pollfd fd{out_[0], POLLIN, 0};
        return poll(&fd, 1, 0) == 1;
    }

private:
    pid_t pid_ = -1;
    int go_[2] = {-1, -1};
    int out_[2] = {-1, -1};
    int opened_ = kNoResult;
};

class LoginLockTest : public PasswordTest {
protected:
    void SetUp() override {
        PasswordTest::SetUp();
        if (HasFatalFailure()) return;
        id_ = NewUser({{"name", "Ann"}, {"pass", "pw"}});
        Settings("3", "10");
    }
    void SetCounter(const std::string& count, const std::string& timeSql) {
        ASSERT_EQ(Db().Exec("UPDATE TM_USER SET login_failures = " + count +
                            ", login_fail_time = " + timeSql + " WHERE id = '" + id_ + "'"),
                  "");
    }
    std::unique_ptr<CQ5User> Loaded() {
        auto u = std::make_unique<CQ5User>();
        EXPECT_EQ(u->LoadById(id_.c_str()), 0);
        return u;
    }
    std::string Counter() { return Column(id_, "login_failures"); }
    // One process holds the user's row (hold), another's failed login of the
    // user then waits for that row, holding the user's turn; the holder then
    // asks for the lock state and commits, or fails a login itself. The
    // holder gives way (-1069, its work rolled back), and every failed
    // attempt is counted: the waiting login's on the counter 1, then the
    // holder's own.
    void HoldBesideAFailedLogin(const StepProcess::Step& hold, bool failsItself) {
        const std::string id = id_;
        ASSERT_EQ(Db().Exec("UPDATE TM_USER SET user_state = '0', name_ = 'Ann'"), "");
        SetCounter("1", MinutesAgoSql(1));
        comDBRollback(0);
        app_->DeleteDBConnection();
        auto login = std::make_shared<CQ5User>();
        StepProcess failing(Db().Params(), {[login, id] { return login->LoadById(id.c_str()); },
                                            [login] { return login->CheckLoginLock(); }});
        StepProcess holding(Db().Params(), {hold, [failsItself, id] {
                                                CQ5User h;
                                                if (h.LoadById(id.c_str()) != 0) h.SetId(id.c_str());
                                                if (failsItself) return h.CheckLoginLock();
                                                int r = h.GetLoginLockState(false);
                                                int c = comDBCommit();
                                                return c != 0 ? c : r;
                                            }});
        ASSERT_EQ(failing.Opened(), 0);
        ASSERT_EQ(holding.Opened(), 0);
        ASSERT_EQ(failing.Run(), 0);
        ASSERT_EQ(holding.Run(), 0);
        failing.Go();
        WaitForLockWaits(1);
        const int asked = holding.Run();
        const int failed = failing.Result();
        ASSERT_EQ(qvtest::OpenComDB(Db().Params()), 0);
        EXPECT_EQ(asked, appcode::kLoginLockDeadlock);
        EXPECT_EQ(failed, 1);
        EXPECT_EQ(Counter(), failsItself ? "3" : "2");
        EXPECT_EQ(Q("SELECT user_state || name_ FROM TM_USER WHERE id = '" + id_ + "'"), "0Ann")
            << "the holder's work is rolled back";
    }
    // Waits until at least count sessions of the test database wait for a
    // lock (a bound of a minute ends a test that would hang).
    void WaitForLockWaits(int count) {
        for (int polls = 0; polls < 6000; ++polls) {
            const std::string n = Q("SELECT count(*) FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid"
                                    " WHERE NOT l.granted AND a.datname = current_database()");
            if (q5text::ToInt(n.c_str()) >= count) return;
            usleep(10 * 1000);
        }
        ADD_FAILURE() << "no session waits for a lock";
    }
    // Waits until the count that sql reads is above 0 or the step that p
    // let go has answered (a minute at most).
    void WaitUntil(StepProcess& p, const std::string& sql) {
        for (int polls = 0; polls < 6000 && !p.HasResult(); ++polls) {
            if (q5text::ToInt(Q(sql).c_str()) > 0) return;
            usleep(10 * 1000);
        }
        if (!p.HasResult()) ADD_FAILURE() << "neither waits nor answers: " << sql;
    }

    // What one process did: the result of its last call, the counter its
    // record holds afterwards and whether its password was checked.
    static constexpr int kNoResult = 1000;
    struct Outcome {
        int result = kNoResult;
        int counter = -1;
        bool checked = false;
        // Afterwards the connection runs without transaction control and
        // has no transaction open, as the attempt found it ('a' only).
        bool autoCommitKept = false;
    };

    // One attempt in each of several processes at once, each with its own
    // connection and a record it loaded before any of them goes on; the
    // attempts by letter:
    //   'f'  a failed login: CheckLoginLock;
    //   's'  a successful login: GetLoginLockState(true), then commit;
    //   'S'  the same once the row holds the counter pausedUntil_;
    //   'l'  a login whose password is wrong: GetLoginLockState(false),
    //        and only when the user is not locked the password is checked
    //        and the failure counted (CheckLoginLock);
    //   'a'  the same on a connection without transaction control;
    //   'u', 'v', 'h'  the same as 'l' in a transaction that first holds the
    //        user's row: by an UPDATE, by an UPDATE in a savepoint it
    //        released, or by SELECT ... FOR SHARE.
    std::vector<Outcome> AtOnce(const std::string& attempts) {
        comDBRollback(0);
        // The children open their own connections; none shares this one.
        app_->DeleteDBConnection();
        const qvtest::PgParams params = Db().Params();
        std::vector<Outcome> outcomes = qvtest::ReleasedTogether<Outcome>(
            static_cast<int>(attempts.size()), [&](int i, const qvtest::WaitForGo& waitForGo) {
                const char kind = attempts[static_cast<size_t>(i)];
                Outcome outcome;
                CQ5User u;
                const bool loaded = qvtest::OpenComDB(params) == 0 && u.LoadById(id_.c_str()) == 0 &&
                                    (kind != 'a' || comDBSetAutoCommit(false) == 0);
                comDBRollback(0);
                if (waitForGo(loaded)) {
                    for (int wait = 0; kind == 'S' && wait < 400 && StoredCounter() < pausedUntil_; ++wait) {
                        usleep(25 * 1000);
                    }
                    if (kind == 'f') {
                        outcome.result = u.CheckLoginLock();
                    } else if (kind == 's' || kind == 'S') {
                        outcome.result = u.GetLoginLockState(true);
                        if (comDBCommit() != 0) outcome.result = kNoResult;
                    } else if (HoldRow(kind, id_) != 0) {
                        // The hold met a deadlock or a time-out: no attempt.
                        outcome.result = appcode::kLoginLockDeadlock;
                    } else {
                        outcome.result = u.GetLoginLockState(false);
                        outcome.checked = outcome.result > 0;
                        if (outcome.checked) outcome.result = u.CheckLoginLock();
                        CdDBConnection* conn = comDBGetConnection();
                        outcome.autoCommitKept =
                            conn && !conn->IsTransactionControlOn() && !conn->IsInTransaction();
                        comDBRollback(0);
                    }
                    outcome.counter = q5text::ToInt(u.LoginFailures().Get());
                }
                return outcome;
            });
        EXPECT_EQ(qvtest::OpenComDB(params), 0);
        return outcomes;
    }
    // What a caller of kind 'u', 'v' or 'h' (AtOnce) holds of the user's row
    // before it asks; nothing for the other kinds.
    static int HoldRow(char kind, const std::string& id) {
        std::vector<const char*> sql;
        if (kind == 'u') sql = {"UPDATE TM_USER SET name_ = 'Held' WHERE id = $1"};
        if (kind == 'v')
            sql = {"SAVEPOINT held", "UPDATE TM_USER SET name_ = 'Held' WHERE id = $1", "RELEASE SAVEPOINT held"};
        // The savepoint opens the transaction that the lock is held in.
        if (kind == 'h')
            sql = {"SAVEPOINT open", "RELEASE SAVEPOINT open", "SELECT id FROM TM_USER WHERE id = $1 FOR SHARE"};
        for (const char* s : sql) {
            int r = comDBExecute(s, strstr(s, "$1") ? id.c_str() : nullptr, nullptr, 0);
            comDBFreeResult();
            if (r != 0) return r;
        }
        return 0;
    }
    // The counter as committed, read on this process's own connection.
    int StoredCounter() {
        CQ5String value;
        int r = comDBExecute("SELECT login_failures FROM TM_USER WHERE id=$1", id_.c_str(), nullptr, 0);
        if (r == 0) r = comDBGetItem("login_failures", &value);
        comDBFreeResult();
        return r == 0 ? q5text::ToInt(value.Get()) : -1;
    }
    int pausedUntil_ = 0;

    // One failed login in each of count processes at once: the results of
    // CheckLoginLock, sorted (kNoResult for a process that could not load
    // or report).
    std::vector<int> FailAtOnce(int count) {
        std::vector<int> results;
        const std::string failures(static_cast<size_t>(count), 'f');
        for (const Outcome& o : AtOnce(failures)) results.push_back(o.result);
        std::sort(results.begin(), results.end());
        return results;
    }

    // The backend of this process's connection (-1 when it cannot tell).
    static int BackendPid() {
        CQ5String pid;
        int r = comDBExecute("SELECT pg_backend_pid() AS pid", nullptr, nullptr, 0);
        if (r == 0) r = comDBGetItem("pid", &pid);
        comDBFreeResult();
        return r != 0 ? -1 : q5text::ToInt(pid.Get());
    }
    // A connection of the test's own on db, with its statements run one at
    // a time: true when each succeeded.
    struct Run {
        qvtest::PgParams params;
        std::string id;  // the user whose turn is asked for
        std::shared_ptr<PGconn> conn;
        bool operator()(const std::string& sql) const {
            PGresult* r = PQexec(conn.get(), sql.c_str());
            const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
            PQclear(r);
            return ok;
        }
        // The first value of a query ("" without).
        std::string One(const std::string& sql) const {
            PGresult* r = PQexec(conn.get(), sql.c_str());
            std::string v = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
            PQclear(r);
            return v;
        }
    };
    using Hold = std::function<bool(const Run&)>;
    static Run Connect(const qvtest::PgParams& p, const std::string& id) {
        const char* keys[] = {"host", "port", "user", "password", "dbname", nullptr};
        const char* values[] = {p.host.c_str(),     p.port.c_str(),   p.user.c_str(),
                                p.password.c_str(), p.dbname.c_str(), nullptr};
        return Run{p, id, std::shared_ptr<PGconn>(PQconnectdbParams(keys, values, 0), PQfinish)};
    }
    // Two transactions lock the user's row FOR SHARE at once and commit:
    // a multixact of both is left in the row's xmax.
    static bool SharedLockers(const qvtest::PgParams& p, const std::string& id) {
        const Run first = Connect(p, id);
        const Run second = Connect(p, id);
        const std::string share = "SELECT id FROM TM_USER WHERE id = '" + id + "' FOR SHARE";
        return first("BEGIN") && second("BEGIN") && first(share) && second(share) && first("COMMIT") &&
               second("COMMIT");
    }
    // On db, where the user of id has the counter 2 at limit 3: an attempt
    // without transaction control holds the user's turn (its password is
    // checked next); hold then takes the row on a connection of its own (or
    // leaves marks on it); a caller whose transaction has work of its own
    // (an update of the user other's row) asks for the lock state. It waits
    // for the user's turn; let ends what hold began; the first attempt's
    // wrong password is counted, and the waiting caller then finds the user
    // locked: its password is never checked.
    void AskBesideAKeptTurn(const qvtest::PgParams& db, const std::string& id, const std::string& other,
                            const Hold& hold, const Hold& let) {
        comDBRollback(0);
        app_->DeleteDBConnection();
        auto keeper = std::make_shared<CQ5User>();
        StepProcess keeping(db, {[keeper, id] {
                                     int r = keeper->LoadById(id.c_str());
                                     return r != 0 ? r : comDBSetAutoCommit(false);
                                 },
                                 [keeper] { return keeper->GetLoginLockState(false); },
                                 [keeper] { return keeper->CheckLoginLock(); }});
        auto caller = std::make_shared<CQ5User>();
        auto state = std::make_shared<int>(0);
        const int kNotChecked = 999;
        StepProcess asking(db, {[caller, id, other] {
                                    int r = caller->LoadById(id.c_str());
                                    if (r == 0)
                                        r = comDBExecute("UPDATE TM_USER SET name_ = name_ WHERE id = $1",
                                                         other.c_str(), nullptr, 0);
                                    return r != 0 ? -1 : BackendPid();
                                },
                                [caller, state] { return *state = caller->GetLoginLockState(false); },
                                [caller, state, kNotChecked] {
                                    const int r = *state > 0 ? caller->CheckLoginLock() : kNotChecked;
                                    comDBRollback(0);
                                    return r;
                                }});
        ASSERT_EQ(keeping.Opened(), 0);
        ASSERT_EQ(asking.Opened(), 0);
        ASSERT_EQ(keeping.Run(), 0);
        const int pid = asking.Run();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(keeping.Run(), 3) << "the keeper's attempt goes on, holding the turn";
        const Run run = Connect(db, id);
        ASSERT_EQ(PQstatus(run.conn.get()), CONNECTION_OK) << PQerrorMessage(run.conn.get());
        ASSERT_TRUE(hold(run));

        asking.Go();
        // What the caller waits for once it waits; "" when it answered at
        // once (or waited for nothing within a minute): the turn, in line.
        std::string waits;
        const std::string sql =
            "SELECT COALESCE((SELECT locktype FROM pg_locks WHERE NOT granted AND pid = " +
            std::to_string(pid) +
            "), (SELECT wait_event FROM pg_stat_activity WHERE wait_event = 'PgSleep' AND pid = " +
            std::to_string(pid) + "))";
        for (int polls = 0; polls < 6000 && waits.empty() && !asking.HasResult(); ++polls) {
            waits = run.One(sql);
            if (waits.empty()) usleep(10 * 1000);
        }
        EXPECT_EQ(waits, "advisory") << "the check waits for the user's turn";
        ASSERT_TRUE(let(run));
        // The keeper's password was wrong: counted, the user is locked.
        keeping.Go();
        EXPECT_EQ(asking.Result(), appcode::kLockedForNow);
        EXPECT_EQ(asking.Run(), kNotChecked);
        EXPECT_EQ(keeping.Result(), 0);
        EXPECT_EQ(run.One("SELECT login_failures FROM TM_USER WHERE id = '" + id + "'"), "3");
        ASSERT_EQ(qvtest::OpenComDB(Db().Params()), 0);
    }
    // The steps of a caller whose transaction has an id (it updated the
    // user other's row) and whose statement time-out is timeoutSec: then it
    // asks for the lock state of the user id, and ends its transaction.
    static std::vector<StepProcess::Step> AskWithAnId(const std::string& id, const std::string& other,
                                                      int timeoutSec) {
        return {[timeoutSec, other] {
                    comDBGetConnection()->SetStatementTimeout(timeoutSec);
                    return comDBExecute("UPDATE TM_USER SET name_ = name_ WHERE id = $1", other.c_str(), nullptr,
                                        0);
                },
                [id] {
                    CQ5User u;
                    u.SetId(id.c_str());
                    int r = u.GetLoginLockState(false);
                    comDBRollback(0);
                    return r;
                }};
    }
    // Sessions of the test database that hold (granted) or wait for the
    // turn of the user of id: the cluster serves other tests' databases at
    // the same time, whose users may have the same ids.
    std::string TurnLocks(const std::string& id, bool granted, const std::string& pidCondition = "") {
        return Q("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND classid = 5103 AND objid = "
                 "hashtext('" + id + "')::oid AND objsubid = 2 AND " + (granted ? "" : "NOT ") + "granted" +
                 " AND database = (SELECT oid FROM pg_database WHERE datname = current_database())" +
                 pidCondition);
    }

    // A caller of two users at once (UsersAtOnce): without transaction
    // control ('a'), in a transaction ('l'), or in a transaction that first
    // updates the row of user 0 or 1 ('u', updated); it asks for the lock
    // state of each of users (their indexes, in order) in one unit of work,
    // then checks the (wrong) password of each user it was let in on and
    // counts the failure, in the same order, and rolls back.
    struct UsersCaller {
        char mode;
        int updated;
        std::vector<int> users;
    };
    // What a caller was told per user: the lock state and the count's
    // result (kNotAsked where it did not ask, or was not let in).
    static constexpr int kNotAsked = 999;
    struct UsersOutcome {
        int state[2] = {kNotAsked, kNotAsked};
        int count[2] = {kNotAsked, kNotAsked};
    };
    // Every caller in a process of its own, all let go together; each
    // session's statement time-out is 10 s.
    std::vector<UsersOutcome> UsersAtOnce(const std::vector<UsersCaller>& callers, const std::string (&ids)[2]) {
        comDBRollback(0);
        app_->DeleteDBConnection();
        const qvtest::PgParams params = Db().Params();
        qvtest::ReleaseOptions<UsersOutcome> options;
        options.noAnswer.state[0] = -kNoResult;
        std::vector<int> statuses;
        options.statuses = &statuses;
        std::vector<UsersOutcome> outcomes = qvtest::ReleasedTogether<UsersOutcome>(
            static_cast<int>(callers.size()),
            [&](int i, const qvtest::WaitForGo& waitForGo) {
                const UsersCaller& caller = callers[static_cast<size_t>(i)];
                UsersOutcome outcome;
                CQ5User users[2];
                bool loaded = qvtest::OpenComDB(params) == 0 && users[0].LoadById(ids[0].c_str()) == 0 &&
                              users[1].LoadById(ids[1].c_str()) == 0 &&
                              (caller.mode != 'a' || comDBSetAutoCommit(false) == 0);
                comDBRollback(0);
                if (loaded) comDBGetConnection()->SetStatementTimeout(10);
                // Circles through the callers' own rows are broken sooner.
                if (loaded && comDBSetAutoCommit(false) == 0) {
                    loaded = comDBExecute("SET deadlock_timeout TO '100ms'", nullptr, nullptr, 0) == 0;
                    comDBSetAutoCommit(caller.mode != 'a');
                }
                if (waitForGo(loaded)) {
                    // A hold that the server breaks as a deadlock's victim
                    // (callers waiting for each other's rows and turns) makes
                    // no attempt.
                    const bool held =
                        caller.mode != 'u' || comDBExecute("UPDATE TM_USER SET name_ = name_ WHERE id = $1",
                                                           ids[caller.updated].c_str(), nullptr, 0) == 0;
                    for (const int u : caller.users) {
                        if (held) outcome.state[u] = users[u].GetLoginLockState(false);
                    }
                    for (const int u : caller.users) {
                        if (outcome.state[u] > 0 && outcome.state[u] != kNotAsked)
                            outcome.count[u] = users[u].CheckLoginLock();
                    }
                    comDBRollback(0);
                }
                return outcome;
            },
            options);
        for (const int status : statuses) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(qvtest::OpenComDB(params), 0);
        return outcomes;
    }

    std::string id_;
};

TEST_F(LoginLockTest, FailedLoginsCountDownAndLock) {
    auto u = Loaded();
    // The caller's open work is undone by a counted failure.
    CQ5User pending;
    ASSERT_EQ(pending.SetField("name", "Pending"), 0);
    ASSERT_EQ(pending.InsertUser(nullptr, nullptr), 0);
    const int results[] = {2, 1, 0, appcode::kLockedForNow};
    const char* counters[] = {"1", "2", "3", "4"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(u->CheckLoginLock(), results[i]) << i;
        // Committed at once: another connection sees it.
        EXPECT_EQ(Counter(), counters[i]) << i;
    }
    EXPECT_EQ(Q("SELECT count(*) FROM TM_USER WHERE name_ = 'Pending'"), "0");
    EXPECT_TRUE(u->IsLoginLocked());
    // A counter at the limit with an empty time counts as locked.
    SetCounter("3", "''");
    EXPECT_EQ(Loaded()->GetLoginLockState(false), appcode::kLockedForNow);
    // The check holds the row until the transaction ends.
    comDBRollback(0);
    // The counter stops at 99.
    SetCounter("99", MinutesAgoSql(1));
    EXPECT_EQ(Loaded()->CheckLoginLock(), appcode::kLockedForNow);
    EXPECT_EQ(Counter(), "99");
}

TEST_F(LoginLockTest, FailuresOfTwoLoadedRecordsBothCount) {
    auto a = Loaded();
    auto b = Loaded();
    EXPECT_EQ(a->CheckLoginLock(), 2);
    EXPECT_EQ(b->CheckLoginLock(), 1);
    EXPECT_EQ(Counter(), "2");
}

TEST_F(LoginLockTest, FailuresOfSeveralProcessesAtOnceAllCount) {
    const struct {
        const char* what;
        const char* counter;
        std::string time;
        int processes;
        std::vector<int> results;
        const char* after;
    } cases[] = {
        {"no failure yet", "0", "''", 2, {1, 2}, "2"},
        {"one failure before", "1", MinutesAgoSql(1), 2, {0, 1}, "3"},
        // The expired lock is reset once; every failure counts from 0.
        {"an expired lock", "3", MinutesAgoSql(11), 2, {1, 2}, "2"},
        {"an expired lock, three processes", "4", MinutesAgoSql(11), 3, {0, 1, 2}, "3"},
        // Already locked: each failure counts and gets the locked result.
        {"a lock in force", "3", MinutesAgoSql(1), 2, {appcode::kLockedForNow, appcode::kLockedForNow}, "5"},
    };
    for (const auto& c : cases) {
        SetCounter(c.counter, c.time);
        EXPECT_EQ(FailAtOnce(c.processes), c.results) << c.what;
        EXPECT_EQ(Counter(), c.after) << c.what;
    }
}

// A failure after an expired lock or a reset counts from 0 although the
// failure's rollback undoes the reset; a record loaded before failures of
// others gets the locked result, never a count below 0.
TEST_F(LoginLockTest, AFailureAfterAnExpiredLockOrAResetCountsFromZero) {
    const struct {
        const char* what;
        const char* counter;
        std::string time;
        bool resetFirst;
        int result;
        const char* after;
    } cases[] = {
        {"an expired lock", "3", MinutesAgoSql(11), false, 2, "1"},
        {"a lock expired long ago", "7", MinutesAgoSql(600), false, 2, "1"},
        {"the reset flag", "2", MinutesAgoSql(1), true, 2, "1"},
    };
    for (const auto& c : cases) {
        SetCounter(c.counter, c.time);
        auto u = Loaded();
        if (c.resetFirst) {
            EXPECT_EQ(u->GetLoginLockState(true), 3) << c.what;
        }
        EXPECT_EQ(u->CheckLoginLock(), c.result) << c.what;
        EXPECT_EQ(Counter(), c.after) << c.what;
        EXPECT_STREQ(u->LoginFailures().Get(), c.after) << c.what;
    }

    // A reset already committed is not made again: failures counted since
    // by others stand.
    SetCounter("2", MinutesAgoSql(1));
    auto reset = Loaded();
    EXPECT_EQ(reset->GetLoginLockState(true), 3);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Loaded()->CheckLoginLock(), 2);
    EXPECT_EQ(reset->CheckLoginLock(), 1);
    EXPECT_EQ(Counter(), "2");

    // Three records loaded at 2: the first failure locks the user; the
    // others, loaded before it, are told the lock is in force, as the row
    // holds it, and still count.
    SetCounter("2", MinutesAgoSql(1));
    auto a = Loaded();
    auto b = Loaded();
    auto c = Loaded();
    EXPECT_EQ(a->CheckLoginLock(), 0);
    EXPECT_EQ(b->CheckLoginLock(), appcode::kLockedForNow);
    EXPECT_EQ(Counter(), "4");
    EXPECT_TRUE(Loaded()->IsLoginLocked());
    EXPECT_EQ(c->CheckLoginLock(), appcode::kLockedForNow);
    EXPECT_EQ(Counter(), "5");
    EXPECT_STREQ(c->LoginFailures().Get(), "5");
}

// A lock renewed by others stands against a record loaded before it: the
// record is told the lock is in force, nothing is reset, no failure lost.
TEST_F(LoginLockTest, AFreshLockStandsAgainstARecordLoadedBeforeIt) {
    const std::vector<int> relocked{appcode::kLockedForNow, appcode::kLockedForNow, 0, 1, 2};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        SetCounter("3", MinutesAgoSql(11));
        auto stale = Loaded();
        auto success = Loaded();
        // Five failures at once: the expired lock is reset once and the
        // user locked again.
        EXPECT_EQ(FailAtOnce(5), relocked);
        EXPECT_EQ(Counter(), "5");
        EXPECT_EQ(stale->GetLoginLockState(false), appcode::kLockedForNow);
        EXPECT_STREQ(stale->LoginFailures().Get(), "5") << "the record follows the row";
        ASSERT_EQ(comDBCommit(), 0);
        EXPECT_EQ(success->GetLoginLockState(true), appcode::kLockedForNow);
        ASSERT_EQ(comDBCommit(), 0);
        EXPECT_EQ(Counter(), "5");
    }
    // Loaded below the limit: a success after others locked the user is
    // refused and clears nothing.
    SetCounter("1", MinutesAgoSql(1));
    auto below = Loaded();
    EXPECT_EQ(FailAtOnce(3), (std::vector<int>{appcode::kLockedForNow, 0, 1}));
    EXPECT_EQ(below->GetLoginLockState(true), appcode::kLockedForNow);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Counter(), "4");

    // The conditional reset lifts only a lock that has expired as stored.
    SetCounter("4", MinutesAgoSql(11));
    auto expired = Loaded();
    SetCounter("4", MinutesAgoSql(1));
    EXPECT_EQ(expired->ResetLoginFailures(id_.c_str(), false), objcode::kNoRow);
    comDBRollback(0);
    EXPECT_EQ(Counter(), "4");
    SetCounter("4", MinutesAgoSql(11));
    EXPECT_EQ(expired->ResetLoginFailures(id_.c_str(), false), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Counter() + " [" + Column(id_, "login_fail_time") + "]", "0 []");
}

// A successful login racing failed ones is let in only while the user is
// not locked, and clears only the failures counted before it; once the
// lock holds it is refused and clears nothing. Every failure counts once,
// on the counter as stored before it.
TEST_F(LoginLockTest, ASuccessRacingFailuresNeverLiftsALock) {
    const struct {
        const char* what;
        std::string attempts;  // the success first
    } rounds[] = {
        {"the success after the failures locked the user", "Sfffffff"},
        {"all at once", "sfffffff"},
        {"all at once again", "sfffffff"},
        {"all at once a third time", "sfffffff"},
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.what);
        SetCounter("1", MinutesAgoSql(1));
        pausedUntil_ = static_cast<int>(round.attempts.size());
        const std::vector<Outcome> outcomes = AtOnce(round.attempts);
        const int success = outcomes[0].result;
        const int failures = static_cast<int>(outcomes.size()) - 1;
        const int stored = q5text::ToInt(Counter().c_str());
        std::vector<int> counters, expected;
        for (int i = 1; i <= failures; ++i) counters.push_back(outcomes[static_cast<size_t>(i)].counter);
        if (success == 3) {
            // Let in after `before` failures, while 1 + before was below
            // the limit; the others count from 0.
            const int before = failures - stored;
            ASSERT_GE(before, 0);
            EXPECT_LT(1 + before, 3) << "let in after the lock";
            for (int i = 1; i <= before; ++i) expected.push_back(1 + i);
            for (int i = 1; i <= stored; ++i) expected.push_back(i);
        } else {
            EXPECT_EQ(success, appcode::kLockedForNow);
            EXPECT_EQ(stored, 1 + failures);
            for (int i = 1; i <= failures; ++i) expected.push_back(1 + i);
        }
        std::sort(counters.begin(), counters.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(counters, expected);
        if (round.attempts[0] == 'S') {
            EXPECT_EQ(success, appcode::kLockedForNow) << "the lock held before the success";
        }
    }
}

// Logins at once, more than the limit: each checks the lock on the row and
// only then the password; the attempts take their turns, so at most the
// limit are checked before the lock holds, and each checked one counts.
// Without transaction control the check runs in a transaction of its own
// that holds the user until the failure is counted, and the connection is
// left without transaction control.
TEST_F(LoginLockTest, ParallelLoginsPastTheLimit) {
    const struct {
        const char* what;
        const char* counter;
        std::string time;
        int limit;
        int processes;
        char kind;
    } rounds[] = {
        {"a fresh counter", "0", "''", 3, 10, 'l'},
        {"an expired lock", "3", MinutesAgoSql(11), 3, 10, 'l'},
        {"without transaction control", "0", "''", 5, 16, 'a'},
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.what);
        Settings(std::to_string(round.limit), "10");
        SetCounter(round.counter, round.time);
        int checked = 0;
        std::vector<int> results;
        for (const Outcome& o : AtOnce(std::string(static_cast<size_t>(round.processes), round.kind))) {
            if (o.checked) {
                ++checked;
                results.push_back(o.result);
            } else {
                EXPECT_EQ(o.result, appcode::kLockedForNow);
            }
            if (round.kind == 'a') {
                EXPECT_TRUE(o.autoCommitKept);
            }
        }
        std::sort(results.begin(), results.end());
        std::vector<int> left;
        for (int i = 0; i < round.limit; ++i) left.push_back(i);
        EXPECT_EQ(results, left);
        EXPECT_EQ(checked, round.limit);
        EXPECT_EQ(Counter(), std::to_string(round.limit));
    }
}

// Without transaction control the lock check decides in a transaction of
// its own, ended before it returns, and the session holds the user (its
// turn, not a transaction) while the attempt goes on (the password is
// checked next); the count ends it. A check that lets nothing go on (a lock
// in force, a successful login's reset) lets the user go at once, the reset
// kept. Either way the connection is left without transaction control.
TEST_F(LoginLockTest, WithoutTransactionControlTheCheckHoldsTheUserWithoutATransaction) {
    CdDBConnection* conn = comDBGetConnection();
    ASSERT_NE(conn, nullptr);
    ASSERT_EQ(comDBSetAutoCommit(false), 0);
    auto idle = [conn] { return !conn->IsTransactionControlOn() && !conn->IsInTransaction(); };
    const std::string held =
        "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND granted"
        " AND database = (SELECT oid FROM pg_database WHERE datname = current_database())";

    SetCounter("2", MinutesAgoSql(1));
    auto u = Loaded();
    EXPECT_EQ(u->GetLoginLockState(false), 3);
    EXPECT_TRUE(idle());
    EXPECT_EQ(Q(held), "1") << "the user stays held until the attempt is decided";
    EXPECT_EQ(u->CheckLoginLock(), 0);
    EXPECT_TRUE(idle());
    EXPECT_EQ(Counter(), "3");

    EXPECT_EQ(u->GetLoginLockState(false), appcode::kLockedForNow);
    EXPECT_TRUE(idle());

    SetCounter("1", MinutesAgoSql(1));
    EXPECT_EQ(Loaded()->GetLoginLockState(true), 3);
    EXPECT_TRUE(idle());
    EXPECT_EQ(Counter(), "0") << "the reset is kept at once";

    // The caller may end the held check itself.
    EXPECT_EQ(Loaded()->GetLoginLockState(false), 3);
    EXPECT_EQ(comDBCommit(), 0);
    EXPECT_TRUE(idle());
    EXPECT_EQ(Q(held), "0");
    EXPECT_EQ(comDBSetAutoCommit(true), 0);
}

// A caller without transaction control around the lock check: every
// statement of its own commits itself, also while the check holds the user
// (the attempt goes on: its password is checked next), and afterwards the
// caller's mode is what it was. However the attempt ends, nothing of the
// check is left on the session: no lock and no transaction.
TEST_F(LoginLockTest, WithoutTransactionControlTheCallersStatementsCommitThemselves) {
    ASSERT_EQ(Db().Exec("CREATE TABLE IF NOT EXISTS ll_work (k text PRIMARY KEY)"), "");
    const std::string id = id_;
    using End = std::function<int(CQ5User&)>;
    const struct {
        const char* what;
        End end;
        int result;
        const char* counter;
        bool stamped;
        bool sessionEnds;  // the session is gone afterwards: the next one is opened
    } ends[] = {
        {"a wrong password: the failure counted", [](CQ5User& u) { return u.CheckLoginLock(); }, 1, "2",
         false, false},
        {"a right password: the counter reset", [](CQ5User& u) { return u.GetLoginLockState(true); }, 3, "0",
         false, false},
        {"a right password: the last login stamped in the caller's mode, through another record",
         [id](CQ5User&) {
             CQ5User other;
             return other.UpdateLoginLastTime(id.c_str(), true);
         },
         0, "1", true, false},
        {"a right password: the last login stamped on its own, through another record",
         [id](CQ5User&) {
             CQ5User other;
             return other.UpdateLoginLastTime(id.c_str(), false);
         },
         0, "1", true, false},
        {"the caller's commit", [](CQ5User&) { return comDBCommit(); }, 0, "1", false, false},
        {"the caller's rollback",
         [](CQ5User&) {
             comDBRollback(0);
             return 0;
         },
         0, "1", false, false},
        {"a right password without commit, then the close",
         [this](CQ5User&) {
             app_->DeleteDBConnection();
             return 0;
         },
         0, "1", false, true},
        {"the session lost",
         [this](CQ5User&) {
             const int pid = BackendPid();
             int r = pid > 0 ? 0 : -1;
             if (r == 0 && Q("SELECT pg_terminate_backend(" + std::to_string(pid) + ", 10000)") != "t")
                 r = -1;
             // The statement that finds the session gone.
             int gone = comDBExecute("SELECT 1", nullptr, nullptr, 0);
             return r != 0 ? r : gone == 0 ? -1 : 0;
         },
         0, "1", false, true},
    };
    int n = 0;
    for (const auto& e : ends) {
        SCOPED_TRACE(e.what);
        const std::string key = "w" + std::to_string(++n);
        SetCounter("1", MinutesAgoSql(1));
        ASSERT_EQ(Db().Exec("UPDATE TM_USER SET login_last_time = NULL"), "");
        CdDBConnection* conn = comDBGetConnection();
        ASSERT_NE(conn, nullptr);
        ASSERT_EQ(comDBSetAutoCommit(false), 0);
        CQ5String pid;
        ASSERT_EQ(comDBExecute("SELECT pg_backend_pid() AS pid", nullptr, nullptr, 0), 0);
        ASSERT_EQ(comDBGetItem("pid", &pid), 0);
        comDBFreeResult();
        const std::string locks =
            "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND pid = " + std::string(pid.Get());
        const std::string state = "SELECT state FROM pg_stat_activity WHERE pid = " + std::string(pid.Get());

        auto u = Loaded();
        ASSERT_EQ(u->GetLoginLockState(false), 3);
        EXPECT_FALSE(conn->IsInTransaction());
        EXPECT_EQ(Q(state), "idle") << "no transaction of the check is open";
        EXPECT_EQ(Q(locks), "1") << "the user is held until the attempt is decided";
        ASSERT_EQ(comDBExecute("INSERT INTO ll_work (k) VALUES ($1)", (key + "a").c_str(), nullptr, 0), 0);
        EXPECT_EQ(Q("SELECT count(*) FROM ll_work WHERE k = '" + key + "a'"), "1") << "committed at once";

        EXPECT_EQ(e.end(*u), e.result);
        if (e.sessionEnds) {
            // The server ends a closed session's backend a moment after the
            // client has let go: it is waited for (a minute at most).
            for (int polls = 0; polls < 6000 && !Q(state).empty(); ++polls) usleep(10 * 1000);
            EXPECT_EQ(Q(state), "");
            ASSERT_EQ(qvtest::OpenComDB(Db().Params()), 0);
            ASSERT_EQ(comDBSetAutoCommit(false), 0);
        } else {
            EXPECT_EQ(Q(locks), "0");
            EXPECT_EQ(Q(state), "idle");
        }
        conn = comDBGetConnection();
        ASSERT_NE(conn, nullptr);
        EXPECT_FALSE(conn->IsTransactionControlOn()) << "the caller's mode stays";
        EXPECT_FALSE(conn->IsInTransaction());
        ASSERT_EQ(comDBExecute("INSERT INTO ll_work (k) VALUES ($1)", (key + "b").c_str(), nullptr, 0), 0);
        EXPECT_EQ(Q("SELECT count(*) FROM ll_work WHERE k = '" + key + "b'"), "1") << "committed at once";

        // The work outlives the session.
        app_->DeleteDBConnection();
        ASSERT_EQ(qvtest::OpenComDB(Db().Params()), 0);
        EXPECT_EQ(Q("SELECT count(*) FROM ll_work WHERE k LIKE '" + key + "_'"), "2");
        EXPECT_EQ(Counter(), e.counter);
        EXPECT_EQ(Column(id_, "login_last_time").size(), e.stamped ? 14u : 4u);
    }
}

// Without transaction control one connection may check several users: a
// turn kept for one user's attempt (its password is checked next) ends only
// with that attempt's own decision, the caller's own commit, rollback or
// close, or a lost session; never with another user's check, count, reset
// or last-login stamp on the same connection, each of which ends a short
// transaction of its own. Another process's attempt on the first user
// waits for that user's decision throughout, and then finds the user
// locked (limit 3, counter 2).
TEST_F(LoginLockTest, WithoutTransactionControlOneUsersCheckNeverEndsAnothersTurn) {
    const std::string a = id_;
    const std::string b = NewUser({{"name", "Bob"}, {"pass", "pw"}});
    SetCounter("2", MinutesAgoSql(1));
    comDBRollback(0);
    app_->DeleteDBConnection();
    auto second = std::make_shared<CQ5User>();
    StepProcess other(Db().Params(), {[second, a] { return second->LoadById(a.c_str()); },
                                      [second] {
                                          int r = second->GetLoginLockState(false);
                                          comDBRollback(0);
                                          return r;
                                      }});
    ASSERT_EQ(other.Opened(), 0);
    ASSERT_EQ(other.Run(), 0);
    ASSERT_EQ(qvtest::OpenComDB(Db().Params()), 0);
    ASSERT_EQ(comDBSetAutoCommit(false), 0);
    const std::string mine = " AND pid = " + std::to_string(BackendPid());

    auto ua = Loaded();
    ASSERT_EQ(ua->GetLoginLockState(false), 3);
    other.Go();
    WaitForLockWaits(1);
    CQ5User ub;
    ASSERT_EQ(ub.LoadById(b.c_str()), 0);
    const struct {
        const char* what;
        std::function<int()> step;
        int result;
        const char* turnOfB;  // B's own turn held afterwards: B's attempt goes on
    } steps[] = {
        {"B's check", [&ub] { return ub.GetLoginLockState(false); }, 3, "1"},
        {"B's failure counted", [&ub] { return ub.CheckLoginLock(); }, 2, "0"},
        {"B's check again", [&ub] { return ub.GetLoginLockState(false); }, 3, "1"},
        {"B's last login stamped on its own", [&ub, b] { return ub.UpdateLoginLastTime(b.c_str(), false); }, 0,
         "0"},
        {"B's check with the reset", [&ub] { return ub.GetLoginLockState(true); }, 3, "0"},
        {"B's check, then B's last login stamped in the caller's mode",
         [&ub, b] {
             int r = ub.GetLoginLockState(false);
             return r != 3 ? r : ub.UpdateLoginLastTime(b.c_str(), true);
         },
         0, "0"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(s.step(), s.result);
        EXPECT_EQ(TurnLocks(a, true, mine), "1") << "A's turn is still held";
        EXPECT_EQ(TurnLocks(a, false), "1") << "the other attempt on A still waits";
        EXPECT_EQ(TurnLocks(b, true, mine), s.turnOfB);
    }
    EXPECT_EQ(Column(b, "login_failures"), "0");
    // A's own decision ends A's turn.
    EXPECT_EQ(ua->CheckLoginLock(), 0);
    EXPECT_EQ(other.Result(), appcode::kLockedForNow);
    EXPECT_EQ(Counter(), "3");
    EXPECT_EQ(TurnLocks(a, true), "0");
    EXPECT_EQ(comDBSetAutoCommit(true), 0);
}

// A transaction that holds the user's row (an unconditional reset, a
// suspension, an update) and then asks for the lock state, or fails a login
// itself, while another process's failed login waits for that row holding
// the turn: the holder gives way, and every failed attempt is counted.
TEST_F(LoginLockTest, AHolderOfTheRowAsksBesideAFailedLogin) {
    const std::string id = id_;
    const struct {
        const char* what;
        StepProcess::Step hold;
    } holders[] = {
        {"an unconditional reset",
         [id] {
             CQ5User h;
             return h.ResetLoginFailures(id.c_str(), true);
         }},
        {"a suspension",
         [id] {
             CQ5User h;
             return h.SetSuspended(id.c_str(), "1");
         }},
        {"an update",
         [id] {
             CQ5User h;
             int r = h.SetField("name", "Held");
             return r != 0 ? r : h.UpdateUser(id.c_str(), nullptr, nullptr, false);
         }},
    };
    for (const auto& holder : holders) {
        for (const bool failsItself : {false, true}) {
            SCOPED_TRACE(std::string(holder.what) + (failsItself ? ", then a failed login" : ", then the state"));
            HoldBesideAFailedLogin(holder.hold, failsItself);
            if (HasFatalFailure()) return;
        }
    }
    ASSERT_EQ(Db().Exec("UPDATE TM_USER SET user_state = '0', name_ = 'Ann'"), "");
}

// The same beside a holder that took the user's row inside a savepoint (the
// row then carries the savepoint's own transaction id, also once the
// savepoint is released): changed in a savepoint released, changed in one
// still open, locked only in one released.
TEST_F(LoginLockTest, AHolderOfTheRowThroughASavepointAsksBesideAFailedLogin) {
    const std::string id = id_;
    auto inSavepoint = [](StepProcess::Step hold, bool release) {
        return [hold, release] {
            int r = comDBExecute("SAVEPOINT held", nullptr, nullptr, 0);
            if (r == 0) r = hold();
            if (r == 0 && release) r = comDBExecute("RELEASE SAVEPOINT held", nullptr, nullptr, 0);
            return r;
        };
    };
    const struct {
        const char* what;
        StepProcess::Step hold;
    } holders[] = {
        {"an update in a savepoint released",
         inSavepoint(
             [id] {
                 CQ5User h;
                 int r = h.SetField("name", "Held");
                 return r != 0 ? r : h.UpdateUser(id.c_str(), nullptr, nullptr, false);
             },
             true)},
        {"a suspension in a savepoint still open",
         inSavepoint(
             [id] {
                 CQ5User h;
                 return h.SetSuspended(id.c_str(), "1");
             },
             false)},
        {"the row locked in a savepoint released",
         inSavepoint(
             [id] {
                 int r =
                     comDBExecute("SELECT id FROM TM_USER WHERE id=$1 FOR UPDATE", id.c_str(), nullptr, 0);
                 comDBFreeResult();
                 return r;
             },
             true)},
    };
    for (const auto& holder : holders) {
        for (const bool failsItself : {false, true}) {
            SCOPED_TRACE(std::string(holder.what) +
                         (failsItself ? ", then a failed login" : ", then the state"));
            HoldBesideAFailedLogin(holder.hold, failsItself);
            if (HasFatalFailure()) return;
        }
    }
    ASSERT_EQ(Db().Exec("UPDATE TM_USER SET user_state = '0', name_ = 'Ann'"), "");
}

// A row that another transaction holds is never taken for the caller's
// own, also where that transaction holds it through a savepoint it has
// released (the server then lists no lock of the savepoint's own id, and
// says the id is in progress): a check of a caller whose transaction has
// work of its own waits for the user's turn that an attempt without
// transaction control holds, rather than skip it and decide beside that
// attempt. Limit 3, counter 2: the attempt holding the turn is counted,
// the waiting one then finds the user locked, and its password is never
// checked.
TEST_F(LoginLockTest, ARowHeldThroughAnotherTransactionsReleasedSavepointIsNotTheCallers) {
    const std::string id = id_;
    const std::string bob = NewUser({{"name", "Bob"}, {"pass", "pw"}});
    SetCounter("2", MinutesAgoSql(1));
    AskBesideAKeptTurn(
        Db().Params(), id, bob,
        [id](const Run& run) {
            return run("BEGIN") && run("SAVEPOINT held") &&
                   run("SELECT id FROM TM_USER WHERE id = '" + id + "' FOR UPDATE") &&
                   run("RELEASE SAVEPOINT held");
        },
        [](const Run& run) { return run("ROLLBACK"); });
}

// The same where the row's versions carry what no number of the caller's
// can be told from: a multixact in xmax whose number is ahead of every
// transaction id (left by two FOR SHARE lockers, both committed), and a
// frozen xmin older than 2^31 transactions. Each on a cluster of its own
// whose counter pg_resetwal moved; for the frozen xmin every row is frozen
// first, then the next transaction id set past 2^31 + that xmin.
TEST_F(LoginLockTest, RowVersionsOfNoIdOfTheCallersAreNotTheCallers) {
    const struct {
        const char* what;
        const char* resetWal;
        bool freeze;
        Hold hold;
    } cases[] = {
        {"a multixact in xmax", "-m 16777216,16777216", false,
         [](const Run& run) { return SharedLockers(run.params, run.id); }},
        {"a frozen xmin older than 2^31 transactions", "-x 2148532224 -u 148532224", true, [](const Run&) { return true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        comDBRollback(0);
        app_->DeleteDBConnection();
        qvtest::OwnCluster cluster("");
        ASSERT_EQ(cluster.Error(), "");
        ASSERT_EQ(cluster.Exec(qvtest::ReadFile(QV_SOURCE_DIR "/db/schema.sql")), "");
        ASSERT_EQ(cluster.Exec("INSERT INTO TM_SETTING (login_failures_permitted, login_lock_reset_time)"
                               " VALUES (3, 10)"),
                  "");
        ASSERT_EQ(qvtest::OpenComDB(cluster.Params()), 0);
        const std::string ann = NewUser({{"name", "Ann"}, {"pass", "pw"}});
        const std::string bob = NewUser({{"name", "Bob"}, {"pass", "pw"}});
        app_->DeleteDBConnection();
        ASSERT_EQ(cluster.Exec("UPDATE TM_USER SET login_failures = 2, login_fail_time = " + MinutesAgoSql(1) +
                               " WHERE id = '" + ann + "'"),
                  "");
        if (c.freeze) {
            ASSERT_EQ(cluster.Exec("VACUUM FREEZE"), "");
        }
        ASSERT_EQ(cluster.ResetWal(c.resetWal), "") << cluster.ServerLog();
        AskBesideAKeptTurn(cluster.Params(), ann, bob, c.hold, [](const Run&) { return true; });
        comDBRollback(0);
        app_->DeleteDBConnection();
        ASSERT_EQ(qvtest::OpenComDB(Db().Params()), 0);
        if (HasFatalFailure()) return;
    }
}

// A caller whose transaction holds the user's row (updated once, three
// times, or inside a savepoint it released) asks for the lock state beside
// an attempt without transaction control that holds the user's turn: in
// one order the attempt's password is being checked when the caller asks,
// and its count then comes to wait for the caller's row; in the other the
// attempt's own check already waits for that row. Either way the caller
// gives way: -1069, its work rolled back, its password never checked; the
// attempt is counted, and nothing waits for a time-out. Limit 3, counter
// 2: one attempt is allowed, and the counter ends at 3.
TEST_F(LoginLockTest, ARowHolderBesideAnAttemptInFlightGivesWay) {
    const std::string id = id_;
    const int kNotChecked = 999;
    const struct {
        const char* what;
        std::vector<const char*> hold;  // the caller's statements ($1: the user's id)
    } holds[] = {
        {"one update", {"UPDATE TM_USER SET name_ = 'Held' WHERE id = $1"}},
        {"three updates",
         {"UPDATE TM_USER SET name_ = 'Held' WHERE id = $1", "UPDATE TM_USER SET name_ = 'Held' WHERE id = $1",
          "UPDATE TM_USER SET name_ = 'Held' WHERE id = $1"}},
        {"an update in a savepoint released",
         {"SAVEPOINT held", "UPDATE TM_USER SET name_ = 'Held' WHERE id = $1", "RELEASE SAVEPOINT held"}},
    };
    for (const bool checkWaitsForTheRow : {false, true}) {
        for (const auto& h : holds) {
            SCOPED_TRACE(std::string(h.what) + (checkWaitsForTheRow ? ", the attempt's check waits for the row"
                                                                   : ", the attempt's count waits for the row"));
            SetCounter("2", MinutesAgoSql(1));
            comDBRollback(0);
            app_->DeleteDBConnection();
            auto keeper = std::make_shared<CQ5User>();
            auto keeperState = std::make_shared<int>(0);
            StepProcess keeping(Db().Params(), {[keeper, id] {
                                                    int r = keeper->LoadById(id.c_str());
                                                    if (r == 0) r = comDBSetAutoCommit(false);
                                                    return r != 0 ? -1 : BackendPid();
                                                },
                                                [keeper, keeperState] {
                                                    return *keeperState = keeper->GetLoginLockState(false);
                                                },
                                                [keeper, keeperState, kNotChecked] {
                                                    return *keeperState > 0 ? keeper->CheckLoginLock() : kNotChecked;
                                                }});
            auto caller = std::make_shared<CQ5User>();
            auto callerState = std::make_shared<int>(0);
            const std::vector<const char*> hold = h.hold;
            StepProcess asking(Db().Params(), {[caller, id] { return caller->LoadById(id.c_str()); },
                                               [id, hold] {
                                                   for (const char* sql : hold) {
                                                       const bool withId = strstr(sql, "$1") != nullptr;
                                                       if (comDBExecute(sql, withId ? id.c_str() : nullptr, nullptr,
                                                                        0) != 0)
                                                           return -1;
                                                   }
                                                   return BackendPid();
                                               },
                                               [caller, callerState] {
                                                   return *callerState = caller->GetLoginLockState(false);
                                               },
                                               [caller, callerState, kNotChecked] {
                                                   const int r =
                                                       *callerState > 0 ? caller->CheckLoginLock() : kNotChecked;
                                                   comDBRollback(0);
                                                   return r;
                                               }});
            ASSERT_EQ(keeping.Opened(), 0);
            ASSERT_EQ(asking.Opened(), 0);
            const int keeperPid = keeping.Run();
            ASSERT_GT(keeperPid, 0);
            ASSERT_EQ(asking.Run(), 0);
            int callerCheck = StepProcess::kNoResult;
            int keeperCheck = StepProcess::kNoResult;
            if (!checkWaitsForTheRow) {
                ASSERT_EQ(keeping.Run(), 3) << "the keeper's attempt goes on, holding the turn";
                keeperCheck = 3;
                const int pid = asking.Run();
                ASSERT_GT(pid, 0);
                asking.Go();
                // The caller waits for the turn (on the lock, or between its
                // tries of it), unless it answered at once.
                WaitUntil(asking, "SELECT count(*) FROM pg_stat_activity WHERE pid = " + std::to_string(pid) +
                                      " AND wait_event IN ('advisory', 'PgSleep')");
                // The keeper's password was wrong: its count comes to the row.
                keeping.Go();
                callerCheck = asking.Result();
            } else {
                ASSERT_GT(asking.Run(), 0);
                keeping.Go();
                WaitUntil(keeping, "SELECT count(*) FROM pg_locks WHERE NOT granted AND pid = " +
                                       std::to_string(keeperPid));
                asking.Go();
                callerCheck = asking.Result();
            }
            // The caller's password is checked only where it was let in.
            asking.Go();
            if (checkWaitsForTheRow) {
                keeperCheck = keeping.Result();
                keeping.Go();
            }
            const int callerCount = asking.Result();
            const int keeperCount = keeping.Result();
            ASSERT_EQ(qvtest::OpenComDB(Db().Params()), 0);
            const int allowed = (callerCheck > 0 ? 1 : 0) + (keeperCheck > 0 ? 1 : 0);
            EXPECT_LE(allowed, 1) << "at most one attempt is let in";
            EXPECT_EQ(Counter(), std::to_string(2 + allowed)) << "every attempt let in is counted";
            EXPECT_EQ(callerCheck, appcode::kLoginLockDeadlock) << "the caller gives way";
            EXPECT_EQ(callerCount, kNotChecked);
            EXPECT_EQ(keeperCheck, 3);
            EXPECT_EQ(keeperCount, 0);
            EXPECT_EQ(Column(id_, "name_"), "Ann") << "the caller's work is rolled back";
            if (HasFatalFailure()) return;
        }
    }
}

// Circles that run through a user's turn are broken at once, the caller
// that would close them answering -1069 before any password of its own is
// checked: two transactions checking two users in opposite orders (each
// keeps the turn of the user it was let in on, so neither waits for the
// other's), and an attempt holding the turn that waits for another row the
// caller holds. The sessions' statement time-out is 10 s.
TEST_F(LoginLockTest, CirclesThroughATurnAreBrokenAtOnce) {
    const std::string a = id_;
    const std::string b = NewUser({{"name", "Bob"}, {"pass", "pw"}});
    auto timeout = [] {
        CdDBConnection* conn = comDBGetConnection();
        if (!conn) return -1;
        conn->SetStatementTimeout(10);
        return BackendPid();
    };
    auto state = [](const std::string& id) {
        return [id] {
            CQ5User u;
            u.SetId(id.c_str());
            return u.GetLoginLockState(false);
        };
    };
    auto update = [](const std::string& id) {
        return [id] { return comDBExecute("UPDATE TM_USER SET name_ = name_ WHERE id = $1", id.c_str(), nullptr, 0); };
    };
    const struct {
        const char* what;
        std::vector<StepProcess::Step> first, second;
        int firstResult, secondResult;  // of each one's last step
    } circles[] = {
        {"two users checked in opposite orders", {timeout, state(a), state(b)}, {timeout, state(b), state(a)},
         appcode::kLoginLockDeadlock, appcode::kLoginLockDeadlock},
        {"the turn's holder waits for another row the caller holds", {timeout, state(a), update(b)},
         {timeout, update(b), state(a)}, 0, appcode::kLoginLockDeadlock},
    };
    for (const auto& c : circles) {
        SCOPED_TRACE(c.what);
        comDBRollback(0);
        app_->DeleteDBConnection();
        // The first's session stays, with what it keeps, until the case ends.
        std::vector<StepProcess::Step> firstSteps = c.first;
        firstSteps.push_back([] { return 0; });
        StepProcess first(Db().Params(), firstSteps);
        StepProcess second(Db().Params(), c.second);
        ASSERT_EQ(first.Opened(), 0);
        ASSERT_EQ(second.Opened(), 0);
        const int firstPid = first.Run();
        ASSERT_GT(firstPid, 0);
        ASSERT_GT(second.Run(), 0);
        EXPECT_GE(first.Run(), 0);
        EXPECT_GE(second.Run(), 0);
        // The first waits for the second (or gives way at once), then the
        // second closes the circle.
        first.Go();
        WaitUntil(first, "SELECT count(*) FROM pg_locks WHERE NOT granted AND pid = " + std::to_string(firstPid));
        second.Go();
        EXPECT_EQ(second.Result(), c.secondResult);
        EXPECT_EQ(first.Result(), c.firstResult);
        ASSERT_EQ(qvtest::OpenComDB(Db().Params()), 0);
        if (HasFatalFailure()) return;
    }
}

// A wait for the user's turn ends only with the turn or with the statement
// time-out: a caller whose transaction has an id (it updated another user)
// and a statement time-out of 60 s gets the turn that another session kept
// for 20 s; with a time-out of 2 s it gets the time-out's code.
TEST_F(LoginLockTest, AWaitForTheTurnEndsWithTheTurnOrTheTimeOut) {
    const std::string id = id_;
    const std::string bob = NewUser({{"name", "Bob"}, {"pass", "pw"}});
    const struct {
        int timeoutSec;
        int keptSec;  // the other session's turn, given up after this (0: never)
        int result;   // 0: the time-out's code
    } cases[] = {
        {60, 20, 3},
        {2, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("time-out " + std::to_string(c.timeoutSec) + " s");
        comDBRollback(0);
        app_->DeleteDBConnection();
        const Run holder = Connect(Db().Params(), id);
        ASSERT_EQ(PQstatus(holder.conn.get()), CONNECTION_OK) << PQerrorMessage(holder.conn.get());
        ASSERT_TRUE(holder("SELECT pg_advisory_lock(5103, hashtext('" + id + "'))"));
        StepProcess asking(Db().Params(), AskWithAnId(id, bob, c.timeoutSec));
        ASSERT_EQ(asking.Opened(), 0);
        ASSERT_EQ(asking.Run(), 0);
        asking.Go();
        if (c.keptSec > 0) {
            sleep(static_cast<unsigned>(c.keptSec));
            EXPECT_FALSE(asking.HasResult()) << "the caller still waits for the turn";
            ASSERT_TRUE(holder("SELECT pg_advisory_unlock(5103, hashtext('" + id + "'))"));
        }
        const int result = asking.Result();
        if (c.result != 0) {
            EXPECT_EQ(result, c.result);
        } else {
            EXPECT_TRUE(result == dbcode::kDbTimeoutSelect || result == dbcode::kDbTimeoutChange) << result;
        }
        ASSERT_EQ(qvtest::OpenComDB(Db().Params()), 0);
        if (HasFatalFailure()) return;
    }
}

// A caller takes its place in line for the turn: under a steady stream of
// attempts without transaction control on the user (6 processes, each
// holding the turn for 20 ms and asking again at once), a caller whose
// transaction has an id and whose statement time-out is 5 s gets the turn.
TEST_F(LoginLockTest, ACallerGetsTheTurnInItsPlaceInLine) {
    const std::string id = id_;
    const std::string bob = NewUser({{"name", "Bob"}, {"pass", "pw"}});
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        comDBRollback(0);
        app_->DeleteDBConnection();
        const qvtest::PgParams params = Db().Params();
        int stop[2];
        ASSERT_EQ(pipe(stop), 0);
        std::vector<pid_t> stream;
        for (int i = 0; i < 6; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                close(stop[1]);
                CQ5User u;
                if (qvtest::OpenComDB(params) != 0 || u.LoadById(id.c_str()) != 0 || comDBSetAutoCommit(false) != 0)
                    _exit(1);
                pollfd fd{stop[0], POLLIN, 0};
                while (poll(&fd, 1, 0) == 0) {
                    if (u.GetLoginLockState(false) != 3) _exit(2);
                    usleep(20 * 1000);
                    comDBRollback(0);
                }
                _exit(0);
            }
            stream.push_back(pid);
        }
        close(stop[0]);
        StepProcess asking(params, AskWithAnId(id, bob, 5));
        ASSERT_EQ(asking.Opened(), 0);
        ASSERT_EQ(asking.Run(), 0);
        // The stream runs: attempts wait in line for the turn.
        for (int polls = 0; polls < 6000 && q5text::ToInt(TurnLocks(id, false).c_str()) < 3; ++polls)
            usleep(10 * 1000);
        EXPECT_EQ(asking.Run(), 3) << "the caller gets the turn";
        close(stop[1]);
        for (const pid_t pid : stream) {
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        ASSERT_EQ(qvtest::OpenComDB(params), 0);
        if (HasFatalFailure()) return;
    }
}

// Callers of every kind at once, over several rounds: without transaction
// control ('a'), in a transaction ('l'), in a transaction that holds the
// user's row by an UPDATE ('u'), by an UPDATE in a savepoint it released
// ('v') or by FOR SHARE ('h'); each checks the lock and only when let in
// its (wrong) password, then counts the failure. However they meet, no
// more attempts than the limit are let in, each one let in is counted, and
// no count fails. Limit 3, counter 0.
TEST_F(LoginLockTest, CallersOfEveryKindNeverPassTheLimit) {
    for (const char* attempts : {"aluvhaul", "uvhhvula", "hhhuualv", "vvuuhhal", "auvhluvh", "llaauuhv"}) {
        SCOPED_TRACE(attempts);
        SetCounter("0", "''");
        int checked = 0;
        std::vector<int> results;
        for (const Outcome& o : AtOnce(attempts)) {
            if (o.checked) {
                ++checked;
                results.push_back(o.result);
            } else {
                EXPECT_TRUE(o.result == appcode::kLockedForNow || o.result == appcode::kLoginLockDeadlock)
                    << o.result;
            }
        }
        std::sort(results.begin(), results.end());
        std::vector<int> left;
        for (int i = 3 - checked; i < 3; ++i) left.push_back(i);
        EXPECT_LE(checked, 3);
        EXPECT_EQ(results, left) << "no count fails";
        EXPECT_EQ(Counter(), std::to_string(checked));
        ASSERT_EQ(Db().Exec("UPDATE TM_USER SET name_ = 'Ann'"), "");
    }
}

// One session's attempts on two users. H is let in on A (counter 2, limit
// 3: the last attempt; its password is wrong) and keeps A's turn; C, in a
// transaction, is let in on B (counter 0) and keeps B's; C asks about A,
// then H about B. Whoever gives way keeps the turn of the attempt it was
// let in on, so no other attempt is let in on A before H's failure is
// counted: at most one password is checked on A, and each user's counter
// is its start plus the passwords checked on it. H in a transaction, and
// without transaction control.
TEST_F(LoginLockTest, AGiveWayKeepsTheTurnsOfAttemptsLetIn) {
    const std::string a = id_;
    const std::string b = NewUser({{"name", "Bob"}, {"pass", "pw"}});
    // The steps of a session on A and B: opens (without transaction control
    // when autoCommit), asks about first, then about second, then checks
    // the password of and counts each it was let in on, in that order.
    struct Session {
        std::shared_ptr<CQ5User> first = std::make_shared<CQ5User>();
        std::shared_ptr<CQ5User> second = std::make_shared<CQ5User>();
        std::shared_ptr<int> firstState = std::make_shared<int>(kNotAsked);
        std::shared_ptr<int> secondState = std::make_shared<int>(kNotAsked);
        std::vector<StepProcess::Step> Steps(const std::string& firstId, const std::string& secondId,
                                             bool autoCommit) const {
            auto f = first;
            auto s = second;
            auto fs = firstState;
            auto ss = secondState;
            return {[f, s, firstId, secondId, autoCommit] {
                        int r = f->LoadById(firstId.c_str());
                        if (r == 0) r = s->LoadById(secondId.c_str());
                        comDBRollback(0);
                        if (r == 0 && autoCommit) r = comDBSetAutoCommit(false);
                        return r != 0 ? -1 : BackendPid();
                    },
                    [f, fs] { return *fs = f->GetLoginLockState(false); },
                    [s, ss] { return *ss = s->GetLoginLockState(false); },
                    [f, fs] { return *fs > 0 ? f->CheckLoginLock() : kNotAsked; },
                    [s, ss] {
                        const int r = *ss > 0 ? s->CheckLoginLock() : kNotAsked;
                        comDBRollback(0);
                        return r;
                    }};
        }
    };
    for (const bool hAutoCommit : {false, true}) {
        SCOPED_TRACE(hAutoCommit ? "H without transaction control" : "H in a transaction");
        SetCounter("2", MinutesAgoSql(1));
        ASSERT_EQ(Db().Exec("UPDATE TM_USER SET login_failures = 0, login_fail_time = '' WHERE id = '" + b + "'"),
                  "");
        comDBRollback(0);
        app_->DeleteDBConnection();
        Session hs, cs;
        StepProcess h(Db().Params(), hs.Steps(a, b, hAutoCommit));
        StepProcess c(Db().Params(), cs.Steps(b, a, false));
        ASSERT_EQ(h.Opened(), 0);
        ASSERT_EQ(c.Opened(), 0);
        ASSERT_GT(h.Run(), 0);
        const int cPid = c.Run();
        ASSERT_GT(cPid, 0);
        const int hOnA = h.Run();
        const int cOnB = c.Run();
        ASSERT_EQ(hOnA, 3) << "H is let in on A";
        ASSERT_EQ(cOnB, 3) << "C is let in on B";
        // C asks about A: it waits for A's turn, or answers at once.
        c.Go();
        WaitUntil(c, "SELECT count(*) FROM pg_locks WHERE NOT granted AND pid = " + std::to_string(cPid));
        const int hOnB = h.Run();
        // Whoever keeps A's turn now counts first: C, when it got A's turn
        // on H's answer; H, while C still waits for it.
        const bool cWaits = Q("SELECT count(*) FROM pg_locks WHERE NOT granted AND pid = " +
                              std::to_string(cPid)) != "0";
        int cOnA = StepProcess::kNoResult, cCountA = 0, cCountB = 0, hCountA = 0, hCountB = 0;
        if (!cWaits) {
            cOnA = c.Result();
            cCountB = c.Run();
            cCountA = c.Run();
        }
        hCountA = h.Run();
        hCountB = h.Run();
        if (cWaits) {
            cOnA = c.Result();
            cCountB = c.Run();
            cCountA = c.Run();
        }
        ASSERT_EQ(qvtest::OpenComDB(Db().Params()), 0);
        const int checkedA = (hOnA > 0 ? 1 : 0) + (cOnA > 0 ? 1 : 0);
        const int checkedB = (hOnB > 0 ? 1 : 0) + (cOnB > 0 ? 1 : 0);
        EXPECT_LE(checkedA, 1) << "C's answer on A " << cOnA;
        EXPECT_EQ(Counter(), std::to_string(2 + checkedA)) << "every attempt let in on A is counted";
        EXPECT_EQ(Column(b, "login_failures"), std::to_string(checkedB));
        EXPECT_EQ(hOnB, appcode::kLoginLockDeadlock);
        EXPECT_EQ(hCountA, 0) << "H's failure on A makes the limit";
        EXPECT_EQ(hCountB, kNotAsked);
        EXPECT_EQ(cCountB, 3 - checkedB);
        EXPECT_EQ(cOnA, appcode::kLoginLockDeadlock);
        EXPECT_EQ(cCountA, kNotAsked);
        if (HasFatalFailure()) return;
    }
}

// K, without transaction control (or in a transaction), is let in on B
// and keeps B's turn; H, without transaction control, is let in on A
// (counter 2, limit 3) and its count waits for A's row, which C's
// transaction holds (by an UPDATE, or FOR SHARE), with the count marked;
// K asks about A and meets the mark; C asks about B. K keeps a turn, so it
// never waits for the marked count: it gives way at once, and no circle
// forms for the server to break. H's count is made, only H's password is
// checked on A, and every answer is the limit, locked or -1069.
TEST_F(LoginLockTest, AKeptTurnNeverWaitsForAMarkedCount) {
    const std::string a = id_;
    const std::string b = NewUser({{"name", "Bob"}, {"pass", "pw"}});
    const struct {
        const char* what;
        bool kAutoCommit;
        char hold;  // C's hold of A's row, as AtOnce's callers of that kind hold it
    } rounds[] = {
        {"K without transaction control, C updates", true, 'u'},
        {"K in a transaction, C updates", false, 'u'},
        {"K without transaction control, C locks FOR SHARE", true, 'h'},
        {"K in a transaction, C locks FOR SHARE", false, 'h'},
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.what);
        SetCounter("2", MinutesAgoSql(1));
        ASSERT_EQ(Db().Exec("UPDATE TM_USER SET login_failures = 0, login_fail_time = '', name_ = 'Bob' WHERE id = '" +
                            b + "'"),
                  "");
        ASSERT_EQ(Db().Exec("UPDATE TM_USER SET name_ = 'Ann' WHERE id = '" + a + "'"), "");
        comDBRollback(0);
        app_->DeleteDBConnection();
        auto kb = std::make_shared<CQ5User>();
        auto ka = std::make_shared<CQ5User>();
        auto kaState = std::make_shared<int>(kNotAsked);
        const bool kAuto = round.kAutoCommit;
        StepProcess k(Db().Params(), {[kb, ka, a, b, kAuto] {
                                          int r = kb->LoadById(b.c_str());
                                          if (r == 0) r = ka->LoadById(a.c_str());
                                          comDBRollback(0);
                                          if (r == 0 && kAuto) r = comDBSetAutoCommit(false);
                                          return r != 0 ? -1 : BackendPid();
                                      },
                                      [kb] { return kb->GetLoginLockState(false); },
                                      [ka, kaState] { return *kaState = ka->GetLoginLockState(false); },
                                      [ka, kaState] { return *kaState > 0 ? ka->CheckLoginLock() : kNotAsked; },
                                      [kb] {
                                          const int r = kb->CheckLoginLock();
                                          comDBRollback(0);
                                          return r;
                                      }});
        auto ha = std::make_shared<CQ5User>();
        StepProcess h(Db().Params(), {[ha, a] {
                                          int r = ha->LoadById(a.c_str());
                                          comDBRollback(0);
                                          if (r == 0) r = comDBSetAutoCommit(false);
                                          return r != 0 ? -1 : BackendPid();
                                      },
                                      [ha] { return ha->GetLoginLockState(false); },
                                      [ha] { return ha->CheckLoginLock(); }});
        auto cb = std::make_shared<CQ5User>();
        auto cbState = std::make_shared<int>(kNotAsked);
        const char hold = round.hold;
        StepProcess c(Db().Params(), {[cb, a, b, hold] {
                                          int r = cb->LoadById(b.c_str());
                                          comDBRollback(0);
                                          if (r == 0) r = HoldRow(hold, a);
                                          return r != 0 ? -1 : BackendPid();
                                      },
                                      [cb, cbState] { return *cbState = cb->GetLoginLockState(false); },
                                      [cb, cbState] {
                                          const int r = *cbState > 0 ? cb->CheckLoginLock() : kNotAsked;
                                          comDBRollback(0);
                                          return r;
                                      }});
        ASSERT_EQ(k.Opened(), 0);
        ASSERT_EQ(h.Opened(), 0);
        ASSERT_EQ(c.Opened(), 0);
        const int kPid = k.Run();
        const int hPid = h.Run();
        ASSERT_GT(kPid, 0);
        ASSERT_GT(hPid, 0);
        ASSERT_EQ(k.Run(), 3) << "K is let in on B";
        ASSERT_EQ(h.Run(), 3) << "H is let in on A";
        const int cPid = c.Run();
        ASSERT_GT(cPid, 0);
        auto waits = [](int pid) { return "SELECT count(*) FROM pg_locks WHERE NOT granted AND pid = " + std::to_string(pid); };
        // H's count waits for A's row; K asks about A; C asks about B.
        h.Go();
        WaitUntil(h, waits(hPid));
        k.Go();
        WaitUntil(k, waits(kPid));
        c.Go();
        WaitUntil(c, waits(cPid));
        const int kOnA = k.Result();
        const int kCountA = k.Run();
        const int kCountB = k.Run();
        const int cOnB = c.Result();
        const int cCountB = c.Run();
        const int hCountA = h.Result();
        ASSERT_EQ(qvtest::OpenComDB(Db().Params()), 0);
        const int checkedA = 1 + (kOnA > 0 ? 1 : 0);
        const int checkedB = 1 + (cOnB > 0 ? 1 : 0);
        EXPECT_EQ(hCountA, 0) << "H's count is made";
        EXPECT_EQ(checkedA, 1) << "K's answer on A " << kOnA;
        EXPECT_EQ(Counter(), std::to_string(2 + checkedA));
        EXPECT_EQ(Column(b, "login_failures"), std::to_string(checkedB));
        for (const int state : {kOnA, cOnB}) {
            EXPECT_TRUE(state == 3 || state == appcode::kLockedForNow || state == appcode::kLoginLockDeadlock)
                << state;
        }
        EXPECT_EQ(kOnA, appcode::kLoginLockDeadlock) << "K gives way at once";
        EXPECT_EQ(kCountA, kNotAsked);
        EXPECT_EQ(kCountB, 2);
        EXPECT_EQ(cOnB, 3);
        EXPECT_EQ(cCountB, 1);
        if (HasFatalFailure()) return;
    }
}

// A count that the server breaks as a deadlock's victim is made again,
// within the statement time-out from its start. S keeps B's turn (let in
// on B) and counts a failed login of A that no check let in; X's
// transaction holds A's row and waits for B's turn. S has the shorter
// deadlock_timeout, so each of its waits for A's row is the one broken.
// When X's wait ends (its own time-out of 2 s), the count is made: -1069
// (the check gave way), the counter raised. While X waits on (time-out
// 60 s), the count gives up within S's time-out of 3 s: nothing counted.
TEST_F(LoginLockTest, ACountTheServerBreaksIsMadeAgainWithinTheTimeOut) {
    const std::string a = id_;
    const std::string b = NewUser({{"name", "Bob"}, {"pass", "pw"}});
    // A session's deadlock_timeout and statement time-out.
    auto prepare = [](const char* deadlock, int timeoutSec) {
        int r = comDBSetAutoCommit(false);
        const std::string sql = std::string("SET deadlock_timeout TO '") + deadlock + "'";
        if (r == 0) r = comDBExecute(sql.c_str(), nullptr, nullptr, 0);
        int t = comDBSetAutoCommit(true);
        comDBGetConnection()->SetStatementTimeout(timeoutSec);
        return r != 0 || t != 0 ? -1 : BackendPid();
    };
    const struct {
        const char* what;
        int xTimeoutSec;
        bool counted;
    } cases[] = {
        {"the row holder's wait ends", 2, true},
        {"the row holder waits on", 60, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetCounter("1", MinutesAgoSql(1));
        ASSERT_EQ(Db().Exec("UPDATE TM_USER SET login_failures = 0, login_fail_time = '' WHERE id = '" + b + "'"),
                  "");
        comDBRollback(0);
        app_->DeleteDBConnection();
        auto sa = std::make_shared<CQ5User>();
        auto sb = std::make_shared<CQ5User>();
        StepProcess s(Db().Params(), {[sa, sb, a, b, prepare] {
                                          int r = sa->LoadById(a.c_str());
                                          if (r == 0) r = sb->LoadById(b.c_str());
                                          comDBRollback(0);
                                          return r != 0 ? -1 : prepare("100ms", 3);
                                      },
                                      [sb] { return sb->GetLoginLockState(false); },
                                      [sa] { return sa->CheckLoginLock(); },
                                      [sb] {
                                          const int r = sb->CheckLoginLock();
                                          comDBRollback(0);
                                          return r;
                                      }});
        const int xTimeout = c.xTimeoutSec;
        StepProcess x(Db().Params(), {[a, prepare, xTimeout] {
                                          const int pid = prepare("1min", xTimeout);
                                          int r = comDBExecute("UPDATE TM_USER SET name_ = name_ WHERE id = $1",
                                                               a.c_str(), nullptr, 0);
                                          return r != 0 ? -1 : pid;
                                      },
                                      [b] {
                                          CQ5User u;
                                          u.SetId(b.c_str());
                                          const int r = u.GetLoginLockState(false);
                                          comDBRollback(0);
                                          return r;
                                      }});
        ASSERT_EQ(s.Opened(), 0);
        ASSERT_EQ(x.Opened(), 0);
        ASSERT_GT(s.Run(), 0);
        const int xPid = x.Run();
        ASSERT_GT(xPid, 0);
        ASSERT_EQ(s.Run(), 3) << "S is let in on B";
        x.Go();
        WaitUntil(x, "SELECT count(*) FROM pg_locks WHERE NOT granted AND pid = " + std::to_string(xPid));
        const int64_t started = platform::NowMsec();
        const int counted = s.Run();
        const int64_t elapsed = platform::NowMsec() - started;
        EXPECT_EQ(s.Run(), 2) << "S's failure on B";
        const int asked = x.Result();
        ASSERT_EQ(qvtest::OpenComDB(Db().Params()), 0);
        if (c.counted) {
            EXPECT_EQ(counted, appcode::kLoginLockDeadlock);
            EXPECT_EQ(Counter(), "2") << "the count is made";
            EXPECT_TRUE(asked == dbcode::kDbTimeoutSelect || asked == dbcode::kDbTimeoutChange) << asked;
        } else {
            EXPECT_TRUE(counted == appcode::kLoginLockDeadlock || counted == dbcode::kDbTimeoutSelect ||
                        counted == dbcode::kDbTimeoutChange)
                << counted;
            EXPECT_EQ(Counter(), "1");
            EXPECT_LT(elapsed, 5000) << "the count gives up within its time-out";
            EXPECT_EQ(asked, 3) << "X gets B's turn once S's attempt on B is decided";
        }
        if (HasFatalFailure()) return;
    }
}

// Rounds of 8 to 16 callers started together on two users (limit 3,
// counters 0): without transaction control, in a transaction, in a
// transaction that first updated one user's row; some ask about both users
// in one unit of work, in either order, and count each failure they were
// let in on. Per user, the counter equals the passwords checked and never
// passes the limit, each count of an attempt let in is made, and every
// lock state and count is one the lock gives.
TEST_F(LoginLockTest, CallersOfTwoUsersNeverPassTheLimit) {
    const std::string ids[2] = {id_, NewUser({{"name", "Bob"}, {"pass", "pw"}})};
    // A fixed pseudo-random sequence: the same rounds every run.
    uint32_t seed = 59;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int round = 0; round < 12; ++round) {
        std::vector<UsersCaller> callers;
        const uint32_t count = 8 + next(9);
        std::string shown;
        for (uint32_t i = 0; i < count; ++i) {
            UsersCaller caller{"alu"[next(3)], static_cast<int>(next(2)), {}};
            switch (next(4)) {
            case 0: caller.users = {0}; break;
            case 1: caller.users = {1}; break;
            case 2: caller.users = {0, 1}; break;
            default: caller.users = {1, 0}; break;
            }
            shown += std::string(" ") + caller.mode + (caller.mode == 'u' ? std::to_string(caller.updated) : "") + ":";
            for (const int u : caller.users) shown += "AB"[u];
            callers.push_back(caller);
        }
        SCOPED_TRACE("round " + std::to_string(round) + shown);
        ASSERT_EQ(Db().Exec("UPDATE TM_USER SET login_failures = 0, login_fail_time = ''"), "");
        const std::vector<UsersOutcome> outcomes = UsersAtOnce(callers, ids);
        for (int u = 0; u < 2; ++u) {
            SCOPED_TRACE(std::string("user ") + "AB"[u]);
            int checked = 0;
            std::vector<int> counts;
            for (const UsersOutcome& o : outcomes) {
                const int state = o.state[u];
                EXPECT_TRUE(state == kNotAsked || state == 3 || state == appcode::kLockedForNow ||
                            state == appcode::kLoginLockDeadlock)
                    << state;
                if (state > 0 && state != kNotAsked) {
                    ++checked;
                    counts.push_back(o.count[u]);
                } else {
                    EXPECT_EQ(o.count[u], kNotAsked);
                }
            }
            std::sort(counts.begin(), counts.end());
            std::vector<int> left;
            for (int i = 3 - checked; i < 3; ++i) left.push_back(i);
            EXPECT_LE(checked, 3);
            EXPECT_EQ(counts, left) << "each count of an attempt let in is made";
            EXPECT_EQ(Column(ids[u], "login_failures"), std::to_string(checked));
        }
        if (HasFailure()) return;
    }
}

// Callers that lock two users' rows in opposite orders deadlock whatever
// the lock does; the server breaks it. The victim gets a code of its own,
// and a failed login that was the victim is counted after all. The
// session that waits second detects the deadlock (it has the shorter
// deadlock_timeout), so the victim is known.
TEST_F(LoginLockTest, ADeadlockTheServerBreaksStillCountsTheFailure) {
    const std::string x = id_;
    const std::string y = NewUser({{"name", "Bob"}, {"pass", "pw"}});
    auto suspend = [](const std::string& id) {
        return [id] {
            CQ5User h;
            return h.SetSuspended(id.c_str(), "1");
        };
    };
    auto deadlockTimeout = [](const char* value) {
        return [value] {
            const std::string sql = std::string("SET deadlock_timeout TO '") + value + "'";
            int r = comDBSetAutoCommit(false);
            if (r == 0) r = comDBExecute(sql.c_str(), nullptr, nullptr, 0);
            int a = comDBSetAutoCommit(true);
            return r != 0 ? r : a;
        };
    };
    for (const bool loginIsVictim : {true, false}) {
        SCOPED_TRACE(loginIsVictim ? "the failed login is the victim" : "the state check is the victim");
        ASSERT_EQ(Db().Exec("UPDATE TM_USER SET user_state = '0', login_failures = 0, login_fail_time = ''"), "");
        comDBRollback(0);
        app_->DeleteDBConnection();
        auto login = std::make_shared<CQ5User>();
        // Holds x's row, then fails a login of y.
        StepProcess failing(Db().Params(),
                            {deadlockTimeout(loginIsVictim ? "100ms" : "1min"),
                             [login, y] { return login->LoadById(y.c_str()); }, suspend(x),
                             [login] { return login->CheckLoginLock(); }});
        // Holds y's row, then asks for x's state.
        StepProcess asking(Db().Params(), {deadlockTimeout(loginIsVictim ? "1min" : "100ms"), suspend(y), [x] {
                                               CQ5User h;
                                               h.SetId(x.c_str());
                                               int r = h.GetLoginLockState(false);
                                               if (r < 0) {
                                                   comDBRollback(0);
                                               } else {
                                                   int c = comDBCommit();
                                                   if (c != 0) r = c;
                                               }
                                               return r;
                                           }});
        ASSERT_EQ(failing.Opened(), 0);
        ASSERT_EQ(asking.Opened(), 0);
        ASSERT_EQ(failing.Run(), 0);
        ASSERT_EQ(asking.Run(), 0);
        ASSERT_EQ(failing.Run(), 0);
        ASSERT_EQ(failing.Run(), 0);
        ASSERT_EQ(asking.Run(), 0);
        StepProcess& first = loginIsVictim ? asking : failing;
        StepProcess& second = loginIsVictim ? failing : asking;
        first.Go();
        WaitForLockWaits(1);
        second.Go();
        const int firstResult = first.Result();
        const int secondResult = second.Result();
        const int failed = loginIsVictim ? secondResult : firstResult;
        const int asked = loginIsVictim ? firstResult : secondResult;
        ASSERT_EQ(qvtest::OpenComDB(Db().Params()), 0);
        if (loginIsVictim) {
            EXPECT_EQ(failed, appcode::kLoginLockDeadlock);
            EXPECT_EQ(asked, 3);
        } else {
            EXPECT_EQ(failed, 2);
            EXPECT_EQ(asked, appcode::kLoginLockDeadlock);
        }
        EXPECT_EQ(Column(y, "login_failures"), "1") << "the failed login counts";
        EXPECT_EQ(Column(x, "login_failures"), "0");
    }
    ASSERT_EQ(Db().Exec("UPDATE TM_USER SET user_state = '0'"), "");
}

// A caller that holds the user's row and then waits for the user's turn (a
// program of the suite that takes the turn without the lock's check, or
// callers that wait for one another through other rows) deadlocks with a
// failed login whose check holds the turn and waits for the row. The
// server breaks it, the failed login being the victim (it has the shorter
// deadlock_timeout). The failure is counted all the same, and the login is
// told so (-1069): its count waits for the row with the turn let go (and
// the count marked), so the other caller's next turn closes no circle.
TEST_F(LoginLockTest, AFailureWhoseCheckMeetsADeadlockIsCounted) {
    const std::string id = id_;
    SetCounter("1", MinutesAgoSql(1));
    comDBRollback(0);
    app_->DeleteDBConnection();
    auto login = std::make_shared<CQ5User>();
    // The failed login's session: its pid, and the shorter deadlock_timeout.
    auto prepare = [] {
        const int pid = BackendPid();
        int r = pid > 0 ? 0 : -1;
        int s = comDBSetAutoCommit(false);
        if (r == 0 && s == 0) r = comDBExecute("SET deadlock_timeout TO '100ms'", nullptr, nullptr, 0);
        comDBSetAutoCommit(true);
        return r != 0 ? -1 : pid;
    };
    StepProcess failing(Db().Params(), {prepare, [login, id] { return login->LoadById(id.c_str()); },
                                        [login] { return login->CheckLoginLock(); }});
    ASSERT_EQ(failing.Opened(), 0);
    const int pid = failing.Run();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(failing.Run(), 0);

    // The other caller, on a connection of the test's own.
    const qvtest::PgParams& p = Db().Params();
    const char* keys[] = {"host", "port", "user", "password", "dbname", nullptr};
    const char* values[] = {p.host.c_str(),     p.port.c_str(),   p.user.c_str(),
                            p.password.c_str(), p.dbname.c_str(), nullptr};
    std::unique_ptr<PGconn, void (*)(PGconn*)> other(PQconnectdbParams(keys, values, 0), PQfinish);
    ASSERT_EQ(PQstatus(other.get()), CONNECTION_OK) << PQerrorMessage(other.get());
    auto run = [&other](const std::string& sql) {
        PGresult* r = PQexec(other.get(), sql.c_str());
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        PQclear(r);
        return ok;
    };
    const std::string turn = "5103, hashtext('" + id + "')";
    ASSERT_TRUE(run("SET deadlock_timeout TO '1min'"));
    ASSERT_TRUE(run("BEGIN"));
    ASSERT_TRUE(run("UPDATE TM_USER SET name_ = name_ WHERE id = '" + id + "'"));
    // What the failed login waits for once it waits: "advisory" (the turn)
    // or another kind (the row); "" once it has ended.
    auto waitsFor = [this, pid, &failing]() -> std::string {
        const std::string sql =
            "SELECT locktype FROM pg_locks WHERE NOT granted AND pid = " + std::to_string(pid);
        for (int polls = 0; polls < 6000; ++polls) {
            if (failing.HasResult()) return "";
            const std::string kind = Q(sql);
            if (!kind.empty()) return kind;
            usleep(10 * 1000);
        }
        ADD_FAILURE() << "the failed login neither waits nor ends";
        return "";
    };

    failing.Go();
    // The check waits for the row holding the turn; the other caller's
    // wait for the turn closes the circle, and the check is broken.
    EXPECT_EQ(waitsFor(), "transactionid");
    ASSERT_TRUE(run("SELECT pg_advisory_lock(" + turn + ")"));
    // The count waits for the turn, then for the row without it.
    EXPECT_EQ(waitsFor(), "advisory");
    ASSERT_TRUE(run("SELECT pg_advisory_unlock(" + turn + ")"));
    for (int polls = 0; polls < 6000 && waitsFor() == "advisory"; ++polls) usleep(10 * 1000);
    EXPECT_EQ(waitsFor(), "transactionid");
    const std::string mine = " AND pid = " + std::to_string(pid);
    EXPECT_EQ(TurnLocks(id, true, mine), "0") << "the count waits for the row without the turn";
    EXPECT_EQ(Q("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND classid = 5104 AND granted" + mine),
              "1")
        << "the count is marked";
    // The other caller's turn comes at once: no circle.
    ASSERT_TRUE(run("SELECT pg_advisory_lock(" + turn + ")"));
    EXPECT_EQ(waitsFor(), "transactionid");
    ASSERT_TRUE(run("ROLLBACK"));
    ASSERT_TRUE(run("SELECT pg_advisory_unlock_all()"));
    other.reset();
    const int failed = failing.Result();
    ASSERT_EQ(qvtest::OpenComDB(Db().Params()), 0);
    EXPECT_EQ(failed, appcode::kLoginLockDeadlock);
    EXPECT_EQ(Counter(), "2") << "the failure counts";
}

// A reset held for a failure in the same transaction ends with that
// transaction: after a commit or a rollback a failure counts on from the
// row as stored, also when another process counted one in the very second
// of the counter the reset replaced.
TEST_F(LoginLockTest, AHeldResetEndsWithItsTransaction) {
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        SetCounter("1", "to_char(now() at time zone 'UTC', 'YYYYMMDDHH24MISS')");
        const std::string stamp = Column(id_, "login_fail_time");
        auto u = Loaded();
        EXPECT_EQ(u->GetLoginLockState(true), 3);
        if (commit) {
            ASSERT_EQ(comDBCommit(), 0);
            EXPECT_EQ(Counter(), "0");
            // Another process: one failure, stamped in the same second.
            SetCounter("1", "'" + stamp + "'");
        } else {
            comDBRollback(0);
            EXPECT_EQ(Counter(), "1");
        }
        EXPECT_EQ(u->CheckLoginLock(), 1);
        EXPECT_EQ(Counter(), "2");
    }
}

// A reset made inside a savepoint stands only while that savepoint's work
// does. Rolled back to the savepoint (or to one enclosing it, also after
// it was released), the reset is undone for good: the failure then counts
// on from the counter as it was (limit 3, counter 2: the user is locked).
// A savepoint released keeps the reset in the transaction; the count's
// rollback undoes it and it is made again, as a reset outside any
// savepoint is.
TEST_F(LoginLockTest, AResetUndoneByARollbackToASavepointStaysUndone) {
    const struct {
        const char* what;
        std::vector<const char*> before;
        std::vector<const char*> after;
        int result;
        const char* counter;
    } cases[] = {
        {"rolled back to its savepoint", {"SAVEPOINT s"}, {"ROLLBACK TO SAVEPOINT s"}, 0, "3"},
        {"its savepoint released", {"SAVEPOINT s"}, {"RELEASE SAVEPOINT s"}, 2, "1"},
        {"released, then the enclosing savepoint rolled back",
         {"SAVEPOINT o", "SAVEPOINT i"},
         {"RELEASE SAVEPOINT i", "ROLLBACK TO SAVEPOINT o"},
         0,
         "3"},
        {"rolled back to its savepoint, then the user's row changed",
         {"SAVEPOINT s"},
         {"ROLLBACK TO SAVEPOINT s", "UPDATE TM_USER SET name_ = 'Ann' WHERE id = $1"},
         0,
         "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        comDBRollback(0);
        SetCounter("2", MinutesAgoSql(1));
        auto u = Loaded();
        for (const char* sql : c.before) ASSERT_EQ(comDBExecute(sql, nullptr, nullptr, 0), 0) << sql;
        EXPECT_EQ(u->GetLoginLockState(true), 3);
        for (const char* sql : c.after) {
            const bool withId = strstr(sql, "$1") != nullptr;
            ASSERT_EQ(comDBExecute(sql, withId ? id_.c_str() : nullptr, nullptr, 0), 0) << sql;
        }
        EXPECT_EQ(u->CheckLoginLock(), c.result);
        EXPECT_EQ(Counter(), c.counter);
    }
}

TEST_F(LoginLockTest, ExpiryAndReset) {
    SetCounter("4", MinutesAgoSql(11));
    auto u = Loaded();
    EXPECT_FALSE(u->IsLoginLocked());
    EXPECT_EQ(u->GetLoginLockState(false), 3);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Counter(), "0");

    // Another process reset the counter first: it counts as reset.
    SetCounter("4", MinutesAgoSql(11));
    auto late = Loaded();
    SetCounter("0", "''");
    EXPECT_EQ(late->GetLoginLockState(false), 3);
    EXPECT_STREQ(late->LoginFailures().Get(), "0");
    ASSERT_EQ(comDBCommit(), 0);

    // Below the limit the reset flag clears the counter.
    SetCounter("2", MinutesAgoSql(1));
    EXPECT_EQ(Loaded()->GetLoginLockState(false), 3);
    EXPECT_EQ(Counter(), "2");
    EXPECT_EQ(Loaded()->GetLoginLockState(true), 3);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Counter() + " [" + Column(id_, "login_fail_time") + "]", "0 []");
}

TEST_F(LoginLockTest, WithoutResetTimeTheLockLastsUntilReset) {
    Settings("3", "0");
    SetCounter("3", MinutesAgoSql(600));
    auto u = Loaded();
    EXPECT_EQ(u->GetLoginLockState(false), appcode::kLockedUntilReset);
    EXPECT_EQ(u->CheckLoginLock(), appcode::kLockedUntilReset);
    EXPECT_EQ(Counter(), "3") << "not counted";
    EXPECT_TRUE(u->IsLoginLocked());
    // Without a limit there is no lock.
    Settings("", "");
    EXPECT_EQ(Loaded()->CheckLoginLock(), 0);
    EXPECT_FALSE(Loaded()->IsLoginLocked());
    EXPECT_EQ(Counter(), "3");
}

TEST_F(LoginLockTest, TheLastLoginTime) {
    CQ5User u;
    // Outside a transaction the stamp is kept whatever follows.
    ASSERT_EQ(u.UpdateLoginLastTime(id_.c_str(), false), 0);
    comDBRollback(0);
    const std::string stamp = Column(id_, "login_last_time");
    EXPECT_EQ(stamp.size(), 14u) << stamp;
    ASSERT_EQ(Db().Exec("UPDATE TM_USER SET login_last_time = NULL"), "");
    ASSERT_EQ(u.UpdateLoginLastTime(id_.c_str(), true), 0);
    comDBRollback(0);
    EXPECT_EQ(Column(id_, "login_last_time"), "null");
    EXPECT_EQ(u.UpdateLoginLastTime("nosuchuser", true), objcode::kNoRow);
}

}  // namespace
