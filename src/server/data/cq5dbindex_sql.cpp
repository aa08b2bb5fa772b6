// CQ5DBIndex: deleting the list's rows and moving rows within the ordering
// column, renumbered by the database (row_number() over the ordering column)
// in at most four UPDATE statements per move.
#include "data/cq5dbindex.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "data/cq5datadb.h"
#include "data/q5comdb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"
#include "util/comtime.h"

namespace {

// Deletes the rows of a list and moves chosen rows next to a target row by rewriting the ordering
// column. MoveInSequence drives a move: it locks the rows, reads the target's value, lets
// ReadMovedRows split the moved rows into those below the target and the rest, and hands the
// groups to MoveBlockForward and MoveBlockBackward. A block shifts the rows it passes over, then
// renumbers its own, both through UpdateSequences. The groups live in beforeKeys_ and afterKeys_
// with their counts, so the blocks depend on a preceding ReadMovedRows.
const char kUnit[] = "cq5dbindex_sql";
// Numbers for the second log field, which tell the failing step apart. Some serve several places:
// kLineSeqBuild is used by SelectByKey, GetSequence and SelectOrdered, kLineUpdateTable by
// RowNumberSelect and UpdateSequences.
const int kLineDeleteTable = 58;
const int kLineDeleteWhere = 64;
const int kLineDeleteExec = 77;
const int kLineMoveTarget = 121;
const int kLineMoveCount = 128;
const int kLineMoveLock = 135;
const int kLineMoveTargetSeq = 146;
const int kLineMoveRead = 157;
const int kLineMoveForward = 170;
const int kLineMoveBackward = 177;
const int kLineCheckCount = 203;
const int kLineLockTable = 224;
const int kLineSeqBuild = 262;
const int kLineSeqExec = 268;
const int kLineSeqResult = 275;
const int kLineSeqRead = 283;
const int kLineMovedStore = 351;
const int kLineInListArgs = 412;
const int kLineInListMemory = 437;
const int kLineRenumberIn = 533;
const int kLineShiftIn = 561;
const int kLineUpdateMemory = 648;
const int kLineUpdateTable = 655;

// Written by RowNumberSelect and read back by UpdateSequences. It stands unqualified in the set
// expression, so the list's table must have no column of this name.
const char kRowNumberAlias[] = "rownumcnt";
// The leading blank matters: InList joins the word directly to the column name, giving "id not in
// (...)".
const char kNotWord[] = " not";

// Null counts as "after". The shift conditions and the bases both rest on this answer; if they
// disagreed, a moved row would land on a number another row holds, or leave a gap.
bool IsBefore(const char* placement) { return placement && strcmp(placement, "+") == 0; }

// A quoted SQL literal of text, its quotes doubled.
void AppendLiteral(std::string* out, const char* text) {
    *out += '\'';
    // Null is written as the empty literal ''.
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '\'') *out += '\'';
        *out += *p;
    }
    *out += '\'';
}

// Pointers to the first n stored keys.
std::vector<const char*> KeyPointers(const std::array<CQ5String, CQ5DBIndex::kMaxMoveKeys>& keys, int n) {
    // The pointers are borrowed from the key array, so ReadMovedRows, which clears it, must not
    // run while they are in use. n may not exceed kMaxMoveKeys.
    std::vector<const char*> out;
    for (int i = 0; i < n; ++i) out.push_back(keys[static_cast<size_t>(i)].Get());
    return out;
}

}  // namespace

// Runs SetTable on a local statement, so a read in progress on another statement is not disturbed.
// The line argument is the caller's log number, which shows which operation lacked its table.
int CQ5DBIndex::GetTableText(std::string* out, int line) {
    CQ5DataDB statement;
    int r = SetTable(&statement);
    if (r != 0) {
        comErrLog("[%s][%d][%d]", kUnit, line, r);
        return r;
    }
    try {
        *out = statement.table.Get();
    } catch (const std::bad_alloc&) {
        return objcode::kNoMemory;
    }
    return 0;
}

