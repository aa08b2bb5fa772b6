// The fixture of the record tests: a fresh database per suite with the rows a
// test's Rows() puts in before the connection opens, an open connection
// through a test context whose connection records the statements it is given
// (Sql()), and the diagnostic lines captured (diag_). Each test ends with a
// rollback.
//
//   class MyRecordTest : public qvtest::RecordDbTest {
//       std::string Rows() override { return "DELETE FROM TM_X; INSERT ..."; }
//   };
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/q5comdb.h"
#include "support/pgfixture.h"
#include "support/recordingconnection.h"
#include "support/testappcontext.h"
#include "support/valuecontext.h"

namespace qvtest {

class RecordDbTest : public PgTest {
protected:
    void SetUp() override {
        PgTest::SetUp();
        if (HasFatalFailure()) return;
        app_ = MakeContext();
        std::string rows = Rows();
        if (!rows.empty()) {
            ASSERT_EQ(Db().Exec(rows), "");
        }
        ASSERT_EQ(OpenComDB(Db().Params()), 0);
        Sql().clear();
        diag_.Clear();
    }
    void TearDown() override {
        comDBRollback(0);
        app_.reset();
    }

    // The SQL that prepares the test's tables and rows.
    virtual std::string Rows() { return ""; }
    // The application context; a test that needs more of it returns its own.
    virtual std::unique_ptr<TestAppContext> MakeContext() {
        return std::make_unique<TestAppContext>(std::map<std::string, std::string>{{"retrycnt", "1"}, {"dbtimeout", "30"}},
                                                [] { return std::make_unique<RecordingConnection>(); });
    }

    // The statements the connection was given since the test began.
    static std::vector<std::string>& Sql() { return RecordingConnection::Statements(); }
    // The first column of the first row of sql, read on the admin connection.
    std::string Q(const std::string& sql) {
        std::string error;
        std::string v = Db().Query(sql, &error);
        EXPECT_EQ(error, "") << sql;
        return v;
    }

    DiagCapture diag_;
    std::unique_ptr<TestAppContext> app_;
};

}  // namespace qvtest
