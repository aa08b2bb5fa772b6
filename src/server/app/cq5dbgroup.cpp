/*
 * Builds and reads the lists whose items belong to one group, with the group's id as the condition
 * and a second, configurable column as each item's key. Without full records a read selects just
 * that column, and ReadKeyValue takes each key from it. With full records ReadFrom first adds the
 * join through JoinCondition, then hands over to CQ5DBIndex. CountRows stands apart: it writes its
 * own condition text and leaves the caller's statement alone.
 */
#include "app/cq5dbgroup.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/appcodes.h"
#include "data/cq5datadb.h"
#include "data/q5data_db.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "cq5dbgroup";

// Reporting places of this unit.
constexpr int kLineWhereNoId = 77;
constexpr int kLineWhereKey = 92;
constexpr int kLineJoinNone = 143;
constexpr int kLineReadKey = 171;

// An id as a quoted literal: room for 12 characters with their quotes
// doubled (a refused id keeps its text, quote included).
constexpr int kIdLiteralSize = 2 * CQ5Id::kKeyWidth + 3;

}  // namespace

CQ5DBGroup::CQ5DBGroup() = default;

CQ5DBGroup::~CQ5DBGroup() = default;

void CQ5DBGroup::SetGroupKeyColumn(const char* name) {
    // A null name leaves the column name empty; it does not bring back the default "sid_assign".
    snprintf(groupKeyColumn_, sizeof groupKeyColumn_, "%s", name ? name : "");
}

int CQ5DBGroup::SetWhere(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    // An empty group id ends here, before BindKey has touched the statement.
    if (IdValue().IsEmpty()) {
        comErrLog("[%s:%d]", kUnit, kLineWhereNoId);
        return appcode::kNoGroupAddress;
    }
    // The key column qualified with the prefix of the statement's kind.
    int r = BindKey(statement, &IdValue());
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineWhereKey, r);
    return r;
}

int CQ5DBGroup::SelectColumns(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    // Full records add no column here, yet ReadKeyValue still asks for the group key column by
    // name.
    if (IsFullRecord()) return 0;
    return statement->AddSelectColumn(groupKeyColumn_);
}

int CQ5DBGroup::ReadKeyValue(CQ5DataDB* statement, CQ5String* value) {
    if (!statement || !value) return objcode::kMissing;
    int r = statement->GetValue(value, groupKeyColumn_);
    // kNoRow goes back to the caller like other codes, but without a diagnostic line.
    if (r != 0 && r != objcode::kNoRow) {
        comErrLog("[%s:%d]ret[%d]fld[%s]", kUnit, kLineReadKey, r, groupKeyColumn_);
    }
    return r;
}

int CQ5DBGroup::JoinCondition(CQ5DataDB* statement) {
    if (!statement) {
        comErrLog("[%s:%d]", kUnit, kLineJoinNone);
        return objcode::kMissing;
    }
    // A sub-select brings its own join.
    if (statement->table.Get()[0] == '(') return 0;
    // With the default column and the key column "id" this ties a.sid_assign to b.id.
    std::string item = std::string("a.") + groupKeyColumn_;
    std::string list = std::string("b.") + GetKeyColumn();
    return comItemSet(item.c_str(), list.c_str(), &statement->eqList, kCondRaw);
}

int CQ5DBGroup::ReadFrom(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    if (IsFullRecord()) {
        int r = JoinCondition(statement);
        if (r != 0) return r;
    }
    return CQ5DBIndex::ReadFrom(statement);
}

int CQ5DBGroup::CountRows(CQ5DataDB* /*statement*/) {
    // The list's own table, as a write statement names it.
    CQ5DataDB plain;
    plain.kind = kStmtInsert;
    const bool full = IsFullRecord();
    // Full records are switched off so that SetTable does not give the join text. The old mode is
    // put back before r is checked, so a failure cannot leave the list changed.
    SetFullRecord(false);
    int r = SetTable(&plain);
    SetFullRecord(full);
    if (r != 0) return r;
    // The list id's width decides the form of both ids: with a width, id='g1' and
    // sid_assign!='u1'; with width 0, id=5 and sid_assign!=7.
    const bool textId = IdValue().GetWidth() != 0;
    char literal[kIdLiteralSize];
    std::string where = GetKeyColumn();
    if (textId) {
        comSqlEscapeLike(GetId(), literal, sizeof literal, nullptr, nullptr);
        where += std::string("='") + literal + "'";
    } else {
        where += "=" + std::to_string(GetIdInt());
    }
    if (!SkipKey().IsEmpty()) {
        where += std::string(" and ") + groupKeyColumn_;
        if (textId) {
            // The buffer can be reused because where already holds its own copy of the group id.
            comSqlEscapeLike(SkipKey().Get(), literal, sizeof literal, nullptr, nullptr);
            where += std::string("!='") + literal + "'";
        } else {
            where += "!=" + std::to_string(atoi(SkipKey().Get()));
        }
    }
    return comSelectCount(plain.table.Get(), where.c_str(), nullptr);
}
