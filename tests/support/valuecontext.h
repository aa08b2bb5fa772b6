// Helpers of the value tests: the application object as values see it (the
// current language's words and the detail text), and the diagnostic lines
// written through comErrLog, captured instead of enciphered.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "data/q5appcontext.h"
#include "util/comerrlog.h"

namespace qvtest {

class WordsAppContext : public Q5AppContext {
public:
    // Installs itself as q5App() while it lives.
    WordsAppContext() : previous_(q5App()) { q5SetApp(this); }
    ~WordsAppContext() override { q5SetApp(previous_); }

    CdDBConnection* GetDBConnection() override { return nullptr; }
    CdDBConnection* PeekDBConnection() override { return nullptr; }
    const char* GetConfigText(const char*) override { return nullptr; }
    const char* GetWord(const char* name) override {
        auto it = words.find(name);
        return it == words.end() ? nullptr : it->second.c_str();
    }
    void SetDetailText(const char* text) override { detail = text ? text : "(null)"; }

    std::map<std::string, std::string> words;
    std::string detail;

private:
    Q5AppContext* previous_;
};

// Captures every diagnostic line while it lives.
class DiagCapture {
public:
    DiagCapture() : previous_(comGetErrLogSink()) {
        Lines().clear();
        comSetErrLogSink(&DiagCapture::Keep);
    }
    ~DiagCapture() { comSetErrLogSink(previous_); }
    DiagCapture(const DiagCapture&) = delete;
    DiagCapture& operator=(const DiagCapture&) = delete;

    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    void Clear() { Lines().clear(); }
    // A line that begins with head.
    bool Logged(const std::string& head) const {
        for (const auto& l : Lines())
            if (l.rfind(head, 0) == 0) return true;
        return false;
    }
    // A line headed "[unit:" or "[unit][".
    bool LoggedBy(const std::string& unit) const { return Logged("[" + unit + ":") || Logged("[" + unit + "]["); }
    // A line that holds part anywhere.
    static bool AnyLineHas(const std::string& part) {
        for (const auto& l : Lines())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    // The sink itself, for fixtures that install and remove it themselves.
    static int Keep(const char* line) {
        Lines().push_back(line ? line : "");
        return 0;
    }

private:
    ComErrLogSink previous_;
};

}  // namespace qvtest
