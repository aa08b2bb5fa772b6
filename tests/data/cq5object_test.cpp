// The record base and its statement sets against a real server, through a
// small note record of the tests' own (table qv_note, made by the tests):
// load, insert with fresh keys, update and delete after their row lock, the
// empty-key refusals, dependent records and the hooks' order.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/cddbconnection.h"
#include "data/cq5datadb.h"
#include "data/cq5dbdataio.h"
#include "data/cq5number.h"
#include "data/cq5object.h"
#include "data/cq5string.h"
#include "data/q5comdb.h"
#include "data/q5objcodes.h"
#include "platform/ptime.h"
#include "support/pgfixture.h"
#include "support/recordingconnection.h"
#include "support/testappcontext.h"
#include "support/valuecontext.h"
#include "util/comerrlog.h"
#include "util/comid.h"
#include "util/comlog.h"

namespace {

// These lines are shared by all tests of the program that capture diagnostics. SetUp empties them,
// and tests empty them again before a step whose own lines they want to examine.
std::vector<std::string>& g_lines = qvtest::DiagCapture::Lines();
constexpr auto KeepLine = &qvtest::DiagCapture::Keep;
// Statements sent by the code under test are recorded here. Those the fixture runs through Db()
// are not, so a test can query the server from a second session in the middle of an update without
// disturbing the expected list.
std::vector<std::string>& g_sql = qvtest::RecordingConnection::Statements();

bool AnyLineHas(const std::string& part) { return qvtest::DiagCapture::AnyLineHas(part); }

bool AnySqlHas(const std::string& part) { return qvtest::RecordingConnection::AnyStatementHas(part); }

using qvtest::RecordingConnection;

const char kNoteTable[] = "qv_note";

// A note: title, memo and a counter, keyed by a 12-character id.
class TestNote : public CQ5Object {
public:
    using Probe = std::function<void(const char* step, CQ5DataDB* statement)>;

    TestNote() { ClearFields(); }

    int SetTable(CQ5DataDB* s) override { return s->table.Set(kNoteTable); }
    // With an empty selectList no column is added and the statement reads SELECT *. Tests fill the
    // list to see what happens when a column is absent from the row.
    int SelectColumns(CQ5DataDB* s) override {
        for (const char* c : selectList) {
            int r = s->AddSelectColumn(c);
            if (r != 0) return r;
        }
        return 0;
    }
    // The order of these calls is the order of the columns in the INSERT and UPDATE texts the
    // tests compare. The first failing code stops the rest and is returned. An empty memo or
    // counter is written as NULL.
    int BindColumns(CQ5DataDB* s) override {
        int r = s->SetItemFrom("title", &title);
        if (r == 0) r = s->SetItemFrom("memo", &memo);
        if (r == 0) r = s->SetItemIntObj("counter", &counter);
        return r;
    }
    int ReadFrom(CQ5DataDB* s) override {
        steps.push_back("ReadFrom");
        // Only the code of this first column can end the read. The codes of the next two are
        // dropped, so a column that was not selected leaves its member as it was instead of
        // failing the load.
        int r = s->GetItem("title", &title);
        if (objcode::EndsRead(r)) {
            comErrLog("[%s:%d] ret=[%d]", "testnote", 1, r);
            return r;
        }
        s->GetItem("memo", &memo);
        s->GetItem("counter", &counter);
        return ReadTimes(s);
    }
    // The id and the recorded steps are left alone. That is why a load without a row can reset the
    // fields while the key that was looked for can still be read.
    void ClearFields() override {
        title.Clear();
        memo.Clear();
        counter.Clear();
    }
    int SetField(const char* name, const char* value) override {
        if (strcasecmp(name, "id") == 0) return SetId(value);
        if (strcasecmp(name, "title") == 0) return title.Set(value);
        if (strcasecmp(name, "memo") == 0) return memo.Set(value);
        if (strcasecmp(name, "counter") == 0) return counter.Set(value);
        // Names this record does not know go to the base, which answers kUnknownField. The
        // comparisons above ignore case, so "TITLE" sets the title.
        return CQ5Object::SetField(name, value);
    }
    int BeforeUpdate(CQ5DataDB*) override {
        steps.push_back("BeforeUpdate");
        // A code other than 0 makes BeginUpdate give up before the row is locked and before a
        // statement is sent.
        return refuseUpdate;
    }
    int BeforeWrite(CQ5DataDB* s) override {
        steps.push_back("BeforeWrite");
        // During an update this is the moment between the row lock and the UPDATE, so the probe
        // can look at the locks from another session.
        if (probe) probe("write", s);
        return 0;
    }
    int BindKey(CQ5DataDB* s, const CQ5Id* idValue) override {
        // A delete does not pass through BeforeWrite, so binding its key is the point where the
        // probe can run after the lock and before the DELETE. The test of the kind keeps the
        // locking SELECT, which binds a key too, from setting it off.
        if (s->kind == kStmtDelete && probe) probe("delete", s);
        return CQ5Object::BindKey(s, idValue);
    }
    bool OnExecuted(CQ5DataDB*) override {
        steps.push_back("OnExecuted");
        return true;
    }
    int OnInserted(CQ5DataDB*) override { return Step("OnInserted"); }
    int OnUpdated(CQ5DataDB*) override { return Step("OnUpdated"); }
    int OnDeleted(CQ5DataDB*) override { return Step("OnDeleted"); }
    int AfterRead(CQ5DataDB*) override { return Step("AfterRead"); }

    int Step(const char* name) {
        steps.push_back(name);
        return 0;
    }

    CQ5MiddleStr title;
    CQ5String memo;
    CQ5Int counter;
    std::vector<const char*> selectList;
    std::vector<std::string> steps;
    Probe probe;
    int refuseUpdate = 0;
};

// A dependent line of a note: no key of its own, selected by (id, line).
class TestNoteLine : public CQ5Object {
public:
    int SetTable(CQ5DataDB* s) override { return s->table.Set("qv_note_line"); }
    // The pair (id, line) names one row. The conditions serve the locking SELECT, the UPDATE and
    // the DELETE, and an INSERT appends them as columns after the text and the times, as the
    // expected statements show.
    int SetWhere(CQ5DataDB* s) override {
        int r = s->SetKey("id", &IdValue());
        if (r == 0) r = s->SetKeyNumber("line", line);
        return r;
    }
    int BindColumns(CQ5DataDB* s) override { return s->SetItem("text", text.c_str()); }
    int SetField(const char* name, const char* value) override {
        if (strcasecmp(name, "id") == 0) return SetId(value);
        return CQ5Object::SetField(name, value);
    }

