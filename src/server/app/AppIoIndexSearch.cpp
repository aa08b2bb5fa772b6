/*
 * Turns a search condition into the parts of a statement and counts the rows the search finds. The
 * field values gather in condition_, which SetField and SetTable obtain through GetCondition
 * before they forward to it. CountInDb fills a new statement through SetTable and then SetWhere
 * and passes it to CountRows. Outside limit mode, CountRows has SplitSelect take the table, the
 * conditions and the key column from that statement and gives them to comSelectCount.
 */
#include "app/appioindexsearch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "data/cq5datadb.h"
#include "data/q5data_db.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "AppIoIndexSearch";

// Reporting places of this unit.
constexpr int kLineFieldCondition = 61;
constexpr int kLineFieldSet = 66;
constexpr int kLineTableCondition = 81;
constexpr int kLineTableSet = 86;
constexpr int kLineWhereNoStatement = 103;
constexpr int kLineWhere = 108;
constexpr int kLineOrder = 113;
constexpr int kLineCountTable = 141;
constexpr int kLineCountWhere = 146;
constexpr int kLineCount = 151;
constexpr int kLineRowsSplit = 184;
constexpr int kLineRows = 192;
constexpr int kLineSplitColumns = 221;
constexpr int kLineSplitNoTable = 240;
constexpr int kLineSplitMemory = 255;
constexpr int kLineKeyPrefix = 280;

const char kDistinct[] = "distinct ";

}  // namespace

AppIoIndexSearch::AppIoIndexSearch() = default;

AppIoIndexSearch::~AppIoIndexSearch() = default;

int AppIoIndexSearch::SetField(const char* name, const char* value) {
    int r = GetCondition();
    if (r != 0) {
        comErrLog("[%s][%d]ret[%d]", kUnit, kLineFieldCondition, r);
        return r;
    }
    r = condition_->SetField(name, value);
    if (r != 0) comErrLog("[%s][%d]ret[%d]", kUnit, kLineFieldSet, r);
    return r;
}

int AppIoIndexSearch::SetTable(CQ5DataDB* statement) {
    int r = GetCondition();
    if (r != 0) {
        comErrLog("[%s][%d]ret[%d]", kUnit, kLineTableCondition, r);
        return r;
    }
    r = condition_->SetTable(statement);
    if (r != 0) comErrLog("[%s][%d]ret[%d]", kUnit, kLineTableSet, r);
    return r;
}

// Without a condition the statement stays unrestricted, which counts as success, so this test
// comes before the one for a missing statement. The order is set after the conditions and only if
// they were accepted.
int AppIoIndexSearch::SetWhere(CQ5DataDB* statement) {
    if (!condition_) return 0;
    if (!statement) {
        comErrLog("[%s][%d]", kUnit, kLineWhereNoStatement);
        return objcode::kMissing;
    }
    int r = condition_->SetWhere(statement);
    if (r != 0) {
        comErrLog("[%s][%d]ret[%d]", kUnit, kLineWhere, r);
        return r;
    }
    r = condition_->SetOrder(statement);
    if (r != 0) comErrLog("[%s][%d]ret[%d]", kUnit, kLineOrder, r);
    return r;
}

// Binds nothing and reports success: the rows of a search are chosen by its condition in SetWhere,
// not by an id.
int AppIoIndexSearch::BindKey(CQ5DataDB* /*statement*/, const CQ5Id* /*idValue*/) { return 0; }

void AppIoIndexSearch::ReleaseCondition() { DeleteCondition(); }

int AppIoIndexSearch::CountInDb() {
    // Limit mode is switched off first, because CountRows would otherwise answer with
    // LimitModeRows and not ask the database.
    SetLimitMode(false);
    CQ5DataDB statement;
    int r = SetTable(&statement);
    if (r != 0) {
        comErrLog("[%s][%d]ret[%d]", kUnit, kLineCountTable, r);
        return r;
    }
    r = SetWhere(&statement);
    if (r != 0) {
        comErrLog("[%s][%d]ret[%d]", kUnit, kLineCountWhere, r);
        return r;
    }
    r = CountRows(&statement);
    // Zero is a valid count, so only a negative result is logged as a failure.
    if (r < 0) comErrLog("[%s][%d]ret[%d]", kUnit, kLineCount, r);
    return r;
}

