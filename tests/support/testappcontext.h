// A small application context for tests of the data layer and the records
// (an AppContext whose groupware operations keep their defaults; a record
// test derives from it to answer more):
// configuration texts from a map, one connection made by a factory (a
// CdDBConnection_PG by default) on first use, and the detail text kept.
// Installs itself as q5App() while it lives; header only, so tests that do not
// link the data layer never pull it in.
//
//   qvtest::TestAppContext app({{"retrycnt", "1"}, {"dbtimeout", "30"}});
//   comDBOpen(host, db, port, user, password);   // through q5App()
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/appcontext.h"
#include "data/cddbconnection_pg.h"
#include "data/q5appcontext.h"
#include "data/q5comdb.h"
#include "support/pgfixture.h"
#include "util/comlog.h"

namespace qvtest {

class TestAppContext : public virtual AppContext {
public:
    using Factory = std::function<std::unique_ptr<CdDBConnection>()>;

    explicit TestAppContext(std::map<std::string, std::string> config = {}, Factory factory = nullptr)
        : config_(std::move(config)), factory_(std::move(factory)), previous_(q5App()) {
        q5SetApp(this);
    }
    ~TestAppContext() override {
        connection_.reset();
        q5SetApp(previous_);
    }

    CdDBConnection* GetDBConnection() override {
        if (!connection_) {
            // The connection reads its retry rules from this context.
            connection_ = factory_ ? factory_() : std::make_unique<CdDBConnection_PG>();
        }
        return connection_.get();
    }
    CdDBConnection* PeekDBConnection() override { return connection_.get(); }
    const char* GetConfigText(const char* key) override {
        auto it = config_.find(key ? key : "");
        return it == config_.end() ? nullptr : it->second.c_str();
    }
    const char* GetWord(const char* name) override {
        auto it = words_.find(name ? name : "");
        return it == words_.end() ? nullptr : it->second.c_str();
    }
    void SetDetailText(const char* text) override { detail_ = text ? text : ""; }

    void SetConfig(const std::string& key, const std::string& value) { config_[key] = value; }
    void EraseConfig(const std::string& key) { config_.erase(key); }
    void SetWord(const std::string& name, const std::string& value) { words_[name] = value; }
    const std::string& DetailText() const { return detail_; }
    // Deletes the connection (its destructor rolls back and disconnects).
    void DeleteDBConnection() { connection_.reset(); }

private:
    std::map<std::string, std::string> config_;
    std::map<std::string, std::string> words_;
    Factory factory_;
    std::unique_ptr<CdDBConnection> connection_;
    std::string detail_;
    Q5AppContext* previous_;
};

// Opens the application context's connection on the test database.
inline int OpenComDB(const PgParams& p) {
    return comDBOpen(p.host.c_str(), p.dbname.c_str(), p.port.c_str(), p.user.c_str(), p.password.c_str());
}

// A test of connections of its own on the test database, made as the
// application object makes them: the context and the connection it holds
// are freed after each test, and the com log goes back to no file.
class PgConnectionTest : public PgTest {
protected:
    void TearDown() override {
        conn_.reset();
        app_.reset();
        comLogSetTarget(false, nullptr);
    }

    const PgParams& P() { return Db().Params(); }

    // Opens c on the test database (or on port) with the statement time-out
    // timeoutSec.
    int OpenOn(CdDBConnection_PG& c, int timeoutSec, const std::string& port = "") {
        return c.Open(P().user.c_str(), P().password.c_str(), P().host.c_str(), P().dbname.c_str(),
                      (port.empty() ? P().port : port).c_str(), timeoutSec);
    }

    std::unique_ptr<TestAppContext> app_;
    std::unique_ptr<CdDBConnection_PG> conn_;
};

}  // namespace qvtest
