// The fixture of the user-record tests: a fresh database whose users,
// memberships, password history and settings tables are empty (TM_GROUP
// holds the root), an open recording connection (Sent() holds the
// statements) through a test context that answers what the user record
// asks of the application object:
//   - a user factory (plain CQ5User records, counted while they live),
//   - a login user of the test's choosing,
//   - the system settings and login settings, loaded from their tables on
//     first use (Settings() / LoginSettings() write a row and drop the
//     cached record),
//   - the two languages and two time zones of ListsContext,
//   - the user directories "<home>/data/user/..." and "<home>/file/user/...",
//     and the file directory of a kind "<home>/file/<kind>" (attachments),
//   - the stored-password pass phrase "0123456789abcdef",
// and the diagnostic lines captured.
#pragma once
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/appiologinsetting.h"
#include "app/appiosetting.h"
#include "app/cq5user.h"
#include "data/q5comdb.h"
#include "support/pgfixture.h"
#include "support/recordingconnection.h"
#include "support/runprog.h"
#include "support/settingsfixture.h"
#include "support/testappcontext.h"
#include "support/valuecontext.h"
#include "util/comid.h"
#include "util/compwd.h"
#include "util/wqstring.h"

namespace qvtest {

inline constexpr char kUserPassPhrase[] = "0123456789abcdef";

class UserContext : public ListsContext {
public:
    using ListsContext::ListsContext;

    CQ5User* NewUser() override {
        ++made;
        return new CQ5User();
    }
    void ReleaseUser(CQ5User* user) override {
        if (user) ++released;
        delete user;
    }
    CQ5User* GetLoginUser() override { return loginUser; }

    AppIoSetting* GetSystemSettings() override {
        if (!settings_) {
            settings_ = std::make_unique<AppIoSetting>();
            int r = settings_->Load();
            if (r != 0 && r != -110) settings_.reset();
        }
        return settings_.get();
    }
    AppIoLoginSetting* GetLoginSetting() override {
        if (noLoginSettings) return nullptr;
        if (!login_) {
            login_ = std::make_unique<AppIoLoginSetting>();
            int r = login_->Load();
            if (r != 0 && r != -110) login_.reset();
        }
        return login_.get();
    }
    // The next ask loads the tables again.
    void DropSettings() {
        settings_.reset();
        login_.reset();
    }

    const char* StoredPwdPassPhrase() override { return kUserPassPhrase; }

    int GetUserDataDir(const char* id, WQString* out, bool addSep) override {
        return UserDir(dataDir, id, out, addSep);
    }
    int GetUserFileDir(const char* id, WQString* out, bool addSep) override {
        return UserDir(fileDir, id, out, addSep);
    }
    const char* GetDBDirData() override { return dataDir.c_str(); }
    const char* GetDBDirFile() override { return fileDir.c_str(); }
    // "<fileDir><name>", where the attachments of a kind lie.
    int GetFilePathIn(const char* name, char* out, int outSize, bool addSep) override {
        int n = snprintf(out, static_cast<size_t>(outSize), "%s%s%s", fileDir.c_str(), name ? name : "",
                         addSep ? "/" : "");
        return n < 0 || n >= outSize ? -11 : 0;
    }

    CQ5User* loginUser = nullptr;
    bool noLoginSettings = false;
    int made = 0;
    int released = 0;
    std::string dataDir;  // each with its trailing "/"
    std::string fileDir;

private:
    // "<base>user/<sub-path>", as the application object names them.
    static int UserDir(const std::string& base, const char* id, WQString* out, bool addSep) {
        char sub[1024];
        if (!id || comIdToStoragePath(id, sub) != 0) return -99;
        return out->Format("%suser/%s%s", base.c_str(), sub, addSep ? "/" : "");
    }