    int line = 0;
    std::string text;
};

// A member of a note: rows keyed by the note's id and a user's sid_assign.
class TestNoteAssign : public CQ5Object {
public:
    int SetTable(CQ5DataDB* s) override { return s->table.Set("qv_note_assign"); }
    // The note's id is written as an ordinary column here; the other half of the key, sid_assign,
    // is supplied by the call that inserts or deletes.
    int BindColumns(CQ5DataDB* s) override { return s->SetItemFrom("id", &IdValue()); }
};

// A note found by its title, given as the SELECT's parameter $1.
class TestNoteByTitle : public TestNote {
public:
    int SetWhere(CQ5DataDB* s) override {
        // The raw kind puts $1 into the condition without quotes. The value itself travels
        // separately through GetSelectParam.
        s->eqList.Append("title", "$1", kCondRaw);
        return 0;
    }
    const char* GetSelectParam(CQ5DataDB*) override { return wanted.c_str(); }
    std::string wanted;
};

long long g_clock = 0;
// This stands in for the real wait between two attempts at a key. It moves the fake clock by the
// time asked for, so the tests do not sleep and can read from g_clock how long was waited.
void MoveClock(unsigned msec) {
    g_clock += msec;
    platform::SetClockForTest(g_clock);
}
// With this wait the clock stands still, so a new attempt gets the same millisecond and the same
// key again.
void KeepClock(unsigned) {}

class RecordTest : public qvtest::PgTest {
protected:
    void SetUp() override {
        PgTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function. Without this test the
        // lines below would go on with a server connection that may not exist.
        if (HasFatalFailure()) return;
        g_lines.clear();
        g_sql.clear();
        comSetErrLogSink(KeepLine);
        app_ = std::make_unique<qvtest::TestAppContext>(
            std::map<std::string, std::string>{{"retrycnt", "1"}, {"dbtimeout", "30"}},
            [] { return std::make_unique<RecordingConnection>(); });
        // The tables are dropped first because an earlier run may have left them. Exec returns the
        // error text, so an empty string means that every statement in the batch succeeded.
        ASSERT_EQ(Db().Exec("DROP TABLE IF EXISTS qv_note; DROP TABLE IF EXISTS qv_note_line;"
                            "CREATE TABLE qv_note (id varchar(12) PRIMARY KEY, title varchar(400),"
                            " memo text, counter integer, created_time varchar(14),"
                            " updated_time varchar(14));"
                            "CREATE TABLE qv_note_line (id varchar(12), line integer, text text,"
                            " created_time varchar(14), updated_time varchar(14),"
                            " PRIMARY KEY (id, line));"
                            "DROP TABLE IF EXISTS qv_note_assign;"
                            "CREATE TABLE qv_note_assign (id varchar(12), sid_assign varchar(12),"
                            " created_time varchar(14), updated_time varchar(14),"
                            " PRIMARY KEY (id, sid_assign));"
                            "INSERT INTO qv_note VALUES"
                            " ('note00000001','first','m1',1,'20240101000000','20240102000000'),"
                            " ('note00000002','second',NULL,2,'20240101000000','20240101000000')"),
                  "");
        ASSERT_EQ(qvtest::OpenComDB(Db().Params()), 0);
        // Anything recorded while the connection was opened is dropped, so a test can compare the
        // whole list from its first entry.
        g_sql.clear();
    }
    // The rollback comes first, while the context still exists. It releases row locks a test left
    // behind, which would otherwise block the DROP TABLE of the next SetUp. The key wait and the
    // clock are global and must be put back for later tests.
    void TearDown() override {
        comDBRollback(0);
        cq5SetKeyWaitForTest(nullptr);
        platform::ResetClockForTest();
        app_.reset();
        comSetErrLogSink(nullptr);
    }

    std::string Q(const std::string& sql) {
        std::string error;
        std::string v = Db().Query(sql, &error);
        // A function that returns a value cannot use ASSERT, so a failed query is noted here and
        // the caller goes on with what came back. The query runs in the fixture's own session and
        // sees committed rows only.
        EXPECT_EQ(error, "") << sql;
        return v;
    }
    // The row of that key is locked by another session (ours): a second
    // session skips it.
    bool RowLocked(const std::string& id) {
        // SKIP LOCKED leaves out a row that another session holds, so a count of 0 means locked. A
        // missing row gives 0 as well, so the id must belong to an existing row. The lock taken by
        // the query itself ends with the statement.
        return Q("SELECT count(*) FROM (SELECT id FROM qv_note WHERE id='" + id +
                 "' FOR UPDATE SKIP LOCKED) s") == "0";
    }
    // The table locks that other sessions of this database hold on qv_note
    // (a relation of another database may have the same oid).
    std::string TableLocks() {
        // The fixture's own backend is left out because its queries take locks too. Without a lock
        // string_agg gives NULL, which becomes an empty text, and the inner ORDER BY keeps the
        // list of modes stable.
        return Q("SELECT coalesce(string_agg(l.mode, ',' ORDER BY l.mode), '') FROM pg_locks l"
                 " JOIN pg_class c ON c.oid = l.relation"
                 " WHERE c.relname = 'qv_note' AND l.pid <> pg_backend_pid()"
                 " AND l.database = (SELECT oid FROM pg_database WHERE datname = current_database())");
    }

