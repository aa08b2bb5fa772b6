// CQ5DBIndex: construction, the paged read of a table-backed list, its
// SELECT and the key condition.
#include "data/cq5dbindex.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "data/cq5datadb.h"
#include "data/q5comdb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

// Reads the rows of a SELECT into a list of items, either all of them or one page, and builds that
// SELECT and the condition for one key. ReadFrom drives the work: it settles the page and its row
// count, runs the query through BuildSelect and ExecSelectList, then steps through the rows. A
// ReadState carries position, accepted rows and capacity between the step methods, and each
// returned ReadStep decides whether the loop goes on, ends or fails. The steps share id_, which
// ReadRow fills and ReadItem passes on to the new item.
const char kUnit[] = "cq5dbindex";
const int kLineBadPage = 204;
const int kLineCountRows = 212;
const int kLineCheckResult = 246;
const int kLineSetItemKey = 338;
const int kLineBuildText = 462;
const int kLineAppendLimit = 469;
const int kLineSelectText = 490;
const int kLineReadKey = 547;
const int kLineKeyCondition = 1388;

// 0 while a row is current after moving on, -110 at the end, or a failure.
int MoveToNextRow() {
    // A successful move does not prove that a row is there, so the result is checked again before
    // anyone reads from it.
    int r = comDBNext();
    if (r != 0) return r;
    return comDBCheckResult();
}

}  // namespace

CQ5DBIndex::CQ5DBIndex() {
    // With false, BuildSelect adds the key column and items get just their key; with true,
    // ReadItem also fills each item through its own ReadFrom.
    fullRecord_ = false;
    skipKey_.SetWidth(CQ5Id::kKeyWidth);
    skipKey_.SetByteLimit(kIdByteLimit);
}

CQ5DBIndex::~CQ5DBIndex() {
    for (CQ5String& k : beforeKeys_) k.Clear();
    for (CQ5String& k : afterKeys_) k.Clear();
    exclusion_.ClearFields();
    skipKey_.Clear();
}

// The bound is the count of keys in use, not the size of the array; an index outside 0 to
// beforeCount_ - 1 gives null.
const char* CQ5DBIndex::GetBeforeKey(int i) const {
    return i >= 0 && i < beforeCount_ ? beforeKeys_[static_cast<size_t>(i)].Get() : nullptr;
}

const char* CQ5DBIndex::GetAfterKey(int i) const {
    return i >= 0 && i < afterCount_ ? afterKeys_[static_cast<size_t>(i)].Get() : nullptr;
}

int CQ5DBIndex::ReadFrom(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    // A list owns what it holds: a read into a list that still has items
    // frees them rather than losing them.
    FreeItems();

    if (!IsValidPage(pageStart_, pageSize_)) {
        comErrLog("[%s][%d]start[%d]size[%d]", kUnit, kLineBadPage, pageStart_, pageSize_);
        return objcode::kMissing;
    }
    ReadState read;
    // Start 0 with size 0 reads every row and needs no count. Start 5 with size 0 still pages: it
    // runs from position 5 to the end.
    read.paging = pageStart_ > 0 || pageSize_ != 0;
    if (read.paging) {
        int rows = 0;
        int r = CountForPage(statement, &rows);
        if (r != 0) return r;
        if (rows == 0) {
            // A list read again must not keep the total of an earlier read.
            total_ = 0;
            return 0;
        }
        read.capacity = static_cast<size_t>(rows);
    }

    int r = StartSelect(statement);
    if (r == objcode::kNoRow) {
        total_ = 0;
        return 0;
    }
    if (r != 0) return r;
    statement->FirstRow();

    for (;;) {
        // Room comes first because ReadItem writes straight to items_[pos]. MoveOn runs just after
        // kGoOn; kNextRow means that the step has already moved the cursor, and a second move
        // would lose a row.
        ReadStep step = MakeRoom(&read);
        if (step == ReadStep::kGoOn) step = ReadRow(statement, &read);
        if (step == ReadStep::kGoOn) step = MoveOn(&read);
        if (step == ReadStep::kEnd) break;
        if (step == ReadStep::kFail) return KeepItems(read.keep, read.code);
    }

    KeepItems(read.pos, 0);
    if (!read.paging) {
        // Without paging no count was made, so the rows read are the total. In limit mode the
        // total was assumed as start + size: start 20 and size 10 give 30, and if 25 rows came it
        // drops to 25.
        total_ = read.pos;
    } else if (limitMode_ && read.pos < total_) {
        total_ = read.pos;
    }
    return 0;
}