int CQ5DBIndex::DeleteAllInDb() {
    std::string table;
    int r = GetTableText(&table, kLineDeleteTable);
    if (r != 0) return r;
    std::string condition;
    r = WhereForDelete(&condition);
    // Must return before the SQL is built: a failed condition may be empty, and an empty condition
    // deletes the whole table.
    if (r != 0) {
        comErrLog("[%s][%d][%d]", kUnit, kLineDeleteWhere, r);
        return r;
    }
    std::string sql;
    try {
        sql = "delete from " + table;
        if (!condition.empty()) sql += " where " + condition;
    } catch (const std::bad_alloc&) {
        return objcode::kNoMemory;
    }
    // The code is passed through, including kNoRow when no row matched, so a caller for whom an
    // empty list is fine has to test for it.
    r = comDBExecute(sql.c_str(), nullptr, nullptr, 0);
    if (r != 0) comErrLog("[%s][%d][%d]", kUnit, kLineDeleteExec, r);
    return r;
}

int CQ5DBIndex::MoveInSequence(const char* const* keys, int keyCount, const char* targetKey,
                               const char* placement) {
    CQ5Id target;
    int r = targetKey ? target.Set(targetKey) : objcode::kMissing;
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineMoveTarget, r);
        return r;
    }
    r = CheckMoveCount(keyCount);
    if (r != 0) {
        comErrLog("[%s][%d][%d]", kUnit, kLineMoveCount, r);
        return r;
    }
    // Locked before any sequence value is read, so that the values the new numbers are computed
    // from cannot be changed by another transaction in between.
    r = LockRows();
    if (r != 0) {
        comErrLog("[%s][%d][%d]", kUnit, kLineMoveLock, r);
        return r;
    }
    int targetSeq = 0;
    r = GetSequence(target.Get(), &targetSeq);
    // Both lookups report a missing row as kNoRow; separate codes tell the caller whether the
    // target or the moved rows were not found.
    if (r == objcode::kNoRow) return kTargetNotFound;
    if (r != 0) {
        comErrLog("[%s][%d][%d]", kUnit, kLineMoveTargetSeq, r);
        return r;
    }
    int firstSeq = 0;
    int lastSeq = 0;
    // The target is passed as the skip key: it is the fixed point of the move, so it is not moved
    // even if keys names it. If it was the sole key, nothing remains and the result is
    // kMovedRowsNotFound.
    r = ReadMovedRows(keys, keyCount, target.Get(), targetSeq, &firstSeq, &lastSeq);
    if (r == objcode::kNoRow) return kMovedRowsNotFound;
    if (r != 0) {
        comErrLog("[%s][%d][%d]", kUnit, kLineMoveRead, r);
        return r;
    }

    // One current time for the move, shared by its UPDATEs: the list's
    // update time may still hold that of an earlier move or a load.
    char now[kComStampSize];
    comGetDateTime(now, false);
    SetTimes(created_time_, now);

    const char* orderColumn = SequenceColumn();
    const char* keyColumn = KeyColumn();
    std::string numbered;
    // Built once and shared by the UPDATEs of the move; UpdateSequences adds a different where
    // clause to it each time.
    r = RowNumberSelect(orderColumn, keyColumn, &numbered);
    // With rows A to E at 1 to 5, moving A and E before C first gives B=1 and A=2. A failure from
    // here on can leave the rows partly renumbered until the caller rolls back.
    if (r == 0) r = MoveBlockForward(firstSeq, targetSeq, placement, orderColumn, keyColumn, numbered);
    if (r != 0 && r != objcode::kNoRow) {
        comErrLog("[%s][%d][%d]", kUnit, kLineMoveForward, r);
        return r;
    }
    // Can reuse the old targetSeq because the forward block wrote values no higher than it, or
    // below it for "+", outside the range selected here. In the example C and D become 4 and 5 and
    // E becomes 3, so the order is B, A, E, C, D.
    r = MoveBlockBackward(lastSeq, targetSeq, placement, orderColumn, keyColumn, numbered);
    if (r != 0 && r != objcode::kNoRow) {
        comErrLog("[%s][%d][%d]", kUnit, kLineMoveBackward, r);
        return r;
    }
    return 0;
}

// Tests the upper bound alone. A count of zero or less passes here and is refused with kMissing by
// InList, once the rows are locked. An override that allows more keys still meets kMaxMoveKeys in
// InList and in the key arrays.
int CQ5DBIndex::CheckMoveCount(int keyCount) {
    if (keyCount > kMaxMoveKeys) {
        comErrLog("[%s][%d]cnt[%d]", kUnit, kLineCheckCount, keyCount);
        return kTooManyKeys;
    }
    return 0;
}

