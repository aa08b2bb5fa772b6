/*
 * Builds the reads and counts over groups, or over the groups of one user, and holds the rows as
 * CQ5Group items. SetTable, SetWhere and ReadFrom each add their part (table, conditions, order)
 * to the same statement, and the filter fields are what they share. An empty userFilter_ means
 * TM_GROUP alone; a set one means the join with TM_GROUP_USER, or just the membership table while
 * membersOnly_ is on. Column names depend on that choice, so a change to the table selection has
 * to be carried through the conditions and the count. Once loaded, the items also serve to find or
 * write textual group references.
 */
#include "app/cq5groups.h"

#include <cstring>
#include <new>
#include <string>

#include "data/cq5datadb.h"
#include "data/cq5dbdataio.h"
#include "data/q5comdb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "cq5groups";

// Reporting places of this unit.
constexpr int kLineRoot = 287;
constexpr int kLineOrder = 341;

const char kGroupTable[] = "TM_GROUP";
const char kMembershipTable[] = "TM_GROUP_USER";
const char kBothTables[] = "TM_GROUP,TM_GROUP_USER";
const char kCodeColumn[] = "organization_code";
const char kQualifiedCode[] = "TM_GROUP.organization_code";
// Three single-character wildcards: exactly one more level of a code.
const char kAnyLevel[] = "___";
const char kIdRef = '*';
const char kInternalRef = '@';

}  // namespace

CQ5Groups::CQ5Groups() = default;

// The items go here because DeleteItem is virtual: a base destructor would no longer reach this
// class's override.
CQ5Groups::~CQ5Groups() { ClearFields(); }

// Gives null when the item is not a CQ5Group, so callers test the result.
CQ5Group* CQ5Groups::GroupAt(int index) const { return dynamic_cast<CQ5Group*>(GetItem(index)); }

// A null userId becomes an empty filter, which drops the membership condition instead of matching
// no user.
int CQ5Groups::LoadById(const char* userId) {
    int r = userFilter_.Set(userId ? userId : "");
    if (r != 0) return r;
    Clear();
    CQ5DataIO io;
    r = io.BeginRead(this);
    if (r == 0) r = io.ReadOne(this);
    SetStatementIndex(-1);
    return r;
}

int CQ5Groups::SetTable(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    if (userFilter_.IsEmpty()) return statement->table.Set(kGroupTable);
    if (membersOnly_) return statement->table.Set(kMembershipTable);
    // Both tables have an id: the items read whole rows, not a key column.
    if (!IsFullRecord()) SetFullRecord(true);
    return statement->table.Set(kBothTables);
}

const char* CQ5Groups::CodeColumn() const { return userFilter_.IsEmpty() ? kCodeColumn : kQualifiedCode; }

int CQ5Groups::SetWhere(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    const bool byUser = !userFilter_.IsEmpty();
    int r = 0;
    if (byUser) {
        // The join condition goes in raw because its right side is a column, not a value; without
        // it every membership would pair with every group.
        if (!membersOnly_) r = comItemAppend("TM_GROUP.id", "TM_GROUP_USER.id", &statement->eqList, kCondRaw);
        if (r == 0) r = comItemSet("sid_assign", userFilter_.Get(), &statement->eqList, kCondEscaped);
        if (r != 0) return r;
    }
    if (codeFilterOn_) {
        r = AddCodeConditions(statement);
        if (r != 0) return r;
    }
    if (!includeRoot_) {
        // With a user filter the membership's id is tested, since that column exists both in the
        // join and in the membersOnly_ read.
        r = comItemAppend(byUser ? "TM_GROUP_USER.id" : "id", CQ5Group::kRootId, &statement->neList,
                          kCondEscaped);
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineRoot, r);
            return r;
        }
    }
    // Same-column LIKE conditions are OR-ed: a name containing any word.
    if (!keywords_.IsEmpty()) {
        // Words "dev" and "ops" give the patterns "%dev%" and "%ops%".
        for (const char* w = keywords_.NextWord(ZStrKeywordSearch::kSeparator); w;
             w = keywords_.NextWord(ZStrKeywordSearch::kSeparator)) {
            std::string pattern = std::string("%") + w + "%";
            r = comItemAppend("name_", pattern.c_str(), &statement->likeList, kCondIlikeOr);
            if (r != 0) return r;
        }
    }
    return 0;
}

