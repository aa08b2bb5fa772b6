/*
 * Builds a home directory for the real program from the fixture tree and a generated
 * configuration. The copy goes first, since it overwrites existing files and the generated
 * configuration has to be the one that stays.
 */
#include "support/e2ehome.h"

#include <filesystem>

#include "support/runprog.h"

namespace qvtest {

// Puts a backslash before quotes and backslashes, so a"b becomes "a\"b" with its outer quotes.
// Other characters pass through unchanged.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

void WriteConfig(const std::string& dir, const std::string& json) {
    WriteFile(dir + "/rserver/config/default.json", json);
}

void MakeHome(const std::string& dir, const PgParams& db, const std::string& extraMembers,
              const std::string& errLogPass) {
    std::filesystem::copy(std::string(QV_SOURCE_DIR) + "/tests/fixtures/home", dir,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    std::string json = "{\n  \"db\": {\n";
    json += "    \"dbs\": " + JsonString(db.host) + ",\n";
    json += "    \"dbport\": " + JsonString(db.port) + ",\n";
    json += "    \"dbname\": " + JsonString(db.dbname) + ",\n";
    json += "    \"dbuser\": " + JsonString(db.user) + ",\n";
    json += "    \"dbpwd\": " + JsonString(db.password) + ",\n";
    json += "    \"errlogpass\": " + JsonString(errLogPass);
    // The extra members go in unescaped, inside the db object. The separating comma is added here,
    // so the text must not bring a leading or trailing one.
    if (!extraMembers.empty()) json += ",\n    " + extraMembers;
    json += "\n  }\n}\n";
    WriteConfig(dir, json);
}

std::string StatusPath(const std::string& home) { return home + "/data/status/tallyroom/status_tallyroom"; }

}  // namespace qvtest