// The selected keys are not read; the statement is run for its locks, which last until the caller
// commits or rolls back.
int CQ5DBIndex::LockRows() {
    std::string table;
    int r = GetTableText(&table, kLineLockTable);
    if (r != 0) return r;
    std::string extra;
    r = ExtraCondition(&extra);
    if (r != 0) return r;
    std::string sql;
    try {
        sql = std::string("select ") + KeyColumn() + " from " + table;
        if (!extra.empty()) sql += " where " + extra;
        sql += " for update";
    } catch (const std::bad_alloc&) {
        return objcode::kNoMemory;
    }
    return comExecSql(sql.c_str(), nullptr, nullptr, 0);
}

int CQ5DBIndex::SelectByKey(const char* column, const char* key, std::string* sql) {
    if (!column || !sql) return objcode::kMissing;
    std::string table;
    int r = GetTableText(&table, kLineSeqBuild);
    if (r != 0) return r;
    std::string condition;
    r = KeyCondition(key, &condition);
    if (r != 0) return r;
    try {
        *sql = std::string("select ") + column + " from " + table + " where " + condition;
    } catch (const std::bad_alloc&) {
        return objcode::kNoMemory;
    }
    return 0;
}

int CQ5DBIndex::GetSequence(const char* key, int* sequence) {
    if (!sequence) return objcode::kMissing;
    std::string sql;
    int r = SelectByKey(SequenceColumn(), key, &sql);
    if (r != 0) {
        comErrLog("[%s][%d][%d]", kUnit, kLineSeqBuild, r);
        return r;
    }
    r = comExecSql(sql.c_str(), nullptr, nullptr, 0);
    if (r != 0) {
        comErrLog("[%s][%d][%d]", kUnit, kLineSeqExec, r);
        return r;
    }
    r = comDBCheckResult();
    // Returned without a log entry, since a key without a row is an ordinary answer that
    // MoveInSequence translates.
    if (r == objcode::kNoRow) return r;
    if (r != 0) {
        comErrLog("[%s][%d][%d][%s]", kUnit, kLineSeqResult, r, sql.c_str());
        return r;
    }
    CQ5String value;
    r = comDBGetItem(SequenceColumn(), &value);
    if (r != 0) {
        comErrLog("[%s][%d][%d][%s]", kUnit, kLineSeqRead, r, sql.c_str());
        return r;
    }
    *sequence = atoi(value.Get());
    return 0;
}

int CQ5DBIndex::SelectOrdered(const char* const* keys, int keyCount, const char* skipKey,
                              std::string* sql) {
    if (!sql) return objcode::kMissing;
    std::string table;
    int r = GetTableText(&table, kLineSeqBuild);
    if (r != 0) return r;
    std::string in;
    r = InList(keys, keyCount, KeyColumn(), "", &in, skipKey);
    if (r != 0) return r;
    // The ascending order is what lets ReadMovedRows take the first row below the target as the
    // lowest value and the last row of the other group as the highest.
    try {
        *sql = std::string("select ") + KeyColumn() + "," + SequenceColumn() + " from " + table +
               " where " + in + " order by " + SequenceColumn();
    } catch (const std::bad_alloc&) {
        return objcode::kNoMemory;
    }
    return 0;
}

