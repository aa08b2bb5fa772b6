/*
 * Shapes the SQL that lists the users of a group and that writes or counts its memberships, from
 * one list object. Count mode and the statement kind decide the shape, and table, key prefix and
 * condition must decide alike: a "b." prefix or a join is valid only where the two-table form was
 * chosen. On a read, the code filter is put on the statement before the base read takes over.
 * Users are created through the application object and given back to it.
 */
#include "app/cq5dbgroupseqgroupusers.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/appcontext.h"
#include "app/cq5group.h"
#include "app/cq5user.h"
#include "data/cq5datadb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "cq5dbgroupseqgroupusers";

// Reporting places of this unit.
constexpr int kLineCountKey = 118;
constexpr int kLineWriteWhere = 126;
constexpr int kLineSelectOrder = 139;
constexpr int kLineSelectJoin = 151;
constexpr int kLineCodeFilter = 196;
constexpr int kLineSequence = 214;

const char kMembershipTable[] = "TM_GROUP_USER";
// The aliases a and b are written out again in the key prefix, the join and the column texts
// below, so a change here must be made there too.
const char kSelectTables[] = "TM_USER a,TM_GROUP_USER b";
const char kMembershipAlias[] = "b";
const char kUserKeyColumn[] = "id";
// The membership's group, and the columns of TM_GROUP the code filter reads.
const char kMembershipGroupColumn[] = "b.id";
const char kGroupKeyColumn[] = "id";
const char kCodeColumn[] = "organization_code";

bool IsWrite(int kind) { return kind == kStmtInsert || kind == kStmtUpdate || kind == kStmtDelete; }

}  // namespace

CQ5DBGroupSeqGroupUsers::CQ5DBGroupSeqGroupUsers() = default;

// The base destructors only reach the base DeleteItem: the users go back to
// the application object here.
CQ5DBGroupSeqGroupUsers::~CQ5DBGroupSeqGroupUsers() { ClearFields(); }

int CQ5DBGroupSeqGroupUsers::SetTable(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    bool plain = IsCountMode() || IsWrite(statement->kind);
    return statement->table.Set(plain ? kMembershipTable : kSelectTables);
}

int CQ5DBGroupSeqGroupUsers::GetKeyPrefix(char* buffer) {
    if (!buffer) return objcode::kMissing;
    // The buffer is both input and output: on entry it holds the statement kind as decimal text,
    // which must be read before the prefix overwrites it. It needs room for "b." and its end,
    // three bytes.
    bool plain = IsCountMode() || IsWrite(atoi(buffer));
    strcpy(buffer, plain ? "" : "b.");
    return 0;
}

int CQ5DBGroupSeqGroupUsers::SetWhere(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    int r = 0;
    // A count needs no order and no join, so the key alone is the condition.
    if (IsCountMode()) {
        r = statement->SetKey(GetKeyColumn(), &IdValue());
        if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineCountKey, r);
        return r;
    }
    if (IsWrite(statement->kind)) {
        r = CQ5DBGroupSeq::SetWhere(statement);
        if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineWriteWhere, r);
        return r;
    }
    // With a code filter the rows can span several groups, so the place within a group is not used
    // and the user key alone gives the order.
    if (codeFilter_.IsEmpty() && !noSequenceOrder_)
        r = statement->AddOrderKey(SequenceColumn(), kMembershipAlias);
    // As the second key, the user's key settles the order of rows with an equal sequence_.
    if (r == 0) r = statement->AddOrderKey(GetGroupKeyColumn(), kMembershipAlias);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineSelectOrder, r);
        return r;
    }
    std::string user = std::string("a.") + kUserKeyColumn;
    std::string member = std::string("b.") + GetGroupKeyColumn();
    // The right side is a column and not a text value, hence kCondRaw. Without this join each
    // membership would be paired with every user.
    r = comItemSet(user.c_str(), member.c_str(), &statement->eqList, kCondRaw);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineSelectJoin, r);
    return r;
}

int CQ5DBGroupSeqGroupUsers::SelectColumns(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    if (IsCountMode()) return 0;
    const std::string member = std::string("b.") + GetGroupKeyColumn();
    // Slots left null are skipped by the loop at the end, so each branch fills in only what it
    // needs.
    const char* columns[5] = {member.c_str(), nullptr, nullptr, nullptr, nullptr};
    if (!IsFullRecord()) {
        columns[1] = "b.sequence_";
    } else if (fullUsers_) {
        columns[1] = orderByUserSequence_ ? "a.sequence_" : "b.sequence_";
        columns[2] = "a.*";
    } else {
        columns[1] = "name_";
        columns[2] = "other_name";
        columns[3] = "level_";
        // The sequence is selected here only when it can also be the order, that is, without a
        // code filter.
        if (codeFilter_.IsEmpty()) columns[4] = "b.sequence_";
    }
    for (const char* c : columns) {
        if (!c) continue;
        int r = statement->AddSelectColumn(c);
        if (r != 0) return r;
    }
    return 0;
}

int CQ5DBGroupSeqGroupUsers::ReadFrom(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    if (!codeFilter_.IsEmpty()) {
        // Neither TM_USER nor TM_GROUP_USER holds the code: the membership's
        // group is looked up in TM_GROUP. The code goes into the text, so
        // it must be digits only.
        int r = CQ5Group::CheckCode(codeFilter_.Get());
        // The text is built only from a checked code. For "001002" the condition becomes b.id in
        // the ids whose organization_code is like '001002%', which takes in that group and the
        // groups below it.
        if (r == 0) {
            const std::string groups = std::string("select ") + kGroupKeyColumn + " from " + CQ5Group::kTable +
                                       " where " + kCodeColumn + " like '" + codeFilter_.Get() + "%'";
            r = comItemAppend(kMembershipGroupColumn, groups.c_str(), &statement->inList, kCondRaw);
        }
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineCodeFilter, r);
            return r;
        }
    }
    return CQ5DBGroupSeq::ReadFrom(statement);
}

int CQ5DBGroupSeqGroupUsers::BindColumns(CQ5DataDB* statement) {
    if (noSequenceColumn_) return 0;
    int r = BindSequence(statement, SequenceColumn());
    if (r != 0) comErrLog("[%s:%d] ret=[%d]", kUnit, kLineSequence, r);
    return r;
}

bool CQ5DBGroupSeqGroupUsers::BindsCreatedTime(CQ5DataDB* /*statement*/) { return true; }

int CQ5DBGroupSeqGroupUsers::JoinCondition(CQ5DataDB* /*statement*/) { return 0; }

CQ5Object* CQ5DBGroupSeqGroupUsers::NewItem() {
    AppContext* app = appContext();
    CQ5User* user = app ? app->NewUser() : nullptr;
    // The record mode has to match the "a.*" selection, so it is set before the user is handed out
    // to be filled.
    if (user && fullUsers_) user->SetFullRecord(true);
    return user;
}

void CQ5DBGroupSeqGroupUsers::DeleteItem(CQ5Object* item) {
    if (!item) return;
    AppContext* app = appContext();
    CQ5User* user = dynamic_cast<CQ5User*>(item);
    // Without an application object, or for an item that is not a CQ5User, there is no one to give
    // it back to and it is deleted directly.
    if (app && user) {
        app->ReleaseUser(user);
    } else {
        delete item;
    }
}