int AppIoIndexSearch::CountRows(CQ5DataDB* statement) {
    if (IsLimitMode()) return LimitModeRows();
    // Counted over the statement's parts, not over its SELECT text (see
    // SplitSelect): no SELECT text is built.
    std::string from, where, column;
    int r = SplitSelect(statement, nullptr, &from, &where, &column);
    if (r != 0) {
        comErrLog("[%s][%d]ret[%d]", kUnit, kLineRowsSplit, r);
        return r;
    }
    r = comSelectCount(from.c_str(), where.c_str(), column.c_str());
    if (r < 0) comErrLog("[%s][%d]ret[%d]", kUnit, kLineRows, r);
    return r;
}

// Fills from, where and column for a count; the select argument is ignored, and CountRows passes
// null for it. The outputs are to be used only when the result is 0, since column may already be
// filled when a later step fails.
int AppIoIndexSearch::SplitSelect(CQ5DataDB* statement, std::string* /*select*/, std::string* from,
                                  std::string* where, std::string* column) {
    if (!statement || !from || !where || !column) return objcode::kMissing;
    int r = DistinctColumns(column);
    if (r != 0) {
        comErrLog("[%s][%d]ret[%d]", kUnit, kLineSplitColumns, r);
        return r;
    }
    const char* table = statement->table.Get();
    if (!*table) {
        comErrLog("[%s][%d]", kUnit, kLineSplitNoTable);
        return objcode::kMissing;
    }
    // The parts come from the statement's lists, never from the finished
    // text: a value in a condition or in the table text may read like a
    // clause of it (" GROUP BY ", " WHERE "), and cutting the text there
    // would count other rows than the list reads.
    std::optional<std::string> condition =
        q5sqlMakeWhere(&statement->gtList, &statement->ltList, &statement->eqList, &statement->neList,
                       &statement->likeList, &statement->inList, &statement->existsList);
    // No value means that the conditions could not be built. An empty text is different: it is a
    // valid result for a search without conditions.
    if (!condition) return objcode::kTextTooLong;
    try {
        *where = std::move(*condition);
        *from = table;
        // A grouped SELECT reads one row per group: count the groups, not the
        // rows they gather.
        bool grouped = !statement->groupByList.IsEmpty();
        // The prefix is tested at position 0 so that it is not put in twice when DistinctColumns
        // has already added it. For a key column l.id the result is "distinct l.id": three groups
        // that gather ten rows then count as 3.
        if (grouped && column->rfind(kDistinct, 0) != 0) column->insert(0, kDistinct);
    } catch (const std::bad_alloc&) {
        comErrLog("[%s][%d]errno[%d]", kUnit, kLineSplitMemory, ENOMEM);
        return objcode::kMissing;
    }
    return 0;
}

int AppIoIndexSearch::DistinctColumns(std::string* column) {
    if (!column) return objcode::kMissing;
    char prefix[kKeyPrefixSize];
    // The buffer serves both ways: it carries the statement kind into GetKeyPrefix as decimal text
    // and is read afterwards as the prefix of the key column.
    snprintf(prefix, sizeof prefix, "%d", kStmtSelect);
    int r = GetKeyPrefix(prefix);
    if (r != 0) {
        comErrLog("[%s][%d]ret[%d]", kUnit, kLineKeyPrefix, r);
        return r;
    }
    // Ends the text inside the buffer even if the prefix filled it completely, since the string
    // built next reads up to the first zero byte.
    prefix[kKeyPrefixSize - 1] = '\0';
    *column = std::string(IsDistinct() ? kDistinct : "") + prefix + KeyColumn();
    return 0;
}
