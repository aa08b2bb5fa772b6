// The PostgreSQL fixture of every database test.
//
// The test script starts a throwaway cluster (scripts/pgcluster.sh) and
// exports QV_TEST_PGHOST, QV_TEST_PGPORT, QV_TEST_PGUSER, QV_TEST_PGPASSWORD
// and QV_TEST_PGSOCKET. The fixture makes a fresh database per test suite,
// loads db/schema.sql into it and drops it when the suite ends.
//
// API
//   qvtest::PgParams         host, port, user, password, socket, dbname
//   qvtest::PgEnv(&p, &err)  the cluster's parameters from the environment
//                            (dbname empty); false with a message when unset
//   qvtest::PgDatabase       one database:
//       Create(prefix)       CREATE DATABASE <prefix>_<pid>_<n> and load the
//                            schema; "" or the error text
//       Drop()               drops it (also done by the destructor)
//       Params()             where it is, for the code under test
//       Exec(sql)            runs SQL (several statements allowed) on its own
//                            admin connection; "" or the error text
//       Query(sql)           the first column of the first row ("" without),
//                            or the error text in *error
//   qvtest::PgTest           GoogleTest base class: SetUpTestSuite creates the
//                            database of the suite (named after the suite),
//                            SetUp fails the test with the reason when it
//                            could not, TearDownTestSuite drops it. Use
//                            Db() for the database, as in
//
//     class MyDbTest : public qvtest::PgTest {};
//     TEST_F(MyDbTest, Reads) { EXPECT_EQ(Db().Exec("INSERT ..."), ""); }
//
//   qvtest::TestAppContext (testappcontext.h) is the application context that
//   owns a connection for code that reaches it through q5App().
#pragma once
#include <memory>
#include <string>

#include <gtest/gtest.h>

struct pg_conn;

namespace qvtest {

struct PgParams {
    std::string host;
    std::string port;
    std::string user;
    std::string password;
    std::string socket;
    std::string dbname;
};

bool PgEnv(PgParams* out, std::string* error);

class PgDatabase {
public:
    PgDatabase() = default;
    PgDatabase(const PgDatabase&) = delete;
    PgDatabase& operator=(const PgDatabase&) = delete;
    ~PgDatabase();

    std::string Create(const std::string& prefix);
    void Drop();
    bool IsReady() const { return conn_ != nullptr; }
    const PgParams& Params() const { return params_; }
    std::string Exec(const std::string& sql);
    std::string Query(const std::string& sql, std::string* error = nullptr);

private:
    PgParams params_;
    pg_conn* conn_ = nullptr;   // admin connection to the test database
};

class PgTest : public ::testing::Test {
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

protected:
    void SetUp() override;
    static PgDatabase& Db();

private:
    static std::unique_ptr<PgDatabase> db_;
    static std::string setupError_;
};

}  // namespace qvtest
