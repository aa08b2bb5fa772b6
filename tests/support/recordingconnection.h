// The real connection, keeping the text of every statement it is given, so a
// test can see which statements an operation sent.
#pragma once
#include <string>
#include <vector>

#include "data/cddbconnection_pg.h"

namespace qvtest {

class RecordingConnection : public CdDBConnection_PG {
public:
    static std::vector<std::string>& Statements() {
        static std::vector<std::string> statements;
        return statements;
    }
    static bool AnyStatementHas(const std::string& part) {
        for (const std::string& s : Statements())
            if (s.find(part) != std::string::npos) return true;
        return false;
    }
    // Whether a statement beginning with head was sent.
    static bool AnyStatementStarts(const std::string& head) {
        for (const std::string& s : Statements())
            if (s.rfind(head, 0) == 0) return true;
        return false;
    }
    int Execute(const char* sql, const char* firstParam, void* reserved, const char* const* params,
                int paramCount) override {
        Statements().emplace_back(sql ? sql : "");
        return CdDBConnection_PG::Execute(sql, firstParam, reserved, params, paramCount);
    }
};

}  // namespace qvtest
