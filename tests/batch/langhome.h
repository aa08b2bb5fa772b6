// A home directory for the language tests and a global chat application
// object pointed at it; diagnostic lines are captured while it lives.
#pragma once
#include <string>
#include <vector>

#include "batch/chatioobjapp.h"
#include "data/q5comdb.h"
#include "support/pgfixture.h"
#include "support/runprog.h"
#include "support/testappcontext.h"
#include "util/comerrlog.h"

namespace langtest {

inline std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
}

inline int CaptureLine(const char* line) {
    Lines().push_back(line);
    return 0;
}

class LangHome {
public:
    LangHome() : previousSink_(comGetErrLogSink()) {
        Lines().clear();
        comSetErrLogSink(CaptureLine);
        app_ = new ChatIoObjApp();
        CMSioObjApp::SetGlobal(app_);
        app_->SetDefaults();
        app_->SetHomeDir(dir_.path().c_str());
    }
    ~LangHome() {
        app_->Close();
        app_->DeleteGlobal();
        comSetErrLogSink(previousSink_);
    }
    LangHome(const LangHome&) = delete;
    LangHome& operator=(const LangHome&) = delete;

    ChatIoObjApp* app() { return app_; }
    const std::string& path() const { return dir_.path(); }
    // Writes a file below the home directory (relative path).
    void Write(const std::string& rel, const std::string& bytes) { qvtest::WriteFile(dir_ / rel, bytes); }

    // Whether a captured line starts with "[unit:line]" or "[unit][line]".
    static bool Logged(const std::string& unit, int line) {
        const std::string a = "[" + unit + ":" + std::to_string(line) + "]";
        const std::string b = "[" + unit + "][" + std::to_string(line) + "]";
        for (const auto& l : Lines())
            if (l.rfind(a, 0) == 0 || l.rfind(b, 0) == 0) return true;
        return false;
    }

private:
    qvtest::TempDir dir_;
    ComErrLogSink previousSink_;
    ChatIoObjApp* app_ = nullptr;
};

// LoadLocale reads the system settings (TM_SETTING) before the language
// files: makes db, a test database whose settings table is empty (so the
// settings' default language counts), and opens the global object's
// connection to it. 0, -1 when db cannot be made, or the open's code.
inline int OpenSettingsDb(qvtest::PgDatabase* db) {
    if (!db->IsReady() && !db->Create("langsettings").empty()) return -1;
    return qvtest::OpenComDB(db->Params());
}

}  // namespace langtest
