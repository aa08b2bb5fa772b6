// Puts the com log's target back when the object goes: a database trace
// moves it to the trace file and leaves it there.
#pragma once
#include <string>

#include "util/comlog.h"

namespace qvtest {

class ComLogGuard {
public:
    ComLogGuard() : on_(comLogIsOn()), path_(comLogGetPath()) {}
    ~ComLogGuard() { comLogSetTarget(on_, path_.c_str()); }
    ComLogGuard(const ComLogGuard&) = delete;
    ComLogGuard& operator=(const ComLogGuard&) = delete;

private:
    bool on_;
    std::string path_;
};

}  // namespace qvtest