int CQ5DBIndex::CountForPage(CQ5DataDB* statement, int* rows) {
    *rows = CountRows(statement);
    // A negative count is an error code and goes back to the caller as it is.
    if (*rows < 0) {
        comErrLog("[%s][%d]ret[%d]", kUnit, kLineCountRows, *rows);
        return *rows;
    }
    if (*rows == 0) return 0;
    total_ = *rows;
    // In limit mode the rows are start + size, so the start never lies
    // beyond the last page (the sum held at INT_MAX would make it seem to).
    if (pageSize_ > 0 && !limitMode_) {
        // A start beyond the last page is lowered to it.
        int rest = *rows % pageSize_;
        // Start of the last page: 10 rows of size 3 leave rest 1, so 9; 9 rows leave rest 0, so 6
        // and not the empty page at 9. A start of 20 over 10 rows thus becomes 9.
        int last = rest == 0 ? *rows - pageSize_ : *rows - rest;
        if (last < 0) last = 0;
        if (pageStart_ > last) pageStart_ = last;
    }
    return 0;
}

int CQ5DBIndex::StartSelect(CQ5DataDB* statement) {
    int r = ExecSelectList(statement);
    if (r != 0) return r;
    r = comDBCheckResult();
    // An empty result is an ordinary outcome that ReadFrom turns into an empty list, so it is not
    // logged.
    if (r != 0 && r != objcode::kNoRow) comErrLog("[%s][%d][%d]", kUnit, kLineCheckResult, r);
    return r;
}

int CQ5DBIndex::KeepItems(int n, int code) {
    // The resize drops pointers without deleting objects, so entries from n on must already be
    // null. The steps see to that by choosing keep to cover each item they stored.
    items_.resize(static_cast<size_t>(n));
    items_.shrink_to_fit();
    return code;
}

CQ5DBIndex::ReadStep CQ5DBIndex::Fail(ReadState* read, int code, int keep) {
    read->code = code;
    read->keep = keep;
    return ReadStep::kFail;
}

CQ5DBIndex::ReadStep CQ5DBIndex::MakeRoom(ReadState* read) {
    const size_t pos = static_cast<size_t>(read->pos);
    if (pos < items_.size()) return ReadStep::kGoOn;
    // A page ends at its capacity. Up to there the array grows with the rows
    // read, never by a count or a page start before a row is there.
    if (read->paging && pos >= read->capacity) return ReadStep::kEnd;
    size_t grow = kReadGrowStep;
    // Growth stops at the capacity: with capacity 30 and position 25, at most 5 entries are added.
    // New entries are null until ReadItem fills them.
    if (read->paging && read->capacity - pos < grow) grow = read->capacity - pos;
    try {
        items_.resize(items_.size() + grow, nullptr);
    } catch (const std::bad_alloc&) {
        return Fail(read, objcode::kNoMemory, read->pos);
    }
    return ReadStep::kGoOn;
}

CQ5DBIndex::ReadStep CQ5DBIndex::ReadRow(CQ5DataDB* statement, ReadState* read) {
    bool keyRead = false;
    // The key is needed this early just to find rows to leave out; otherwise rows before the page
    // are skipped without reading it.
    if (!skipKey_.IsEmpty() || exclusion_.GetCount() > 0) {
        int r = ReadKeyTrimmed(statement, &id_);
        if (r == objcode::kNoRow) return ReadStep::kEnd;
        if (r != 0) return Fail(read, r, read->pos);
        keyRead = true;
        // A row left out advances neither pos nor accepted, so page positions count the remaining
        // rows.
        if (TakeLeftOut(id_.Get())) return ReadStep::kGoOn;
    }
    if (pageStart_ >= 0 && read->pos < pageStart_) return SkipBeforePage(read);
    // Checked before another item is made, so the page ends at pageSize_ accepted items even when
    // more rows follow.
    if (pageSize_ != 0 && read->accepted == pageSize_) return ReadStep::kEnd;
    if (!keyRead) {
        int r = ReadKeyTrimmed(statement, &id_);
        if (r == objcode::kNoRow) return ReadStep::kEnd;
        if (r != 0) return Fail(read, r, read->pos);
    }
    if (!AcceptRow(statement)) return ReadStep::kGoOn;
    return ReadItem(statement, read);
}