    std::unique_ptr<qvtest::TestAppContext> app_;
};

TEST_F(RecordTest, LoadsByIdAndByConditions) {
    TestNote n;
    ASSERT_EQ(n.LoadById("note00000001"), 0);
    EXPECT_STREQ(n.title.Get(), "first");
    EXPECT_STREQ(n.memo.Get(), "m1");
    EXPECT_STREQ(n.counter.Get(), "1");
    EXPECT_STREQ(n.GetCreatedTime(), "20240101000000");
    EXPECT_STREQ(n.GetUpdatedTime(), "20240102000000");
    // A load runs these two hooks and not OnExecuted, which the tests see after an INSERT, UPDATE
    // or DELETE.
    EXPECT_EQ(n.steps, (std::vector<std::string>{"ReadFrom", "AfterRead"}));
    EXPECT_EQ(n.GetStatementIndex(), -1) << "the set ended with the call";
    ASSERT_EQ(g_sql.size(), 1u);
    EXPECT_EQ(g_sql[0], "SELECT * FROM qv_note WHERE id='note00000001'");

    // No row: the members are back at their defaults, the id stays.
    EXPECT_EQ(n.LoadById("nosuchnote00"), objcode::kNoRow);
    EXPECT_STREQ(n.title.Get(), "");
    EXPECT_STREQ(n.GetCreatedTime(), "");
    EXPECT_STREQ(n.GetId(), "nosuchnote00");
    EXPECT_TRUE(g_lines.empty()) << g_lines[0];

    // Keys that cannot be set run no statement.
    g_sql.clear();
    // The key has 13 characters where 12 are allowed. It is refused when the id is set, before a
    // statement exists.
    EXPECT_EQ(n.LoadById("note000000013"), -62);
    EXPECT_EQ(n.LoadById("no'te"), -10007);
    EXPECT_EQ(n.LoadById(nullptr), objcode::kMissing);
    EXPECT_TRUE(g_sql.empty());
    EXPECT_TRUE(AnyLineHas("[cq5object][629]ret[-62]id[note000000013]"));
    EXPECT_TRUE(AnyLineHas("[cq5dbdataio_z:149]ret[-62]"));

    // A quote in a key never reaches the SQL text unescaped.
    TestNote q;
    q.IdValue().SetWidth(0);
    EXPECT_EQ(q.LoadById("1 OR 1=1"), -13006);

    // A selected column set: the first column missing ends nothing.
    TestNote some;
    // The counter is missing from this row, and ReadFrom ignores the code for it, so the load
    // still succeeds.
    some.selectList = {"title", "id"};
    ASSERT_EQ(some.LoadById("note00000002"), 0);
    EXPECT_STREQ(some.title.Get(), "second");
    EXPECT_STREQ(some.counter.Get(), "") << "not selected: left as it was";
}

TEST_F(RecordTest, InsertNewMakesFreshKeysAndRetriesInTheSameMillisecond) {
    std::string comLogPath = std::string(QV_BINARY_DIR) + "/cq5object_test_comlog.txt";
    std::remove(comLogPath.c_str());
    // The "dupkey" line goes to this log and not to the captured error lines, so the log is sent
    // to a file that is read back at the end.
    comLogSetTarget(true, comLogPath.c_str());

    g_clock = 1767225600000LL;  // 2026-01-01 00:00:00.000 UTC
    platform::SetClockForTest(g_clock);
    cq5SetKeyWaitForTest(&MoveClock);

    TestNote a;
    ASSERT_EQ(a.title.Set("new one"), 0);
    // The expected INSERT holds 'a\nb': the carriage return of the pair is gone by the time the
    // memo is written.
    char memo[] = "a\r\nb";
    ASSERT_EQ(a.memo.Set(memo), 0);
    ASSERT_EQ(a.InsertNew(), 0);
    std::string first = a.GetId();
    EXPECT_EQ(first.size(), 12u);
    EXPECT_EQ(a.steps, (std::vector<std::string>{"BeforeWrite", "OnExecuted", "OnInserted"}));
    // Both times come from the fake clock set above, which shows that the record takes its current
    // time from the same source as the key.
    EXPECT_STREQ(a.GetCreatedTime(), "20260101000000");
    EXPECT_STREQ(a.GetUpdatedTime(), "20260101000000");
    // The insert runs inside a savepoint of its own.
    ASSERT_EQ(g_sql.size(), 3u);
    EXPECT_EQ(g_sql[0], "SAVEPOINT q5_new_key");
    EXPECT_EQ(g_sql[1], "INSERT INTO qv_note (title,memo,counter,created_time,updated_time,id) VALUES "
                        "('new one','a\nb',NULL,'20260101000000','20260101000000','" + first + "')");
    EXPECT_EQ(g_sql[2], "RELEASE SAVEPOINT q5_new_key");

    // The same millisecond again: a wait of 5 ms, then another key.
    g_lines.clear();
    TestNote b;
    ASSERT_EQ(b.title.Set("second new"), 0);
    // The clock still shows the millisecond of the first key, so the first attempt repeats that
    // key. One wait of 5 moves the clock from ...600000 to ...600005, and the key made there is
    // new.
    ASSERT_EQ(b.InsertNew(), 0);
    std::string second = b.GetId();
    EXPECT_EQ(second.size(), 12u);
    EXPECT_NE(second, first);
    EXPECT_EQ(g_clock, 1767225600005LL) << "one wait";
    EXPECT_TRUE(AnyLineHas("[CMSioObjApp_DB:516]key["));
    // Q reads through another session, so the two rows are invisible to it until this commit.
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Q("SELECT string_agg(title, ',' ORDER BY id) FROM qv_note WHERE id IN ('" + first + "','" +
                second + "')"),
              "new one,second new");

    // A clock that stands still: five tries, then the key is used all the
    // same; the table holds it, so each insert again finds it taken, and
    // after the last the duplicate (-50) is reported as a key collision.
    cq5SetKeyWaitForTest(&KeepClock);
    g_lines.clear();
    TestNote c;
    EXPECT_EQ(c.InsertNew(), objcode::kKeyCollision);
    // The clock has stayed at ...600005 since the second note, so the same millisecond yields that
    // note's key.
    EXPECT_EQ(c.GetId(), second);
    EXPECT_TRUE(AnyLineHas("[cq5dbdataio_z:224] ret[-6100001] key[" + second + "]"));
    EXPECT_TRUE(AnyLineHas("[cq5dbdataio_z:271]ret[-50]"));
    EXPECT_TRUE(AnyLineHas("[cq5object_z:820]ret[-6100001]"));
    comDBRollback(0);

    comLogSetTarget(false, "");
    std::ifstream in(comLogPath);
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_NE(log.str().find("dupkey[" + second + "]"), std::string::npos) << log.str();
    std::remove(comLogPath.c_str());

    // Numeric ids take no fresh key.
    TestNote numeric;
    numeric.IdValue().SetWidth(0);
    EXPECT_EQ(numeric.InsertNew(), objcode::kMissing);
}

