// The fixture of the settings-record tests: a fresh database with an empty
// TM_SETTING and an empty TM_MASK_ADDRESS (the masks the settings consult),
// an open connection through a test context that knows two languages and two
// time zones, and the diagnostic lines captured.
#pragma once
#include <strings.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/cq5dbdataio.h"
#include "data/cq5object.h"
#include "data/q5comdb.h"
#include "support/onerow.h"
#include "support/pgfixture.h"
#include "support/testappcontext.h"
#include "support/valuecontext.h"

namespace qvtest {

// The test context with a language list ("ja_JP", "en_US") and two time zones.
class ListsContext : public TestAppContext {
public:
    using TestAppContext::TestAppContext;
    const char* FindLanguage(const char* id) override { return Find(languages_, id); }
    const char* FindTimeZone(const char* id) override { return Find(zones_, id); }

private:
    static const char* Find(const std::vector<std::string>& list, const char* id) {
        if (!id) return nullptr;
        for (const std::string& s : list)
            if (strcasecmp(s.c_str(), id) == 0) return s.c_str();
        return nullptr;
    }
    std::vector<std::string> languages_{"ja_JP", "en_US"};
    std::vector<std::string> zones_{"JST", "UTC"};
};

class SettingsDbTest : public PgTest {
protected:
    void SetUp() override {
        PgTest::SetUp();
        if (HasFatalFailure()) return;
        DiagCapture::Lines().clear();
        comSetErrLogSink(&DiagCapture::Keep);
        app_ = std::make_unique<ListsContext>(
            std::map<std::string, std::string>{{"retrycnt", "1"}, {"dbtimeout", "30"}});
        ASSERT_EQ(Db().Exec("DELETE FROM TM_SETTING; DELETE FROM TM_MASK_ADDRESS"), "");
        ASSERT_EQ(qvtest::OpenComDB(Db().Params()), 0);
    }
    void TearDown() override {
        comDBRollback(0);
        app_.reset();
        comSetErrLogSink(nullptr);
    }

    std::string Q(const std::string& sql) {
        std::string error;
        std::string v = Db().Query(sql, &error);
        EXPECT_EQ(error, "") << sql;
        return v;
    }

    // Writes the record into the one row (updating it, or inserting it into
    // an empty table) and commits.
    static int Save(CQ5Object* record) { return WriteRow(record); }

    std::unique_ptr<ListsContext> app_;
};

}  // namespace qvtest