// Each entry works once: a match uses up the skip key or removes the exclusion item, so a later
// row with the same key is kept unless another entry matches it.
bool CQ5DBIndex::TakeLeftOut(const char* key) {
    if (!skipKey_.IsEmpty() && strcmp(key, skipKey_.Get()) == 0) {
        skipKey_.Clear();
        return true;
    }
    for (int i = 0; i < exclusion_.GetCount(); ++i) {
        CQ5Object* ex = exclusion_.GetItem(i);
        if (ex && strcmp(ex->GetId(), key) == 0) {
            exclusion_.RemoveAt(i);
            return true;
        }
    }
    return false;
}

CQ5DBIndex::ReadStep CQ5DBIndex::SkipBeforePage(ReadState* read) {
    // Before the page: the entry stays null.
    ++read->pos;
    // This step moves the cursor itself because running out of rows here has its own effect: in
    // limit mode the assumed total shrinks to the rows that were found.
    int r = MoveToNextRow();
    if (r == objcode::kNoRow) {
        if (limitMode_) total_ = read->pos;
        return ReadStep::kEnd;
    }
    if (r != 0) return Fail(read, r, read->pos);
    return ReadStep::kNextRow;
}

CQ5DBIndex::ReadStep CQ5DBIndex::ReadItem(CQ5DataDB* statement, ReadState* read) {
    const size_t at = static_cast<size_t>(read->pos);
    CQ5Object* item = NewItem();
    if (!item) return Fail(read, objcode::kNoMemory, read->pos);
    // The list takes the item before it is filled, so the failures below keep pos + 1 entries;
    // keeping pos would drop the pointer without freeing the item.
    items_[at] = item;
    if (fullRecord_) {
        int r = item->ReadFrom(statement);
        if (r == objcode::kNoRow) {
            // The row was gone before the item could be filled; the entry must be null again,
            // since KeepItems cuts it off without deleting.
            DeleteItem(item);
            items_[at] = nullptr;
            return ReadStep::kEnd;
        }
        if (r != 0) return Fail(read, r, read->pos + 1);
    }
    int r = SetItemKey(item, statement, &id_);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineSetItemKey, r);
        return Fail(read, r, read->pos + 1);
    }
    // accepted counts the items of this page, while pos is the index in the whole list, including
    // the null entries before the page.
    ++read->accepted;
    ++read->pos;
    return ReadStep::kGoOn;
}

CQ5DBIndex::ReadStep CQ5DBIndex::MoveOn(ReadState* read) {
    int r = MoveToNextRow();
    if (r == objcode::kNoRow) return ReadStep::kEnd;
    if (r != 0) return Fail(read, r, read->pos);
    return ReadStep::kNextRow;
}

int CQ5DBIndex::ReadKeyValue(CQ5DataDB* statement, CQ5String* value) {
    if (!statement || !value) return objcode::kMissing;
    int r = statement->GetValue(value, KeyColumn());
    if (r != 0 && r != objcode::kNoRow) {
        comErrLog("[%s:%d]ret[%d]fld[%s]", kUnit, kLineReadKey, r, KeyColumn());
    }
    return r;
}

// Assumes a full page instead of asking the database. The sum is made in long long: start rows of
// 2147483640 plus size 20 would overflow an int, so INT_MAX is returned.
int CQ5DBIndex::LimitModeRows() const {
    if (!IsValidPage(pageStart_, pageSize_)) {
        comErrLog("[%s][%d]start[%d]size[%d]", kUnit, kLineBadPage, pageStart_, pageSize_);
        return objcode::kMissing;
    }
    const long long rows = static_cast<long long>(PageStartRows()) + pageSize_;
    return rows > INT_MAX ? INT_MAX : static_cast<int>(rows);
}