// Another process may have taken the key this one makes: the insert is
// taken back to its savepoint and made again with a new key, and the work of
// the caller's transaction before it stays. A duplicate of another unique
// column is no key collision.
TEST_F(RecordTest, AKeyTakenElsewhereIsMadeAnewInTheCallersTransaction) {
    g_clock = 1767225600000LL;  // 2026-01-01 00:00:00.000 UTC
    platform::SetClockForTest(g_clock);
    cq5SetKeyWaitForTest(&MoveClock);
    char taken[16] = {};
    // This computes the key that InsertNew will make at the same clock time. Storing a row under
    // it beforehand forces the collision. The buffer has room for the 12 characters and the
    // terminator.
    ASSERT_EQ(comMakeTimeKeyAt(g_clock, taken, nullptr), 0);
    // The index has to be built before the UPDATE below. CREATE INDEX waits for open transactions
    // that have changed the table, so in the other order this session would wait for the one under
    // test.
    ASSERT_EQ(Db().Exec(std::string("INSERT INTO qv_note (id, title) VALUES ('") + taken + "', 'elsewhere');"
                        "CREATE UNIQUE INDEX qv_note_title ON qv_note (title)"),
              "");

    // This change is still uncommitted when the collision happens. PostgreSQL refuses further work
    // in a transaction after an error unless it goes back to a savepoint; finding the counter at
    // 10 after the commit shows that the return went no further than the INSERT.
    ASSERT_EQ(comDBExecute("UPDATE qv_note SET counter = 10 WHERE id = 'note00000001'", nullptr, nullptr, 0), 0);
    g_lines.clear();
    g_sql.clear();
    TestNote n;
    ASSERT_EQ(n.title.Set("mine"), 0);
    EXPECT_EQ(n.InsertNew(), 0);
    const std::string key = n.GetId();
    EXPECT_EQ(key.size(), 12u);
    EXPECT_NE(key, taken);
    EXPECT_TRUE(AnyLineHas(std::string("[cq5dbdataio_z:277]ret[-50]key[") + taken + "]"));
    EXPECT_NE(std::find(g_sql.begin(), g_sql.end(), "ROLLBACK TO SAVEPOINT q5_new_key"), g_sql.end());

    // The same title as another note: -50, and the transaction goes on.
    g_lines.clear();
    TestNote same;
    // The title belongs to note00000001, so the INSERT breaks the index on title while its key is
    // fresh. A new key could not help, and the plain duplicate code is reported without another
    // attempt.
    ASSERT_EQ(same.title.Set("first"), 0);
    EXPECT_EQ(same.InsertNew(), objcode::kDuplicate);
    EXPECT_FALSE(AnyLineHas("[cq5dbdataio_z:277]"));
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Q("SELECT counter FROM qv_note WHERE id = 'note00000001'"), "10");
    EXPECT_EQ(Q("SELECT string_agg(title, ',' ORDER BY title) FROM qv_note"), "elsewhere,first,mine,second");
    EXPECT_EQ(Q("SELECT title FROM qv_note WHERE id = '" + key + "'"), "mine");
}

TEST_F(RecordTest, UpdateLocksTheRowFirst) {
    TestNote n;
    ASSERT_EQ(n.LoadById("note00000001"), 0);
    ASSERT_EQ(n.title.Set("changed"), 0);
    ASSERT_EQ(n.memo.Set(""), 0);
    // The load has already recorded its hooks, so they are dropped to leave those of the update
    // alone.
    n.steps.clear();
    g_sql.clear();
    bool lockedBeforeWrite = false;
    std::string locksBeforeWrite;
    n.probe = [&](const char* step, CQ5DataDB*) {
        // The question is asked from the second session while Update is still running, so it tells
        // whether the first session already holds the row.
        lockedBeforeWrite = RowLocked("note00000001");
        locksBeforeWrite = TableLocks();
    };
    ASSERT_EQ(n.Update("note00000001"), 0);
    EXPECT_EQ(n.steps, (std::vector<std::string>{"BeforeUpdate", "BeforeWrite", "OnExecuted", "OnUpdated"}));
    ASSERT_EQ(g_sql.size(), 2u);
    EXPECT_EQ(g_sql[0], "SELECT * FROM qv_note WHERE id='note00000001' FOR UPDATE");
    // The time written is the current one and cannot be known here, so the text before it and the
    // condition after it are checked separately.
    EXPECT_EQ(g_sql[1].rfind("UPDATE qv_note SET title='changed',memo=NULL,counter=1,updated_time='", 0), 0u)
        << g_sql[1];
    EXPECT_NE(g_sql[1].find("' WHERE id='note00000001'"), std::string::npos) << g_sql[1];
    EXPECT_TRUE(lockedBeforeWrite) << "the row is locked before the UPDATE is sent";
    // SELECT ... FOR UPDATE takes RowShareLock on the table. An UPDATE would add RowExclusiveLock,
    // so finding the first mode alone shows that no write had been sent yet.
    EXPECT_EQ(locksBeforeWrite, "RowShareLock");
    EXPECT_FALSE(RowLocked("note00000002")) << "only that row";
    EXPECT_TRUE(RowLocked("note00000001")) << "held until the commit";
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_FALSE(RowLocked("note00000001"));
    EXPECT_EQ(Q("SELECT title || '/' || coalesce(memo, 'null') || '/' || updated_time FROM qv_note"
                " WHERE id='note00000001'"),
              std::string("changed/null/") + n.GetUpdatedTime());
    EXPECT_STREQ(n.GetCreatedTime(), "20240101000000") << "an update keeps created_time";

    // No such row: the UPDATE touches nothing.
    TestNote ghost;
    // The lock finds no row and the UPDATE changes none. That is reported as kNoRow, so a caller
    // learns that nothing was saved.
    EXPECT_EQ(ghost.Update("nosuchnote00"), objcode::kNoRow);
    comDBRollback(0);
}

TEST_F(RecordTest, DeleteLocksTheRowFirst) {
    TestNote n;
    g_sql.clear();
    bool lockedBeforeDelete = false;
    std::string locks;
    n.probe = [&](const char* step, CQ5DataDB*) {
        // The probe is shared with the write step, so the name is tested to take the locks at the
        // moment the DELETE binds its key.
        if (strcmp(step, "delete") == 0) {
            lockedBeforeDelete = RowLocked("note00000002");
            locks = TableLocks();
        }
    };
    ASSERT_EQ(n.Delete("note00000002"), 0);
    ASSERT_EQ(g_sql.size(), 2u);
    EXPECT_EQ(g_sql[0], "SELECT * FROM qv_note WHERE id='note00000002' FOR UPDATE");
    EXPECT_EQ(g_sql[1], "DELETE FROM qv_note WHERE id='note00000002'");
    EXPECT_TRUE(lockedBeforeDelete);
    EXPECT_EQ(locks, "RowShareLock");
    // The locking SELECT leaves no ReadFrom behind: it is run for the lock, and its row is not
    // read into the record.
    EXPECT_EQ(n.steps, (std::vector<std::string>{"BeforeUpdate", "OnExecuted", "OnDeleted"}));
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Q("SELECT count(*) FROM qv_note"), "1");
    EXPECT_EQ(n.Delete("note00000002"), objcode::kNoRow);
}