// Keys without a row are passed over, so the two counts are of rows found and may add up to less
// than keyCount. firstSeq or lastSeq stays untouched when its group is empty; the matching block
// then returns before using it.
int CQ5DBIndex::ReadMovedRows(const char* const* keys, int keyCount, const char* skipKey,
                              int targetSeq, int* firstSeq, int* lastSeq) {
    beforeCount_ = 0;
    afterCount_ = 0;
    for (CQ5String& k : beforeKeys_) k.Clear();
    for (CQ5String& k : afterKeys_) k.Clear();
    std::string sql;
    int r = SelectOrdered(keys, keyCount, skipKey, &sql);
    if (r != 0) return r;
    r = comExecSql(sql.c_str(), nullptr, nullptr, 0);
    if (r != 0) return r;
    r = comDBCheckResult();
    if (r != 0) return r;
    while (r == 0) {
        CQ5String key;
        CQ5String seq;
        r = comDBGetItem(KeyColumn(), &key);
        if (r == 0) r = comDBGetItem(SequenceColumn(), &seq);
        if (r != 0) return r;
        int value = atoi(seq.Get());
        bool before = value < targetSeq;
        // A reference to the group's own counter: n is the free slot for this row, and the ++n
        // below updates the member.
        int& n = before ? beforeCount_ : afterCount_;
        // At most 100 keys were asked for; more rows would mean the key
        // column is not unique within the list.
        if (n >= kMaxMoveKeys) {
            comErrLog("[%s][%d]ret[%d]errno[%d]", kUnit, kLineMovedStore, kTooManyKeys, 0);
            return kTooManyKeys;
        }
        CQ5String& slot = before ? beforeKeys_[static_cast<size_t>(n)] : afterKeys_[static_cast<size_t>(n)];
        r = slot.Set(key.Get());
        if (r != 0) {
            comErrLog("[%s][%d]ret[%d]errno[%d]", kUnit, kLineMovedStore, r, errno);
            return r;
        }
        if (before) {
            // Set once, by the lowest row of the group, whereas lastSeq is overwritten until the
            // highest row has been seen.
            if (n == 0 && firstSeq) *firstSeq = value;
        } else if (lastSeq) {
            *lastSeq = value;
        }
        ++n;
        r = comDBNext();
        if (r == 0) r = comDBCheckResult();
    }
    // kNoRow here means the rows have run out, which is the normal end; other codes are failures,
    // with the groups possibly half filled.
    return r == objcode::kNoRow ? 0 : r;
}

int CQ5DBIndex::InList(const char* const* keys, int keyCount, const char* column, const char* word,
                       std::string* out, const char* skipKey) {
    if (!out) return objcode::kMissing;
    out->clear();
    if (!keys || keyCount <= 0 || keyCount > kMaxMoveKeys || !column) {
        comErrLog("[%s][%d]", kUnit, kLineInListArgs);
        return objcode::kMissing;
    }
    std::string extra;
    int r = ExtraCondition(&extra);
    if (r != 0) return r;
    std::string values;
    r = AppendKeyValues(keys, keyCount, skipKey, &values);
    if (r != 0) return r;
    try {
        *out = std::string(column) + (word ? word : "") + " in (" + values + ")";
        // Joined as plain text, so an ExtraCondition that contains "or" must bring its own
        // parentheses.
        if (!extra.empty()) *out += " and " + extra;
    } catch (const std::bad_alloc&) {
        comErrLog("[%s][%d]len[%d]errno[%d]", kUnit, kLineInListMemory, static_cast<int>(values.size()),
                  ENOMEM);
        out->clear();
        return objcode::kNoMemory;
    }
    return 0;
}

int CQ5DBIndex::AppendKeyValues(const char* const* keys, int keyCount, const char* skipKey,
                                std::string* out) {
    if (!out || !keys) return objcode::kMissing;
    int written = 0;
    try {
        for (int i = 0; i < keyCount; ++i) {
            const char* key = keys[i];
            if (!key) continue;
            if (skipKey && strcmp(key, skipKey) == 0) continue;
            // Depends on the keys written, not on i, so a null or skipped first key leaves no
            // leading comma: t, a, b with skip key t gives 'a','b'.
            if (written > 0) *out += ',';
            // Converting through atoi means that nothing but a number reaches the SQL for numeric
            // keys.
            if (KeyType() == 1) {
                *out += std::to_string(atoi(key));
            } else {
                AppendLiteral(out, key);
            }
            ++written;
        }
    } catch (const std::bad_alloc&) {
        return objcode::kNoMemory;
    }
    // An empty "in ()" is not valid SQL, so a list with nothing left is reported as kNoRow
    // instead.
    return written == 0 ? objcode::kNoRow : 0;
}

// The text ends right after the table name because UpdateSequences appends " where ...". Window
// functions are evaluated after the where clause, so the numbering starts at 1 within the rows of
// each UPDATE, not within the whole table.
int CQ5DBIndex::RowNumberSelect(const char* orderColumn, const char* keyColumn, std::string* out) {
    if (!orderColumn || !keyColumn || !out) return objcode::kMissing;
    std::string table;
    int r = GetTableText(&table, kLineUpdateTable);
    if (r != 0) return r;
    const char* extra = ExtraKeyColumns();
    try {
        *out = std::string("select ") + keyColumn;
        // The sub-select has to carry these columns, since ReorderJoinCondition compares them on
        // both sides.
        if (extra && *extra) *out += std::string(",") + extra;
        *out += std::string(", row_number() over(order by ") + orderColumn + ") as " + kRowNumberAlias +
                " from " + table;
    } catch (const std::bad_alloc&) {
        return objcode::kNoMemory;
    }
    return 0;
}