int CQ5DBIndex::CountRows(CQ5DataDB* statement) {
    if (limitMode_) return LimitModeRows();
    if (!statement) return objcode::kMissing;
    return comSelectCount(statement->table.Get(), nullptr, "id");
}

int CQ5DBIndex::BuildSelect(CQ5DataDB* statement, std::string* sql) {
    if (!statement || !sql) return objcode::kMissing;
    int r = 0;
    if (!fullRecord_) {
        r = AddKeyColumn(statement);
        if (r != 0) return r;
    }
    r = BuildSelectText(statement, sql);
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineBuildText, r);
        return r;
    }
    // The limit is added last because it has to follow the finished SELECT text.
    r = AppendLimit(sql);
    if (r != 0) comErrLog("[%s:%d] ret=[%d]", kUnit, kLineAppendLimit, r);
    return r;
}

int CQ5DBIndex::BuildSelectText(CQ5DataDB* statement, std::string* sql) {
    if (!statement || !sql) return objcode::kMissing;
    int r = statement->BuildSelect(sql, IsDistinct());
    if (r != 0) comErrLog("[%s:%d] ret=[%d]", kUnit, kLineSelectText, r);
    return r;
}

int CQ5DBIndex::ExecSelectList(CQ5DataDB* statement) {
    std::string sql;
    int r = BuildSelect(statement, &sql);
    if (r != 0) return r;
    const char* param = GetSelectParam(statement);
    // A null or empty parameter means the text has no placeholder to fill. That path uses
    // comDBExecute, so its failure has to be reported separately.
    if (param && *param) {
        // comExecSql writes the line of a failure itself.
        r = comExecSql(sql.c_str(), param, nullptr, 0);
    } else {
        r = comDBExecute(sql.c_str(), nullptr, nullptr, 0);
        if (r != 0) comExecSqlFailed(r, sql.c_str());
    }
    return r;
}

const char* CQ5DBIndex::SequenceColumn() const { return "sequence_"; }
const char* CQ5DBIndex::KeyColumn() const { return GetKeyColumn(); }
// KeyCondition compares the key as an unquoted number when this gives 1, and as a quoted literal
// otherwise.
int CQ5DBIndex::KeyType() const { return 0; }
// An override that returns false drops the row: ReadRow moves on without making an item or using
// up a position of the page.
bool CQ5DBIndex::AcceptRow(CQ5DataDB* /*statement*/) { return true; }
const char* CQ5DBIndex::ExtraKeyColumns() const { return ""; }
const char* CQ5DBIndex::UpdatedTimeColumn() const { return "updated_time"; }

int CQ5DBIndex::WhereForDelete(std::string* condition) {
    if (condition) condition->clear();
    return 0;
}

int CQ5DBIndex::ExtraCondition(std::string* out) {
    if (out) out->clear();
    return 0;
}

// Builds the comparison for one key, with ExtraCondition's text joined by "and" when there is any.
// If KeyColumn() is id, key 42 of type 1 gives id=42, and key O'Neil of type 0 gives id='O''Neil'.
// A null, empty or overlong key is refused, and out is left empty on every failure, so callers
// must check the code before using the text.
int CQ5DBIndex::KeyCondition(const char* key, std::string* out) {
    if (!out) return objcode::kMissing;
    out->clear();
    if (!key || !*key || strlen(key) > static_cast<size_t>(kMaxKeyConditionLen)) {
        comErrLog("[%s][%d]", kUnit, kLineKeyCondition);
        return objcode::kMissing;
    }
    std::string extra;
    int r = ExtraCondition(&extra);
    if (r != 0) return r;
    try {
        *out = KeyColumn();
        if (KeyType() == 1) {
            *out += "=" + std::to_string(atoi(key));
        } else {
            // The key is a literal: its quotes are doubled.
            *out += "='";
            for (const char* p = key; *p; ++p) {
                if (*p == '\'') *out += '\'';
                *out += *p;
            }
            *out += "'";
        }
        if (!extra.empty()) *out += " and " + extra;
    } catch (const std::bad_alloc&) {
        out->clear();
        return objcode::kNoMemory;
    }
    return 0;
}