// Ancestor mode wins over descendants_: the filter is then a list of codes matched by IN, and an
// empty list ends as kNoRow before any condition is added.
int CQ5Groups::AddCodeConditions(CQ5DataDB* statement) {
    int r = 0;
    if (ancestors_) {
        std::string list;
        r = comDBQuoteList(codeFilter_.Get(), &list);
        if (r != 0) return r;
        if (list.empty()) return objcode::kNoRow;
        return comItemAppend(kCodeColumn, list.c_str(), &statement->inList, kCondRaw);
    }
    // Filter "001" gives "001___", its direct children such as "001004"; with descendants_ it
    // gives "001___%", which also takes "001004002". The group "001" itself matches neither.
    std::string pattern = std::string(codeFilter_.Get()) + kAnyLevel;
    if (descendants_) pattern += "%";
    r = comItemAppend(CodeColumn(), pattern.c_str(), &statement->likeList, kCondIlikePattern);
    // The top level also holds the groups without code (an IS NULL test,
    // OR-ed with the pattern of the same column).
    if (r == 0 && codeFilter_.IsEmpty())
        r = comItemAppend(CodeColumn(), "", &statement->likeList, kCondIlike);
    return r;
}

int CQ5Groups::ReadFrom(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    const char* prefix = codeFilter_.IsEmpty() && !userFilter_.IsEmpty() ? kGroupTable : nullptr;
    int r = statement->AddOrderKey(kCodeColumn, prefix);
    if (r != 0) {
        if (codeFilterOn_) comErrLog("[%s:%d]ret[%d]", kUnit, kLineOrder, r);
        return r;
    }
    return CQ5DBIndex::ReadFrom(statement);
}

int CQ5Groups::CountRows(CQ5DataDB* statement) {
    if (IsLimitMode()) return LimitModeRows();
    if (!statement) return objcode::kMissing;
    // The read's own table and conditions, so that the total matches it.
    return statement->Count(!userFilter_.IsEmpty() && !membersOnly_ ? "TM_GROUP.id" : "id");
}

// membersOnly_ lets a user's groups be counted without the join. It must be off again before
// returning, or the next load would read membership rows as groups.
int CQ5Groups::CountInDb() {
    membersOnly_ = true;
    int r = CQ5Index::CountInDb();
    membersOnly_ = false;
    return r;
}

void CQ5Groups::DeleteItem(CQ5Object* item) { delete item; }

// Returns null when memory runs out.
CQ5Object* CQ5Groups::NewItem() {
    CQ5Group* g = new (std::nothrow) CQ5Group();
    if (g) g->SetFullNameMode(itemFullNameMode_);
    return g;
}

bool CQ5Groups::ReservedItemCheck() { return false; }

// "*" leads an id, "@" an internal code, and anything else is compared as a name. The comparison
// is exact and the first match wins.
int CQ5Groups::IndexOfRef(const char* ref) const {
    if (!ref || !*ref) return -1;
    for (int i = 0; i < GetCount(); ++i) {
        const CQ5Group* g = GroupAt(i);
        if (!g) continue;
        bool match = false;
        if (ref[0] == kIdRef) {
            match = strcmp(ref + 1, g->GetId()) == 0;
        } else if (ref[0] == kInternalRef) {
            match = strcmp(ref + 1, g->InternalOrganizationCode().Get()) == 0;
        } else {
            match = strcmp(ref, g->Name().Get()) == 0;
        }
        if (match) return i;
    }
    return -1;
}

// Kind "n" writes the name and "o" the internal code if there is one; otherwise the id form is
// used. A group not in the list still yields its id, so "42" becomes "*42".
int CQ5Groups::FormatGroupRef(const char* kind, const CQ5String* groupId, CQ5String* out) const {
    if (!out) return objcode::kMissing;
    const CQ5Group* found = nullptr;
    for (int i = 0; i < GetCount() && !found; ++i) {
        const CQ5Group* g = GroupAt(i);
        if (g && g->SameId(groupId)) found = g;
    }
    std::string ref(1, kIdRef);
    if (!found) {
        ref += groupId ? groupId->Get() : "";
    } else if (kind && strcmp(kind, "n") == 0) {
        ref = found->Name().Get();
    } else if (kind && strcmp(kind, "o") == 0 && !found->InternalOrganizationCode().IsEmpty()) {
        ref = std::string(1, kInternalRef) + found->InternalOrganizationCode().Get();
    } else {
        ref += found->GetId();
    }
    return out->Set(ref.c_str());
}