    std::unique_ptr<AppIoSetting> settings_;
    std::unique_ptr<AppIoLoginSetting> login_;
};

class UserDbTest : public PgTest {
protected:
    void SetUp() override {
        PgTest::SetUp();
        if (HasFatalFailure()) return;
        diag_ = std::make_unique<DiagCapture>();
        app_ = MakeContext();
        app_->SetWord("comdatanothing", "(no data)");
        app_->dataDir = home_.path() + "/data/";
        app_->fileDir = home_.path() + "/file/";
        comSetStoredPwdPassSource([]() -> const char* { return kUserPassPhrase; });
        ASSERT_EQ(Db().Exec("DELETE FROM TM_GROUP_USER; DELETE FROM TM_GROUP WHERE id <> '000000000000';"
                            "DELETE FROM TM_USER; DELETE FROM TTPR_PASS_CHANGE_LOG; DELETE FROM TM_SETTING;"
                            "DELETE FROM TM_LOGIN_SETTING;"),
                  "");
        ASSERT_EQ(OpenComDB(Db().Params()), 0);
        Sent().clear();
    }
    void TearDown() override {
        comDBRollback(0);
        app_.reset();
        comSetStoredPwdPassSource(nullptr);
        diag_.reset();
    }

    // The test context; a test of a record derived from the user record
    // returns one derived from UserContext that makes its records.
    virtual std::unique_ptr<UserContext> MakeContext() {
        return std::make_unique<UserContext>(
            std::map<std::string, std::string>{{"retrycnt", "1"}, {"dbtimeout", "30"}},
            [] { return std::make_unique<RecordingConnection>(); });
    }

    static std::vector<std::string>& Sent() { return RecordingConnection::Statements(); }
    static bool WasSent(const std::string& head) { return RecordingConnection::AnyStatementStarts(head); }

    std::string Q(const std::string& sql) {
        std::string error;
        std::string v = Db().Query(sql, &error);
        EXPECT_EQ(error, "") << sql;
        return v;
    }
    // A column of a user's row ("null" for SQL NULL).
    std::string Column(const std::string& id, const std::string& column) {
        return Q("SELECT COALESCE(" + column + "::text, 'null') FROM TM_USER WHERE id = '" + id + "'");
    }

    // The system settings row with these lock limits ("" for NULL).
    void Settings(const std::string& permitted, const std::string& resetMinutes) {
        auto v = [](const std::string& s) { return s.empty() ? std::string("NULL") : s; };
        ASSERT_EQ(Db().Exec("DELETE FROM TM_SETTING; INSERT INTO TM_SETTING (login_failures_permitted,"
                            " login_lock_reset_time) VALUES (" +
                            v(permitted) + ", " + v(resetMinutes) + ")"),
                  "");
        app_->DropSettings();
    }
    // The login settings row, its columns given as SQL ("login_kind",
    // "'i'").
    void LoginSettings(const std::map<std::string, std::string>& columns) {
        std::string names = "login_kind";
        std::string values = "'n'";
        for (const auto& c : columns) {
            if (c.first == "login_kind") {
                values = c.second;
                continue;
            }
            names += ", " + c.first;
            values += ", " + c.second;
        }
        ASSERT_EQ(Db().Exec("DELETE FROM TM_LOGIN_SETTING; INSERT INTO TM_LOGIN_SETTING (" + names +
                            ") VALUES (" + values + ")"),
                  "");
        app_->DropSettings();
    }

    // A new active user with these fields, inserted and committed; its id.
    std::string NewUser(const std::map<std::string, std::string>& fields) {
        CQ5User u;
        for (const auto& f : fields) EXPECT_EQ(u.SetField(f.first.c_str(), f.second.c_str()), 0) << f.first;
        int r = u.InsertUser(nullptr, nullptr);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(comDBCommit(), 0);
        return u.GetId();
    }

    // A group row under the root's level, committed by the admin connection.
    void AddGroup(const std::string& id, const std::string& code, const std::string& name) {
        ASSERT_EQ(Db().Exec("INSERT INTO TM_GROUP (id, organization_code, name_) VALUES ('" + id + "', '" +
                            code + "', '" + name + "')"),
                  "");
    }
    // The groups of a user, by id ("" for none).
    std::string GroupsOf(const std::string& id) {
        return Q(
            "SELECT COALESCE(string_agg(id, ' ' ORDER BY id), '') FROM TM_GROUP_USER WHERE sid_assign = '" +
            id + "'");
    }

    TempDir home_;
    std::unique_ptr<DiagCapture> diag_;
    std::unique_ptr<UserContext> app_;
};

}  // namespace qvtest
