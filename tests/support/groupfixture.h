// The fixture of the group tests: a fresh database whose TM_GROUP holds only
// the root, empty memberships and users, an open connection (a recording
// one: Sent() holds the statements) through a test context that answers the
// ancestors of a code (as the application object's LoadGroup does, without
// its cache) and knows the group words, and the diagnostic lines captured.
//
// Helpers: Group(name, parentId) inserts a group under a parent and commits;
// AddRow puts a row in with a code of the test's choosing (NULL for none);
// Code / Codes read what the table holds; Q runs a query on the admin
// connection (commit first: the code's transaction may hold table locks).
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/cq5group.h"
#include "app/cq5groups.h"
#include "data/q5comdb.h"
#include "support/pgfixture.h"
#include "support/recordingconnection.h"
#include "support/testappcontext.h"
#include "support/valuecontext.h"

namespace qvtest {

class GroupContext : public TestAppContext {
public:
    using TestAppContext::TestAppContext;

    CQ5Groups* LoadGroup(const CQ5String* code) override {
        ++loads;
        CQ5ConstIDStr parent;
        if (!code || parent.Set(code->Get()) != 0 || parent.ToParent() != 0) return nullptr;
        groups_ = std::make_unique<CQ5Groups>();
        groups_->SetCodeFilterOn(true);
        groups_->SetAncestors(true);
        groups_->CodeFilter().Set(parent.Get());
        groups_->SetFullRecord(true);
        int r = groups_->Load();
        return r == 0 || r == -110 ? groups_.get() : nullptr;
    }

    int loads = 0;

private:
    std::unique_ptr<CQ5Groups> groups_;
};

class GroupDbTest : public PgTest {
protected:
    void SetUp() override {
        PgTest::SetUp();
        if (HasFatalFailure()) return;
        diag_ = std::make_unique<DiagCapture>();
        app_ = std::make_unique<GroupContext>(
            std::map<std::string, std::string>{{"retrycnt", "1"}, {"dbtimeout", "30"}},
            [] { return std::make_unique<RecordingConnection>(); });
        app_->SetWord("evcomnogroup", "(no group)");
        app_->SetWord("comdatanothing", "(no data)");
        app_->SetWord("evcomgroupnamedelmita", " / ");
        ASSERT_EQ(Db().Exec("DELETE FROM TM_GROUP_USER; DELETE FROM TM_GROUP WHERE id <> '000000000000';"
                            "DELETE FROM TM_USER;"),
                  "");
        ASSERT_EQ(OpenComDB(Db().Params()), 0);
        Sent().clear();
    }
    void TearDown() override {
        comDBRollback(0);
        app_.reset();
        diag_.reset();
    }

    static std::vector<std::string>& Sent() { return RecordingConnection::Statements(); }
    // Whether a statement beginning with head was sent.
    static bool WasSent(const std::string& head) {
        for (const std::string& s : Sent())
            if (s.rfind(head, 0) == 0) return true;
        return false;
    }

    std::string Q(const std::string& sql) {
        std::string error;
        std::string v = Db().Query(sql, &error);
        EXPECT_EQ(error, "") << sql;
        return v;
    }

    // A new group under parentId ("" for the top level), committed; its id.
    std::string Group(const std::string& name, const std::string& parentId = "") {
        CQ5Group g;
        EXPECT_EQ(g.SetField("name", name.c_str()), 0);
        int r = g.SetCodeAndSave(parentId.c_str());
        EXPECT_EQ(r, 0) << name;
        EXPECT_EQ(comDBCommit(), 0);
        return g.GetId();
    }

    // A row with the code given as SQL (a quoted text or NULL).
    void AddRow(const std::string& id, const std::string& codeSql, const std::string& name) {
        ASSERT_EQ(Db().Exec("INSERT INTO TM_GROUP (id, organization_code, name_) VALUES ('" + id + "', " +
                            codeSql + ", '" + name + "')"),
                  "");
    }

    std::string IdOf(const std::string& name) {
        return Q("SELECT id FROM TM_GROUP WHERE name_ = '" + name + "'");
    }

    // The stored code of a group ("null" for none).
    std::string Code(const std::string& id) {
        return Q("SELECT COALESCE(organization_code, 'null') FROM TM_GROUP WHERE id = '" + id + "'");
    }

    // "name=code" of every group but the root, by name.
    std::string Codes() {
        return Q(
            "SELECT string_agg(name_ || '=' || COALESCE(organization_code, 'null'), ' ' ORDER BY name_)"
            " FROM TM_GROUP WHERE id <> '000000000000'");
    }

    std::unique_ptr<DiagCapture> diag_;
    std::unique_ptr<GroupContext> app_;
};

}  // namespace qvtest
