// The process environment of the platform layer: the one place that reads
// it, so that a port replaces this file and nothing above it.
#pragma once
#include <string>

namespace platform {

// Reads the environment variable name. True when it is set: *out receives a
// copy of its value, which may be empty. False when it is not set, and when
// name is null, empty or holds '=' (no variable can be named so): *out is
// then cleared. The copy is the caller's; a later change of the environment
// does not reach it. REQUIRES: out is not null; no other thread changes the
// environment during the call (the environment is the process's, unguarded).
bool GetEnv(const char* name, std::string* out);

}  // namespace platform
