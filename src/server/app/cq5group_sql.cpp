// CQ5Group: the hand-built statements of the tree operations (the code
// rewrite of a subtree, the re-homing of users, the memberships of a deleted
// subtree). Every code is checked before it is written, and written as a
// literal with its quotes doubled.
#include "app/cq5group.h"

#include <cstring>
#include <string>

#include "app/appcodes.h"
#include "data/cq5datadb.h"
#include "data/q5data_db.h"
#include "data/q5objcodes.h"
#include "data/q5valuecodes.h"
#include "util/comerrlog.h"
#include "util/comtime.h"

namespace {

const char kUnit[] = "cq5group_sql";

// Reporting places of this unit.
constexpr int kLineRewriteCode = 48;
constexpr int kLineRewrite = 83;
constexpr int kLineOrphanCode = 112;
constexpr int kLineOrphan = 171;
constexpr int kLineMembers = 203;

const char kMembershipTable[] = "TM_GROUP_USER";
const char kUserTable[] = "TM_USER";
const char kCodeColumn[] = "organization_code";

// A checked code as a quoted literal's text (its quotes doubled, though a
// checked code holds only digits).
std::string Literal(const char* code) {
    char text[2 * CQ5Group::kMaxCodeDigits + 1];
    comSqlEscapeLike(code, text, sizeof text, nullptr, nullptr);
    return text;
}

// A code that must name a group: not empty, then CheckCode.
int CheckGroupCode(const char* code) {
    if (!code || !*code) return appcode::kNoOrgCode;
    return CQ5Group::CheckCode(code);
}

// comExecSql writes the statement's failure line itself.
int Run(const std::string& sql, int line) {
    int r = comExecSql(sql.c_str(), nullptr, nullptr, 0);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, line, r);
    return r;
}

}  // namespace

int CQ5Group::RewriteCodes(const char* oldCode, const char* newCode, const char* parentCode) {
    int r = CheckGroupCode(oldCode);
    if (r == 0) r = CheckGroupCode(newCode);
    if (r == 0) r = CheckCode(parentCode);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]old[%s]new[%s]", kUnit, kLineRewriteCode, r, oldCode ? oldCode : "",
                  newCode ? newCode : "");
        return r;
    }
    const std::string oldLit = Literal(oldCode);
    const std::string newLit = Literal(newCode);
    const std::string parentLit = Literal(parentCode);
    const int newLen = static_cast<int>(strlen(newCode));
    const int oldLen = static_cast<int>(strlen(oldCode));
    // The group of oldCode and its subtree: parent + the new last level +
    // the rest of each code after oldCode.
    std::string sql = std::string("UPDATE ") + kTable + " SET " + kCodeColumn + "= ( '" + parentLit +
                      "' || SUBSTR('" + newLit + "', " + std::to_string(newLen - 2) + ", 3) || SUBSTR(" +
                      kCodeColumn + ", " + std::to_string(oldLen + 1) + ", " +
                      std::to_string(kMaxCodeDigits) + ") ) WHERE (" + kCodeColumn + " LIKE '" + oldLit +
                      "___%' OR " + kCodeColumn + "='" + oldLit + "')";
    r = Run(sql, kLineRewrite);
    // A code past the column's 75 characters: no level left.
    return r == q5code::kTooLong ? appcode::kCodeTooDeep : r;
}

int CQ5Group::ReassignOrphanUsers() {
    int r = CheckGroupCode(organization_code_.Get());
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]code[%s]", kUnit, kLineOrphanCode, r, organization_code_.Get());
        return r;
    }
    char now[kComStampSize];
    comGetDateTime(now, false);
    const std::string base = std::string("SELECT b.sid_assign FROM ") + kMembershipTable + " b INNER JOIN " +
                             kTable + " g ON b.id=g.id";
    const std::string inside = " (" + base + " AND g." + kCodeColumn + " LIKE '" +
                               Literal(organization_code_.Get()) + "%') t GROUP BY t.sid_assign";
    const std::string all = " (" + base + ") o GROUP BY o.sid_assign";
    // Every user whose memberships all lie in the subtree (as many inside
    // as in all) gets a root membership with the user's own sequence_.
    const std::string sql =
        std::string("INSERT INTO ") + kMembershipTable +
        " (id,sid_assign,sequence_,created_time,updated_time) SELECT '" + kRootId + "',id,sequence_,'" + now +
        "','" + now + "' FROM " + kUserTable +
        " WHERE id IN ( ( SELECT tt.tID FROM (SELECT t.sid_assign tID,count(*) tcnt FROM " + inside +
        ") tt INNER JOIN (SELECT o.sid_assign oID,count(*) ocnt FROM " + all +
        ") oo ON tt.tID=oo.oID WHERE tt.tcnt=oo.ocnt ) )";
    return Run(sql, kLineOrphan);
}

int CQ5Group::DeleteSubtreeMemberships() {
    int r = CheckGroupCode(organization_code_.Get());
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]code[%s]", kUnit, kLineMembers, r, organization_code_.Get());
        return r;
    }
    const std::string sql = std::string("DELETE FROM ") + kMembershipTable + " WHERE id IN (SELECT id FROM " +
                            kTable + " WHERE " + kCodeColumn + " LIKE '" + Literal(organization_code_.Get()) +
                            "%')";
    r = comExecSql(sql.c_str(), nullptr, nullptr, 0);
    // A subtree without members is nothing to delete.
    if (r == objcode::kNoRow) return 0;
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineMembers, r);
    return r;
}