TEST_F(RecordTest, AnEmptyOrRefusedKeyNeverWritesToOtherRows) {
    TestNote n;
    // The record starts with the key of an existing row. If an empty or refused key fell back to
    // the id already held, that row would be changed and the test would notice.
    ASSERT_EQ(n.SetId("note00000001"), 0);
    // An empty key: refused before any statement.
    EXPECT_EQ(n.Update(""), objcode::kMissing);
    EXPECT_EQ(n.Delete(""), objcode::kMissing);
    EXPECT_TRUE(g_sql.empty()) << g_sql[0];
    EXPECT_TRUE(AnyLineHas("[cq5dbdataio:828] ret=[-99]"));

    // A key that cannot be set stops BeginUpdate: the previous key is not
    // locked, and no statement stays behind.
    ASSERT_EQ(n.SetId("note00000001"), 0);
    CQ5Id bad;
    // With width 20 the key object itself accepts the 13 characters. The refusal then has to come
    // from the record, whose id takes 12.
    bad.SetWidth(20);
    ASSERT_EQ(bad.Set("note000000013"), 0);
    CQ5DataIO io;
    EXPECT_EQ(io.BeginUpdate(&n, &bad), -62);
    EXPECT_EQ(n.GetStatementIndex(), -1);
    EXPECT_TRUE(g_sql.empty());
    EXPECT_FALSE(RowLocked("note00000001"));

    // The statement set refuses an UPDATE or DELETE by an empty key.
    TestNote other;
    CQ5Id empty;
    // Delete and UpdateWithId need a statement begun for the record, or they would stop with
    // kNoStatement before reaching the key test. What this call sends is then cleared from the
    // list.
    ASSERT_EQ(io.BeginChange(&other), 0);
    g_sql.clear();
    EXPECT_EQ(io.Delete(&other, &empty), objcode::kMissing);
    EXPECT_EQ(io.UpdateWithId(&other, &empty), objcode::kMissing);
    // Nor a DELETE without any key: it sent "DELETE FROM qv_note".
    g_lines.clear();
    EXPECT_EQ(io.Delete(&other), objcode::kMissing);
    EXPECT_TRUE(AnyLineHas("[cq5dbdataio:1290] ret=[-99]"));
    EXPECT_TRUE(g_sql.empty()) << g_sql[0];
    comDBRollback(0);
    // The rollback has ended the open transaction, and both notes of the fixture are still there.
    EXPECT_EQ(Q("SELECT count(*) FROM qv_note"), "2");
}

TEST_F(RecordTest, OnlyAMarkedRecordWritesTheWholeTable) {
    // A record whose SetWhere gives no condition: each way of writing
    // through the statement set is refused before its statement is sent.
    // BeginChange takes the row lock first; a failing one shows as 1.
    struct Way {
        const char* name;
        std::function<int(CQ5DataIO&, TestNote&)> run;
    } ways[] = {
        {"update or insert",
         [](CQ5DataIO& io, TestNote& n) { return io.BeginChange(&n) != 0 ? 1 : io.UpdateOrInsert(&n); }},
        {"delete without key",
         [](CQ5DataIO& io, TestNote& n) { return io.BeginChange(&n) != 0 ? 1 : io.Delete(&n); }},
        {"delete where", [](CQ5DataIO& io, TestNote& n) { return io.DeleteWhere(&n); }},
    };
    for (const Way& w : ways) {
        TestNote n;
        ASSERT_EQ(n.SetField("title", "every row"), 0);
        CQ5DataIO io;
        // TestNote does not override SetWhere, so it names no row. A result of 1 instead of
        // kMissing would mean that the preparing call failed and the write itself was not tested.
        EXPECT_EQ(w.run(io, n), objcode::kMissing) << w.name;
        // The locking SELECT ends in "FOR UPDATE" and contains neither text, so it may be in the
        // list without failing this check.
        EXPECT_FALSE(AnySqlHas("UPDATE qv_note") || AnySqlHas("DELETE FROM qv_note")) << w.name;
        // The locks of this round are released before the next one begins with a statement set of
        // its own.
        comDBRollback(0);
        g_sql.clear();
    }
    EXPECT_TRUE(AnyLineHas("[cq5dbdataio:1293] ret=[-99]"));
    EXPECT_TRUE(AnyLineHas("[cq5dbdataio:2909] ret=[-99]"));
    EXPECT_EQ(Q("SELECT string_agg(title, ',' ORDER BY id) FROM qv_note"), "first,second");

    // Marked: the UPDATE without condition changes every row, and so does
    // the DELETE.
    TestNote all;
    all.SetWholeTableWrites(true);
    ASSERT_EQ(all.SetField("title", "every row"), 0);
    CQ5DataIO io;
    ASSERT_EQ(io.BeginChange(&all), 0);
    ASSERT_EQ(io.UpdateOrInsert(&all), 0);
    EXPECT_TRUE(AnySqlHas("SELECT * FROM qv_note FOR UPDATE"));
    // The other session reads the last committed version without waiting for the row locks, so it
    // still finds the old titles.
    EXPECT_EQ(Q("SELECT count(*) FROM qv_note WHERE title='every row'"), "0") << "not committed yet";
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Q("SELECT string_agg(title, ',' ORDER BY id) FROM qv_note"), "every row,every row");
    CQ5DataIO del;
    // DeleteWhere prepares its own statement and row lock, so no BeginChange comes before it.
    ASSERT_EQ(del.DeleteWhere(&all), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Q("SELECT count(*) FROM qv_note"), "0");
}