// Pairs the updated row (a) with its numbered row (f). Extra columns "x, y" and key "id" give
// "a.x=f.x and a.y=f.y and a.id=f.id". Blanks before a name are dropped, empty entries are passed
// over, and names are cut to kMaxJoinColumnLen.
int CQ5DBIndex::ReorderJoinCondition(const char* keyColumn, std::string* out) {
    if (!keyColumn || !out) return objcode::kMissing;
    out->clear();
    try {
        const char* p = ExtraKeyColumns();
        while (p && *p) {
            while (*p == ' ') ++p;
            const char* end = strchr(p, ',');
            size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
            std::string name(p, len > static_cast<size_t>(kMaxJoinColumnLen) ? kMaxJoinColumnLen : len);
            if (!name.empty()) {
                if (!out->empty()) *out += " and ";
                *out += "a." + name + "=f." + name;
            }
            p = end ? end + 1 : nullptr;
        }
        if (!out->empty()) *out += " and ";
        *out += std::string("a.") + keyColumn + "=f." + keyColumn;
    } catch (const std::bad_alloc&) {
        return objcode::kNoMemory;
    }
    return 0;
}

// The text starts with a comma because it follows the sequence assignment in the set list; left
// empty, it makes the UPDATE change the ordering column alone.
int CQ5DBIndex::UpdatedTimeAssignment(std::string* out) {
    if (!out) return objcode::kMissing;
    out->clear();
    const char* column = UpdatedTimeColumn();
    if (!column || !*column) return 0;
    SetTimes(created_time_, updated_time_);
    try {
        *out = std::string(",") + column + "=";
        AppendLiteral(out, updated_time_);
    } catch (const std::bad_alloc&) {
        return objcode::kNoMemory;
    }
    return 0;
}

// Gives the rows matching condition the values base + 1, base + 2 and so on in their present
// order. With base 2 and the condition "id in ('a','c')", the lower of the two rows gets 3 and the
// other 4.
int CQ5DBIndex::UpdateSequences(int base, const char* orderColumn, const char* keyColumn,
                                const std::string& condition, const std::string& numbered) {
    if (!orderColumn || !keyColumn) return objcode::kMissing;
    std::string table;
    int r = GetTableText(&table, kLineUpdateTable);
    if (r != 0) return r;
    std::string times;
    r = UpdatedTimeAssignment(&times);
    if (r != 0) return r;
    std::string join;
    r = ReorderJoinCondition(keyColumn, &join);
    if (r != 0) return r;
    std::string sql;
    try {
        sql = "update " + table + " a set " + orderColumn + "=" + kRowNumberAlias + "+" +
              std::to_string(base) + times + " from (" + numbered + " where " + condition +
              ") as f where " + join;
    } catch (const std::bad_alloc&) {
        comErrLog("[%s][%d]len=[%d]errno[%d]", kUnit, kLineUpdateMemory,
                  static_cast<int>(numbered.size() + condition.size() + join.size()), ENOMEM);
        return objcode::kNoMemory;
    }
    // -110: no row matched, nothing to renumber.
    return comDBExecute(sql.c_str(), nullptr, nullptr, 0);
}

int CQ5DBIndex::RenumberKeys(const char* const* keys, int keyCount, int base, const char* orderColumn,
                             const char* keyColumn, const std::string& numbered) {
    std::string in;
    int r = InList(keys, keyCount, keyColumn, "", &in, nullptr);
    if (r != 0) {
        comErrLog("[%s][%d]iret=[%d]", kUnit, kLineRenumberIn, r);
        return r;
    }
    return UpdateSequences(base, orderColumn, keyColumn, in, numbered);
}

