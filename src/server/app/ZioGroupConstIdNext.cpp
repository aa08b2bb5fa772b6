/*
 * Works out the next organization code under a parent group. LoadById gets the parent's code and
 * starts the load; SetTable, SelectColumns and SetWhere shape a query for the highest code one
 * level below, and ReadFrom takes the answer and has MakeNext add one to its last three digits.
 * parentCode_ ties the steps together: both the pattern and the new code begin with it, so it has
 * to be settled before the query is built.
 */
#include "app/ziogroupconstidnext.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/appcodes.h"
#include "app/cq5group.h"
#include "data/cq5datadb.h"
#include "data/q5objcodes.h"
#include "data/q5valuetext.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "ZioGroupConstIdNext";

// Reporting places of this unit.
constexpr int kLineParentLoad = 58;
constexpr int kLineParentNoCode = 63;
constexpr int kLineParentFull = 71;
constexpr int kLineWhere = 96;
constexpr int kLineReadMax = 121;
constexpr int kLineMakeNext = 128;
constexpr int kLineLevelFull = 152;
constexpr int kLineNewCode = 163;

const char kCodeColumn[] = "organization_code";
// In a LIKE pattern an underscore matches exactly one character, so "001___" finds "001007" but
// neither "001" nor "001007002".
const char kAnyLevel[] = "___";
// The last level's three digits.
constexpr int kLevel = CQ5ConstIDStr::kLevelDigits;
constexpr int kLastLevelValue = 998;  // the largest n that still has an n + 1

}  // namespace

ZioGroupConstIdNext::ZioGroupConstIdNext() = default;

ZioGroupConstIdNext::~ZioGroupConstIdNext() = default;

int ZioGroupConstIdNext::LoadById(const char* parentId) {
    // A parent code already present is used as it is, and parentId is not looked at. For the root
    // the code stays empty, which makes the pattern match top-level codes.
    if (parentCode_.IsEmpty() && !CQ5Group::IsRootOrNone(parentId)) {
        CQ5Group parent;
        int r = parent.LoadById(parentId);
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]id[%s]", kUnit, kLineParentLoad, r, parentId);
            return appcode::kParentNotFound;
        }
        // A group without code (other than the root) has no place in the
        // tree to hang children under: they would land at the top level.
        if (parent.OrganizationCode().IsEmpty()) {
            comErrLog("[%s:%d]id[%s]", kUnit, kLineParentNoCode, parentId);
            return appcode::kParentNotFound;
        }
        // A code read from the table is stored as read: it is checked here
        // before it becomes part of a pattern.
        r = parentCode_.Set(parent.OrganizationCode().Get());
        if (r != 0) return r;
    }
    int len = static_cast<int>(strlen(parentCode_.Get()));
    // A parent code of full length has no room for another level.
    if (len >= CQ5Group::kMaxCodeDigits) {
        comErrLog("[%s:%d]len[%d]", kUnit, kLineParentFull, len);
        return appcode::kCodeTooDeep;
    }
    // Results of an earlier call are dropped first; MakeNext would count on from a leftover
    // maximum if the read set none.
    maxChildCode_.Clear();
    newCode_.Clear();
    return CQ5Object::Load();
}

int ZioGroupConstIdNext::SetTable(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    return statement->table.Set(CQ5Group::kTable);
}

int ZioGroupConstIdNext::SetWhere(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    std::string pattern = std::string(parentCode_.Get()) + kAnyLevel;
    int r = comItemAppend(kCodeColumn, pattern.c_str(), &statement->likeList, kCondIlikePattern);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineWhere, r);
    return r;
}

int ZioGroupConstIdNext::SelectColumns(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    char column[DataItem::kNameSize];
    // The alias repeats the column name because ReadFrom fetches the value by it. Comparing as
    // text gives number order here, since the matched codes have the same length and zero-padded
    // levels.
    snprintf(column, sizeof column, "max(%s) %s", kCodeColumn, kCodeColumn);
    return statement->AddSelectColumn(column);
}

int ZioGroupConstIdNext::ReadFrom(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    int r = statement->GetItem(kCodeColumn, &maxChildCode_);
    if (objcode::EndsRead(r)) {
        comErrLog("[%s:%d]ret[%d][%s]", kUnit, kLineReadMax, r, parentCode_.Get());
        return r;
    }
    r = MakeNext();
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineMakeNext, r);
    return r;
}

// An empty maximum means no child yet and gives the level "000". For the parent "001", the maximum
// "001007" gives 7, the level "008" and the code "001008"; a last level of 999 has no successor
// and returns kNoFreeCode.
int ZioGroupConstIdNext::MakeNext() {
    char level[kLevel + 1] = "000";
    const char* max = maxChildCode_.Get();
    size_t len = strlen(max);
    if (len >= static_cast<size_t>(kLevel)) {
        int n = q5text::IntAt(max, len - kLevel, kLevel);
        if (n > kLastLevelValue) {
            comErrLog("[%s:%d]level[%d]", kUnit, kLineLevelFull, n);
            return appcode::kNoFreeCode;
        }
        snprintf(level, sizeof level, "%03d", n + 1);
    }
    std::string code = std::string(parentCode_.Get()) + level;
    int r = newCode_.Set(code.c_str());
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineNewCode, r);
    return r;
}