TEST_F(RecordTest, StatementSetEdges) {
    CQ5DataIO io;
    TestNote n;
    // No statement.
    EXPECT_EQ(io.Delete(&n), objcode::kNoStatement);
    // Index 3 points past the end of an empty set and is told apart from -1, which means that the
    // record has no statement.
    n.SetStatementIndex(3);
    EXPECT_EQ(io.ReadOne(&n), objcode::kBadIndex);
    n.SetStatementIndex(-1);

    // BeforeUpdate refuses: no lock, no statement left.
    n.refuseUpdate = -6100402;
    CQ5Id key;
    ASSERT_EQ(key.Set("note00000001"), 0);
    g_sql.clear();
    // The hook's code comes back unchanged, and the statement begun for the record is removed
    // again, so the set is empty as before the call.
    EXPECT_EQ(io.BeginUpdate(&n, &key), -6100402);
    EXPECT_EQ(n.GetStatementIndex(), -1);
    EXPECT_EQ(io.GetCount(), 0);
    EXPECT_TRUE(g_sql.empty());

    // An UPDATE without column items runs nothing.
    n.refuseUpdate = 0;
    ASSERT_EQ(io.BeginUpdate(&n, &key), 0);
    g_sql.clear();
    // BeginUpdate leaves the statement without column items, and running it directly skips the
    // step that binds them. There is nothing to set, so the call returns kNoRow without sending
    // anything.
    EXPECT_EQ(io.ExecStatement(io.StatementOf(&n), nullptr, false, nullptr, nullptr), objcode::kNoRow);
    EXPECT_TRUE(g_sql.empty());
    // The same statement is turned from an UPDATE into an INSERT and stays in the set until
    // DropStatement takes it out.
    EXPECT_EQ(io.MarkInsert(&n), 0);
    EXPECT_EQ(io.StatementOf(&n)->kind, kStmtInsert);
    EXPECT_EQ(io.DropStatement(&n), 0);
    EXPECT_EQ(io.GetCount(), 0);
    comDBRollback(0);

    // An empty result: -110 without a line.
    TestNote none;
    ASSERT_EQ(none.SetId("nosuchnote00"), 0);
    ASSERT_EQ(io.BeginReadByKey(&none), 0);
    g_lines.clear();
    EXPECT_EQ(io.ReadOne(&none), objcode::kNoRow);
    EXPECT_TRUE(g_lines.empty());

    // A key that cannot be read ends the read with its code.
    TestNote keyless;
    keyless.selectList = {"title"};
    ASSERT_EQ(io.BeginReadByKey(&keyless), 0);
    // Without the key condition the SELECT finds rows, so the failure below comes from the missing
    // id column. The key is read before the other columns, which is why ReadFrom does not run.
    io.StatementOf(&keyless)->eqList.Clear();
    EXPECT_EQ(io.ReadOne(&keyless), objcode::kNoColumn);
    EXPECT_TRUE(keyless.steps.empty()) << "nothing read";

    // Reading into a target takes the row's key and columns.
    TestNote all;
    TestNote target;
    ASSERT_EQ(io.BeginReadByKey(&all), 0);
    io.StatementOf(&all)->eqList.Clear();
    // The order makes the row predictable: sorted by id, note00000001 comes first. The columns go
    // into target, and the hooks of the record that owns the statement stay silent.
    io.StatementOf(&all)->AddOrderKey("id");
    ASSERT_EQ(io.ReadOne(&all, &target), 0);
    EXPECT_STREQ(target.GetId(), "note00000001");
    EXPECT_STREQ(target.title.Get(), "first");
    EXPECT_TRUE(all.steps.empty());

    // readColumns off: only the key.
    TestNote idOnly;
    idOnly.SetReadColumns(false);
    ASSERT_EQ(io.BeginReadByKey(&idOnly), 0);
    io.StatementOf(&idOnly)->eqList.Clear();
    ASSERT_EQ(io.ReadOne(&idOnly), 0);
    // No order was asked for, so which of the two notes arrives is open and the test checks only
    // that there is an id.
    EXPECT_FALSE(idOnly.GetId()[0] == '\0');
    EXPECT_TRUE(idOnly.steps.empty());
}

TEST_F(RecordTest, DependentRecordsAreUpdatedOrInserted) {
    TestNote owner;
    ASSERT_EQ(owner.SetId("note00000001"), 0);
    // A count of 0 succeeds even with a null array, because there is nothing to look at; a count
    // of 1 with the same null is refused before any SQL.
    EXPECT_EQ(owner.SaveRecords(nullptr, 0, nullptr, false), 0);
    EXPECT_EQ(owner.SaveRecords(nullptr, 1, nullptr, false), objcode::kMissing);
    EXPECT_TRUE(g_sql.empty());

    TestNoteLine l1, l2;
    l1.line = 1;
    l1.text = "one";
    l2.line = 2;
    l2.text = "two";
    CQ5Object* lines[] = {&l1, &l2};
    // The lines have no id of their own. They are saved under note00000001, so the owner's id must
    // be set before this call.
    ASSERT_EQ(owner.SaveRecords(nullptr, 2, lines, true), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Q("SELECT string_agg(id || ':' || line || ':' || text, ',' ORDER BY line) FROM qv_note_line"),
              "note00000001:1:one,note00000001:2:two");

    // Update or insert: line 2 exists, line 3 does not.
    TestNoteLine l3;
    l2.text = "TWO";
    l3.line = 3;
    l3.text = "three";
    CQ5Object* again[] = {&l2, &l3};
    ASSERT_EQ(owner.SaveRecords(nullptr, 2, again, false), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Q("SELECT string_agg(id || ':' || line || ':' || text, ',' ORDER BY line) FROM qv_note_line"),
              "note00000001:1:one,note00000001:2:TWO,note00000001:3:three");
    EXPECT_TRUE(AnySqlHas("SELECT * FROM qv_note_line WHERE id='note00000001' AND line=2 FOR UPDATE"));
    EXPECT_TRUE(AnySqlHas("INSERT INTO qv_note_line (text,created_time,updated_time,id,line) VALUES ('three'"));

    // A dependent record that cannot take the owner's id stops the save.
    TestNoteLine narrow;
    // The id takes 8 bytes and the owner's has 12. This record stands first in the array, so the
    // save stops before anything is sent for the line after it.
    narrow.IdValue().SetWidth(8);
    CQ5Object* refused[] = {&narrow, &l1};
    g_sql.clear();
    EXPECT_EQ(owner.SaveRecords(nullptr, 2, refused, true), -62);
    EXPECT_TRUE(AnyLineHas("[cq5object_z:635]ret[-62]key[note00000001]"));
    EXPECT_TRUE(g_sql.empty());
}

// A DELETE without a key value is refused only when nothing names its rows:
// the record's own conditions do.
TEST_F(RecordTest, DeleteWithoutAKeyTakesTheRecordsConditions) {
    ASSERT_EQ(Db().Exec("INSERT INTO qv_note_line (id, line, text) VALUES"
                        " ('note00000001', 1, 'one'), ('note00000001', 2, 'two')"),
              "");
    TestNoteLine one;
    ASSERT_EQ(one.SetId("note00000001"), 0);
    one.line = 1;
    CQ5DataIO io;
    ASSERT_EQ(io.BeginChange(&one), 0);
    g_sql.clear();
    ASSERT_EQ(io.Delete(&one), 0);
    EXPECT_EQ(g_sql, (std::vector<std::string>{"DELETE FROM qv_note_line WHERE id='note00000001' AND line=1"}));
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Q("SELECT string_agg(id || ':' || line, ',') FROM qv_note_line"), "note00000001:2");
}