// Closes the gap the moved rows leave below the target. With A to E at 1 to 5, moving A and C
// after D selects B and D, which become 1 and 2 from base 0. For "+" the target itself is excluded
// and keeps its value.
int CQ5DBIndex::ShiftOthersBelow(const char* const* keys, int keyCount, int firstSeq, int targetSeq,
                                 const char* placement, const char* orderColumn,
                                 const char* keyColumn, const std::string& numbered) {
    std::string notIn;
    int r = InList(keys, keyCount, keyColumn, kNotWord, &notIn, nullptr);
    if (r != 0) {
        comErrLog("[%s][%d]iret=[%d]", kUnit, kLineShiftIn, r);
        return r;
    }
    std::string condition;
    try {
        condition = std::string(orderColumn) + (IsBefore(placement) ? "<" : "<=") +
                    std::to_string(targetSeq) + " and " + orderColumn + ">" + std::to_string(firstSeq) +
                    " and " + notIn;
    } catch (const std::bad_alloc&) {
        return objcode::kNoMemory;
    }
    return UpdateSequences(firstSeq - 1, orderColumn, keyColumn, condition, numbered);
}

// Makes room above the insertion point by pushing the passed rows up. Rows from lastSeq onwards
// are not touched, because the moved rows free as many places as they take.
int CQ5DBIndex::ShiftOthersAbove(const char* const* keys, int keyCount, int lastSeq, int targetSeq,
                                 const char* placement, const char* orderColumn,
                                 const char* keyColumn, const std::string& numbered) {
    std::string notIn;
    int r = InList(keys, keyCount, keyColumn, kNotWord, &notIn, nullptr);
    if (r != 0) {
        comErrLog("[%s][%d]iret=[%d]", kUnit, kLineShiftIn, r);
        return r;
    }
    bool before = IsBefore(placement);
    std::string condition;
    try {
        condition = std::string(orderColumn) + (before ? ">=" : ">") + std::to_string(targetSeq) +
                    " and " + orderColumn + "<" + std::to_string(lastSeq) + " and " + notIn;
    } catch (const std::bad_alloc&) {
        return objcode::kNoMemory;
    }
    // Leaves keyCount places for the moved rows. With D and E (4, 5) moved before B (2), the base
    // is 2 + 2 - 1 = 3, so B and C become 4 and 5; placed after B, the base is 4 and C alone
    // becomes 5.
    int base = before ? targetSeq + keyCount - 1 : targetSeq + keyCount;
    return UpdateSequences(base, orderColumn, keyColumn, condition, numbered);
}

int CQ5DBIndex::MoveBlockForward(int firstSeq, int targetSeq, const char* placement,
                                 const char* orderColumn, const char* keyColumn,
                                 const std::string& numbered) {
    if (beforeCount_ == 0) return 0;
    std::vector<const char*> keys = KeyPointers(beforeKeys_, beforeCount_);
    // Between this UPDATE and the next, shifted and moved rows can share values. That does not
    // disturb the second step, which selects by key, but a unique constraint on the ordering
    // column checked per statement would refuse it.
    int r = ShiftOthersBelow(keys.data(), beforeCount_, firstSeq, targetSeq, placement, orderColumn,
                             keyColumn, numbered);
    // -110: no other row lies between them; the moved rows still close up.
    if (r != 0 && r != objcode::kNoRow) return r;
    // The block ends just below the target for "+", otherwise on the target's old value, which the
    // shift has vacated. Moving A and C after D (4) gives base 4 - 2 = 2, so they become 3 and 4;
    // before D they become 2 and 3.
    int base = IsBefore(placement) ? targetSeq - beforeCount_ - 1 : targetSeq - beforeCount_;
    return RenumberKeys(keys.data(), beforeCount_, base, orderColumn, keyColumn, numbered);
}

int CQ5DBIndex::MoveBlockBackward(int lastSeq, int targetSeq, const char* placement,
                                  const char* orderColumn, const char* keyColumn,
                                  const std::string& numbered) {
    if (afterCount_ == 0) return 0;
    std::vector<const char*> keys = KeyPointers(afterKeys_, afterCount_);
    int r = ShiftOthersAbove(keys.data(), afterCount_, lastSeq, targetSeq, placement, orderColumn,
                             keyColumn, numbered);
    // kNoRow means no other row had to be pushed up; the moved rows still need their new numbers.
    if (r != 0 && r != objcode::kNoRow) return r;
    // The block starts on the target's old value for "+", otherwise one above it. D and E moved
    // before B (2) become 2 and 3, and after B they become 3 and 4.
    int base = IsBefore(placement) ? targetSeq - 1 : targetSeq;
    return RenumberKeys(keys.data(), afterCount_, base, orderColumn, keyColumn, numbered);
}
