/*
 * Gives each test suite a PostgreSQL database of its own on the cluster that the environment
 * names, and takes it away afterwards. CREATE and DROP DATABASE go over short connections to
 * "postgres", because a session cannot drop the database it is connected to, while conn_ stays
 * open on the new one for Exec and Query. A filled params_.dbname marks a database still to be
 * dropped; once Create has returned, a set conn_ marks one ready for use. Errors travel as text,
 * with "" for success.
 */
#include "support/pgfixture.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <libpq-fe.h>

namespace qvtest {

namespace {

const size_t kMaxNameLength = 63;

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

PGconn* Connect(const PgParams& p, const std::string& dbname, std::string* error) {
    const char* keys[] = {"host", "port", "user", "password", "dbname", "connect_timeout", nullptr};
    const char* values[] = {p.host.c_str(), p.port.c_str(), p.user.c_str(), p.password.c_str(),
                            dbname.c_str(), "10", nullptr};
    PGconn* c = PQconnectdbParams(keys, values, 0);
    // libpq hands back an object for a failed connection too, so it must be finished; the message
    // belongs to it and is copied first.
    if (!c || PQstatus(c) != CONNECTION_OK) {
        *error = "connect to " + dbname + " failed: " + (c ? PQerrorMessage(c) : "no memory");
        if (c) PQfinish(c);
        return nullptr;
    }
    PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
    return c;
}

std::string Run(PGconn* c, const std::string& sql) {
    PGresult* r = PQexec(c, sql.c_str());
    ExecStatusType st = PQresultStatus(r);
    std::string err;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        err = PQerrorMessage(c);
        // An empty text would read as success to the callers; an empty query, for one, ends up
        // here without a message from libpq.
        if (err.empty()) err = "statement failed";
    }
    PQclear(r);
    return err;
}

std::string QuoteIdent(const std::string& name) { return "\"" + name + "\""; }

std::string DatabaseName(const std::string& prefix) {
    static std::atomic<int> counter{0};
    std::string base = "qvt_";
    for (char ch : prefix) {
        unsigned char c = static_cast<unsigned char>(ch);
        // Anything but a letter or digit becomes '_', so "My-Db" gives "qvt_my_db" and no quote
        // reaches QuoteIdent, which does not escape any.
        base += std::isalnum(c) ? static_cast<char>(std::tolower(c)) : '_';
    }
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    std::string suffix = "_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" +
                         std::to_string(static_cast<unsigned long long>(now) % 1000000);
    // PostgreSQL cuts names after 63 bytes, which would lose the unique end, so the front is cut
    // instead: with the suffix "_12345_0_678901" of 15 characters, base keeps at most 48.
    if (base.size() + suffix.size() > kMaxNameLength) base.resize(kMaxNameLength - suffix.size());
    return base + suffix;
}

}  // namespace

bool PgEnv(PgParams* out, std::string* error) {
    out->host = Env("QV_TEST_PGHOST");
    out->port = Env("QV_TEST_PGPORT");
    out->user = Env("QV_TEST_PGUSER");
    out->password = Env("QV_TEST_PGPASSWORD");
    out->socket = Env("QV_TEST_PGSOCKET");
    out->dbname.clear();
    if (out->host.empty() || out->port.empty() || out->user.empty() || out->password.empty()) {
        *error =
            "QV_TEST_PGHOST/PORT/USER/PASSWORD are not set: run the database tests through "
            "scripts/test.sh, or '. scripts/pgcluster.sh; qv_pg_start' first";
        return false;
    }
    return true;
}

PgDatabase::~PgDatabase() { Drop(); }

std::string PgDatabase::Create(const std::string& prefix) {
    Drop();
    std::string error;
    PgParams p;
    if (!PgEnv(&p, &error)) return error;
    PGconn* admin = Connect(p, "postgres", &error);
    if (!admin) return error;
    p.dbname = DatabaseName(prefix);
    error = Run(admin, "CREATE DATABASE " + QuoteIdent(p.dbname) + " ENCODING 'UTF8' TEMPLATE template0");
    PQfinish(admin);
    if (!error.empty()) return "CREATE DATABASE " + p.dbname + ": " + error;
    // Set once the database exists, so there is something to drop. If the connection below fails,
    // the name stays and the destructor still drops the database.
    params_ = p;

    conn_ = Connect(params_, params_.dbname, &error);
    if (!conn_) return error;
    std::string path = std::string(QV_SOURCE_DIR) + "/db/schema.sql";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Drop();
        return "cannot read " + path;
    }
    std::stringstream schema;
    schema << in.rdbuf();
    error = Run(conn_, schema.str());
    if (!error.empty()) {
        Drop();
        return "loading " + path + ": " + error;
    }
    return "";
}

void PgDatabase::Drop() {
    if (conn_) {
        PQfinish(conn_);
        conn_ = nullptr;
    }
    if (params_.dbname.empty()) return;
    std::string error;
    PGconn* admin = Connect(params_, "postgres", &error);
    if (admin) {
        // FORCE ends sessions that the code under test left open, which would otherwise make the
        // drop fail.
        Run(admin, "DROP DATABASE IF EXISTS " + QuoteIdent(params_.dbname) + " WITH (FORCE)");
        PQfinish(admin);
    }
    params_.dbname.clear();
}

std::string PgDatabase::Exec(const std::string& sql) {
    if (!conn_) return "no test database";
    return Run(conn_, sql);
}

std::string PgDatabase::Query(const std::string& sql, std::string* error) {
    std::string err;
    std::string value;
    if (!conn_) {
        err = "no test database";
    } else {
        PGresult* r = PQexec(conn_, sql.c_str());
        if (PQresultStatus(r) != PGRES_TUPLES_OK) {
            err = PQerrorMessage(conn_);
        } else if (PQntuples(r) > 0 && PQnfields(r) > 0) {
            // Copied before PQclear frees the result. A NULL comes out as "", the same as no row.
            value = PQgetvalue(r, 0, 0);
        }
        PQclear(r);
    }
    if (error) *error = err;
    return value;
}

std::unique_ptr<PgDatabase> PgTest::db_;
std::string PgTest::setupError_;

void PgTest::SetUpTestSuite() {
    db_ = std::make_unique<PgDatabase>();
    const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
    // A failure is just stored here; SetUp then reports it for each test of the suite.
    setupError_ = db_->Create(suite ? suite->name() : "suite");
}

void PgTest::TearDownTestSuite() { db_.reset(); }

void PgTest::SetUp() {
    if (!db_ || !db_->IsReady()) {
        GTEST_FAIL() << "no test database: " << (setupError_.empty() ? "not created" : setupError_);
    }
}

PgDatabase& PgTest::Db() { return *db_; }

}  // namespace qvtest