TEST_F(RecordTest, DeleteBySidAssignDeletesOneMember) {
    ASSERT_EQ(Db().Exec("INSERT INTO qv_note_assign (id, sid_assign) VALUES ('note00000001', 'user00000001'),"
                        " ('note00000001', 'user00000002'), ('note00000002', 'user00000001')"),
              "");
    TestNoteAssign member;
    CQ5Id note, user;
    ASSERT_EQ(note.Set("note00000001"), 0);
    ASSERT_EQ(user.Set("user00000001"), 0);
    CQ5DataIO io;
    g_sql.clear();
    // The lock covers all members of the note, since its condition is the id alone. The DELETE is
    // narrowed by sid_assign, so of the three rows one goes, and the same user stays a member of
    // the second note.
    ASSERT_EQ(io.DeleteBySidAssign(&member, &note, &user), 0);
    EXPECT_EQ(g_sql, (std::vector<std::string>{
                         "SELECT * FROM qv_note_assign WHERE id='note00000001' FOR UPDATE",
                         "DELETE FROM qv_note_assign WHERE id='note00000001' AND sid_assign='user00000001'"}));
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Q("SELECT string_agg(id || ':' || sid_assign, ',' ORDER BY id, sid_assign) FROM qv_note_assign"),
              "note00000001:user00000002,note00000002:user00000001");
}

TEST_F(RecordTest, InsertKeyedWritesTheKeyAsAColumn) {
    TestNoteAssign member;
    ASSERT_EQ(member.SetId("note00000002"), 0);
    // Times set by hand are written as they are instead of the current time, which makes the whole
    // statement comparable.
    member.SetTimes("20240301000000", "20240302000000");
    CQ5Id user;
    ASSERT_EQ(user.Set("user00000009"), 0);
    CQ5DataIO io;
    ASSERT_EQ(io.BeginInsert(&member), 0);
    g_sql.clear();
    // The given key becomes the last column, after the bound id and the two times, under the name
    // sid_assign.
    ASSERT_EQ(io.InsertKeyed(&member, &user, nullptr), 0);
    EXPECT_EQ(g_sql, (std::vector<std::string>{
                         "INSERT INTO qv_note_assign (id,created_time,updated_time,sid_assign) VALUES"
                         " ('note00000002','20240301000000','20240302000000','user00000009')"}));
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Q("SELECT id || ':' || sid_assign FROM qv_note_assign"), "note00000002:user00000009");
}

TEST_F(RecordTest, SelectParameterIsBoundAsDollarOne) {
    TestNoteByTitle n;
    n.wanted = "second' OR 'a'='a";  // a parameter, never SQL text
    // Put into the SQL text, the quote would end the string and the OR would match every note. As
    // a parameter the whole text is compared with the titles, and none is equal.
    EXPECT_EQ(n.Load(), objcode::kNoRow);
    n.wanted = "second";
    g_sql.clear();
    ASSERT_EQ(n.Load(), 0);
    EXPECT_EQ(g_sql, (std::vector<std::string>{"SELECT * FROM qv_note WHERE title=$1"}));
    EXPECT_STREQ(n.title.Get(), "second");
    EXPECT_STREQ(n.counter.Get(), "2");
}

TEST_F(RecordTest, RowsWithoutIdAreWrittenByTheRecordsConditions) {
    TestNoteLine l;
    ASSERT_EQ(l.SetId("note00000001"), 0);
    l.line = 7;
    l.text = "it's seven";
    // Fixed times keep the expected statements exact. Later the UPDATE takes over the updated time
    // alone, while the INSERT writes both.
    l.SetTimes("20240101000000", "20240101000000");
    {
        CQ5DataIO io;
        // The quote in the text is doubled in the statement, and the line number is written
        // without quotes because SetKeyNumber binds it.
        ASSERT_EQ(io.InsertSimple(&l), 0);
    }
    EXPECT_EQ(g_sql, (std::vector<std::string>{
                         "INSERT INTO qv_note_line (text,created_time,updated_time,id,line) VALUES"
                         " ('it''s seven','20240101000000','20240101000000','note00000001',7)"}));

    // The row exists: locked and updated by the conditions.
    struct Case {
        int line;
        std::vector<std::string> sql;
    };
    const Case cases[] = {
        {7,
         {"SELECT * FROM qv_note_line WHERE id='note00000001' AND line=7 FOR UPDATE",
          "UPDATE qv_note_line SET text='SEVEN',updated_time='20240102000000' WHERE id='note00000001' AND line=7"}},
        // No row: the UPDATE touches nothing and the row is inserted.
        {8,
         {"SELECT * FROM qv_note_line WHERE id='note00000001' AND line=8 FOR UPDATE",
          "UPDATE qv_note_line SET text='SEVEN',updated_time='20240102000000' WHERE id='note00000001' AND line=8",
          "INSERT INTO qv_note_line (text,created_time,updated_time,id,line) VALUES"
          " ('SEVEN','20240101000000','20240102000000','note00000001',8)"}},
    };
    for (const Case& c : cases) {
        l.line = c.line;
        l.text = "SEVEN";
        l.SetTimes("20240101000000", "20240102000000");
        g_sql.clear();
        CQ5DataIO io;
        ASSERT_EQ(io.BeginChange(&l), 0) << c.line;
        ASSERT_EQ(io.UpdateOrInsert(&l), 0) << c.line;
        EXPECT_EQ(g_sql, c.sql) << c.line;
    }
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Q("SELECT string_agg(line || ':' || text, ',' ORDER BY line) FROM qv_note_line"), "7:SEVEN,8:SEVEN");

    // Deleted by the conditions after the row lock; a row that is not there
    // is -110.
    g_sql.clear();
    {
        CQ5DataIO io;
        l.line = 7;
        ASSERT_EQ(io.DeleteWhere(&l), 0);
        l.line = 9;
        EXPECT_EQ(io.DeleteWhere(&l), objcode::kNoRow);
    }
    EXPECT_EQ(g_sql, (std::vector<std::string>{
                         "SELECT * FROM qv_note_line WHERE id='note00000001' AND line=7 FOR UPDATE",
                         "DELETE FROM qv_note_line WHERE id='note00000001' AND line=7",
                         "SELECT * FROM qv_note_line WHERE id='note00000001' AND line=9 FOR UPDATE",
                         "DELETE FROM qv_note_line WHERE id='note00000001' AND line=9"}));
    EXPECT_TRUE(AnyLineHas("[cq5dbdataio:2923] ret=[-110]"));
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Q("SELECT string_agg(line::text, ',') FROM qv_note_line"), "8");
}

