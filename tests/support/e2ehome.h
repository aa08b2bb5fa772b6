// A suite home directory for runs of the real program: the language files of
// tests/fixtures/home and a configuration file pointing at a test database.
#pragma once
#include <string>

#include "support/pgfixture.h"

namespace qvtest {

// The error-log pass phrase the end-to-end homes are configured with.
inline const char kTestErrLogPass[] = "e2eTestPass16chr";

// Copies the fixture home into dir and writes rserver/config/default.json
// with one section holding the database settings of db, errLogPass and the
// extra members given (JSON text such as "\"dbtimeout\": 5", may be empty).
void MakeHome(const std::string& dir, const PgParams& db, const std::string& extraMembers = "",
              const std::string& errLogPass = kTestErrLogPass);

// Writes the configuration file as given.
void WriteConfig(const std::string& dir, const std::string& json);

// The status file of a home with the default status directory.
std::string StatusPath(const std::string& home);

// Escapes a text for a JSON string literal.
std::string JsonString(const std::string& text);

}  // namespace qvtest
