/*
 * Builds the table, conditions and order of a label search, by keyword or by exact name. With an
 * item table set it joins the items to the labels and groups by label, unless exact mode is on.
 * SetTable must run before keyword conditions are built, since it records whether the table text
 * holds a join and the name column is chosen from that. Fields and conditions not particular to
 * labels are left to AppSearchCondition.
 */
#include "app/applabelssearchcondition.h"

#include <strings.h>

#include <cstring>
#include <new>
#include <string>

#include "data/cq5datadb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "AppLabelsSearchCondition";

// Reporting places of this unit.
constexpr int kLineFieldNoName = 71;
constexpr int kLineFieldSet = 90;
constexpr int kLineTablesSet = 109;
constexpr int kLineTableNoLabel = 128;
constexpr int kLineTableLong = 137;
constexpr int kLineWhere = 171;
constexpr int kLineOrderBase = 196;
constexpr int kLineOrderId = 203;
constexpr int kLineWordNull = 231;
constexpr int kLineWordLong = 236;
constexpr int kLineWordItem = 244;

const char kOn[] = "1";
const char kOff[] = "0";
const char kCountColumn[] = "cnt";
const char kNameColumn[] = "name_";
const char kAsc[] = "asc";

const char* orEmpty(const char* s) { return s ? s : ""; }

}  // namespace

AppLabelsSearchCondition::AppLabelsSearchCondition() { exact_.Set(kOff); }

AppLabelsSearchCondition::~AppLabelsSearchCondition() = default;

int AppLabelsSearchCondition::SetExactMode(bool on) { return exact_.Set(on ? kOn : kOff); }

bool AppLabelsSearchCondition::IsExactMode() const { return strcmp(exact_.CQ5String::Get(), kOn) == 0; }

// Exact mode wins: with it on, an item table is still joined but nothing is grouped.
bool AppLabelsSearchCondition::IsCountMode() const { return !IsExactMode() && !item_table_.empty(); }

// Takes the two label fields itself and passes other names to the base class. The base's refusal
// of an unknown name is logged here as well.
int AppLabelsSearchCondition::SetField(const char* name, const char* value) {
    if (!name) {
        comErrLog("[%s][%d]", kUnit, kLineFieldNoName);
        return objcode::kMissing;
    }
    int r = 0;
    if (strcasecmp(name, "user_id") == 0) {
        r = user_id_.Set(value);
    } else if (strcasecmp(name, "sid_assign") == 0) {
        r = sid_assign_.Set(value);
    } else {
        r = AppSearchCondition::SetField(name, value);
    }
    if (r != 0) comErrLog("[%s:%d] ret=[%d]name[%s]val[%s]", kUnit, kLineFieldSet, r, name, orEmpty(value));
    return r;
}

// The two arguments treat null differently: a null label table empties the name held, while a null
// item table leaves the earlier one in place.
int AppLabelsSearchCondition::SetTables(const char* labelTable, const char* itemTable) {
    try {
        label_table_ = orEmpty(labelTable);
        if (itemTable) item_table_ = itemTable;
    } catch (const std::bad_alloc&) {
        comErrLog("[%s][%d]ret[%d]", kUnit, kLineTablesSet, objcode::kNoMemory);
        return objcode::kNoMemory;
    }
    return 0;
}

int AppLabelsSearchCondition::SetTable(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    if (label_table_.empty()) {
        comErrLog("[%s:%d]", kUnit, kLineTableNoLabel);
        return objcode::kMissing;
    }
    std::string table = label_table_;
    if (!item_table_.empty()) {
        // With tables "a" and "b" this gives "a l left outer join b itm on itm.id=l.id". The outer
        // join keeps labels that have no items. The alias l is what the other methods put before
        // their columns.
        table += " l left outer join " + item_table_ + " itm on itm.id=l.id";
        if (table.size() > static_cast<size_t>(kMaxTableText)) {
            comErrLog("[%s:%d]", kUnit, kLineTableLong);
            return objcode::kTextTooLong;
        }
    }
    int r = statement->table.Set(table.c_str());
    if (r != 0) return r;
    // Looks at the finished text and not at item_table_, so a label table that already contains a
    // join counts too. KeywordCondition reads the result.
    join_ = table.find(" join ") != std::string::npos || table.find(" JOIN ") != std::string::npos;
    return 0;
}

// Each step runs only while r is 0, so the first failure skips the rest and is logged once at the
// end. Empty user_id_ and sid_assign_ add no condition.
int AppLabelsSearchCondition::SetWhere(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    const bool joined = !item_table_.empty();
    int r = IsExactMode() ? comItemSet(kNameColumn, q_.Get(), &statement->eqList, kCondEscaped)
                          : AppSearchCondition::SetWhere(statement);
    if (r == 0 && !user_id_.IsEmpty())
        r = comItemSet(joined ? "l.user_id" : "user_id", user_id_.Get(), &statement->eqList, kCondEscaped);
    if (r == 0 && IsCountMode()) {
        // The join gives one row per item of a label; grouping brings them back to one row per
        // label.
        r = statement->AddGroupBy("l.id");
        if (r == 0) r = statement->AddGroupBy("l.name_");
    }
    if (r == 0 && !sid_assign_.IsEmpty())
        r = comItemSet("sid_assign", sid_assign_.Get(), &statement->eqList, kCondEscaped);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineWhere, r);
    return r;
}

// Exact mode adds no order. Otherwise the id follows the base's order as a tie-break, so labels
// with equal names or counts keep a fixed sequence.
int AppLabelsSearchCondition::SetOrder(CQ5DataDB* statement) {
    if (IsExactMode()) return 0;
    int r = AppSearchCondition::SetOrder(statement);
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineOrderBase, r);
        return r;
    }
    r = comItemAppend(item_table_.empty() ? "id" : "l.id", kAsc, &statement->orderByList, kCondEscaped);
    if (r != 0) comErrLog("[%s][%d]ret[%d]", kUnit, kLineOrderId, r);
    return r;
}

// Sorting by "count" works only in count mode; every other case, an unknown sort name included,
// falls back to the name column. Either pointer may be null and is then skipped.
void AppLabelsSearchCondition::OrderColumn(std::string* column, int* kind) {
    if (kind) *kind = kCondEscaped;
    if (!column) return;
    *column = IsCountMode() && strcasecmp(sort_name_.Get(), "count") == 0 ? kCountColumn : kNameColumn;
}

int AppLabelsSearchCondition::KeywordCondition(CQ5DataDB* statement, const char* word) {
    if (!word || !statement) {
        comErrLog("[%s][%d]", kUnit, kLineWordNull);
        return objcode::kMissing;
    }
    size_t len = strlen(word);
    // The limit is exclusive: a word of exactly kMaxWordBytes bytes is already refused, with the
    // same code as a null word.
    if (len >= static_cast<size_t>(kMaxWordBytes)) {
        comErrLog("[%s][%d]key[%d]", kUnit, kLineWordLong, static_cast<int>(len));
        return objcode::kMissing;
    }
    std::string pattern;
    try {
        // "ab" becomes "%ab%", which matches the word anywhere in the name.
        pattern = "%" + std::string(word) + "%";
    } catch (const std::bad_alloc&) {
        return objcode::kNoMemory;
    }
    // The outer '%' stay wildcards; the builder escapes the word's own.
    int r = comItemAppend(join_ ? "l.name_" : kNameColumn, pattern.c_str(), &statement->likeList, kCondIlikeOr);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineWordItem, r);
    return r;
}