// A record of a one-row table: no conditions at all, its whole-table write
// marked as intended.
class TestSingle : public CQ5Object {
public:
    // SetWhere is not overridden, so the statements have no WHERE part. Without this mark
    // UpdateOrInsert would refuse the record with kMissing.
    TestSingle() { SetWholeTableWrites(true); }
    int SetTable(CQ5DataDB* s) override { return s->table.Set("qv_single"); }
    int BindColumns(CQ5DataDB* s) override { return s->SetItem("v", value.c_str()); }
    std::string value;
};

TEST_F(RecordTest, OneRowTableIsWrittenAsAWhole) {
    ASSERT_EQ(Db().Exec("DROP TABLE IF EXISTS qv_single;"
                        "CREATE TABLE qv_single (v text, created_time varchar(14), updated_time varchar(14))"),
              "");
    TestSingle one;
    // In the first round the table is empty, so the UPDATE changes nothing and an INSERT follows.
    // In the second round the row exists and two statements remain, which is what the size check
    // after the loop sees.
    for (const char* v : {"first", "second"}) {
        one.value = v;
        one.SetTimes("20240101000000", "20240101000000");
        g_sql.clear();
        CQ5DataIO io;
        ASSERT_EQ(io.BeginChange(&one), 0);
        ASSERT_EQ(io.UpdateOrInsert(&one), 0);
        ASSERT_EQ(comDBCommit(), 0);
        EXPECT_EQ(g_sql[0], "SELECT * FROM qv_single FOR UPDATE");
        EXPECT_EQ(g_sql[1], "UPDATE qv_single SET v='" + std::string(v) + "',updated_time='20240101000000'");
    }
    EXPECT_EQ(g_sql.size(), 2u) << "the second write updated the row the first inserted";
    EXPECT_EQ(Q("SELECT string_agg(v, ',') FROM qv_single"), "second");
}

TEST_F(RecordTest, RecordBaseDefaults) {
    TestNote n;
    // The statement is built by hand and not run, so the items that BindTimes adds can be looked
    // at directly.
    CQ5DataDB insert;
    insert.kind = kStmtInsert;
    ASSERT_EQ(n.BindTimes(&insert), 0);
    CQ5DataRow* row = insert.GetRow(0);
    ASSERT_NE(row, nullptr);
    // The count is asserted because the lines below follow the first item to the next one.
    ASSERT_EQ(row->items.Count(), 2u);
    EXPECT_STREQ(row->items.First()->name, "created_time");
    EXPECT_EQ(row->items.First()->value, row->items.First()->Next()->value) << "one current time";
    EXPECT_EQ(row->items.First()->value.size(), 14u);

    CQ5DataDB update;
    update.kind = kStmtUpdate;
    n.ClearUpdated();
    ASSERT_EQ(n.BindTimes(&update), 0);
    // An UPDATE gets the updated time alone, so the time of creation in the row is not
    // overwritten.
    ASSERT_EQ(update.GetRow(0)->items.Count(), 1u);
    EXPECT_STREQ(update.GetRow(0)->items.First()->name, "updated_time");

    struct OrderCase {
        const char* direction;
        int code;
        const char* stored;
    } orders[] = {{"", 0, "asc"}, {nullptr, 0, "asc"}, {"desc", 0, "desc"}, {"asc", 0, "asc"},
                  {"DESC", objcode::kBadOrder, "asc"}, {"up", objcode::kBadOrder, "asc"}};
    // Empty and null both stand for "asc". The words are matched with case, so "DESC" is refused
    // and the stored direction is "asc", not "desc".
    for (const OrderCase& c : orders) {
        EXPECT_EQ(n.SetOrder(c.direction), c.code) << (c.direction ? c.direction : "null");
        EXPECT_STREQ(n.GetOrder(), c.stored);
    }
    EXPECT_TRUE(AnyLineHas("[cq5object_z:777]order[DESC]"));

    CQ5DataDB seq;
    ASSERT_EQ(seq.table.Set("TM_GROUP"), 0);
    // The sequence name is the table name followed by _SEQ. The item is raw so that NEXTVAL
    // reaches the server as a call and not as quoted text.
    ASSERT_EQ(n.BindSequence(&seq, "sequence_"), 0);
    EXPECT_STREQ(seq.GetCurrentItem()->name, "sequence_");
    EXPECT_EQ(seq.GetCurrentItem()->value, "NEXTVAL('TM_GROUP_SEQ')");
    EXPECT_EQ(seq.GetCurrentItem()->kind, kCondRaw);
    EXPECT_EQ(n.BindSequence(&seq, ""), objcode::kMissing);
    CQ5DataDB longTable;
    // With the four characters of _SEQ this name would come to 124 + 4 = 128 characters, and the
    // call refuses it instead of using a shortened name.
    ASSERT_EQ(longTable.table.Set(std::string(124, 't').c_str()), 0);
    EXPECT_EQ(n.BindSequence(&longTable, "s"), objcode::kMissing);

    EXPECT_EQ(n.SetField("nosuchfield", "x"), objcode::kUnknownField);
    EXPECT_EQ(n.SetField("TITLE", "form title"), 0);
    EXPECT_STREQ(n.title.Get(), "form title");
    EXPECT_EQ(n.RejectUnsupported(), objcode::kUnsupported);
    CQ5Object base;
    CQ5DataDB s;
    EXPECT_EQ(base.SetTable(&s), objcode::kNoTable);
    // The plain base has no table, and Load hands on the code it gets from SetTable.
    EXPECT_EQ(base.Load(), objcode::kNoTable);
    EXPECT_TRUE(AnyLineHas("[cq5object:319]"));
    CQ5String same;
    ASSERT_EQ(same.Set(""), 0);
    // The base record has an empty id here, which counts as equal to an empty text and to a null
    // pointer.
    EXPECT_TRUE(base.SameId(&same));
    EXPECT_TRUE(base.SameId(nullptr));
}

}  // namespace
