// CQ5DBIndex: the base of every record list that is read from a table.
//
// Reading: the record protocol (CQ5Object::Load) prepares a read statement
// with the list's table, select columns and conditions and, because a list
// answers true to IsSelectDone, calls ReadFrom, which runs the list's own
// SELECT: the key column is added to the select list (unless the list is a
// full-record list, whose items read whole rows), and each accepted row
// becomes an item with that key (SetItemKey; subclasses read more columns
// there).
//
// Paging (SetPage): with a page start > 0 or a page size != 0 the table's rows
// are counted first (CountRows) into total; a page start beyond the last page
// is lowered to it; the items of the page then stand at the positions
// pageStart .. pageStart + n - 1 and the entries before are null. In limit
// mode no count is run: the SELECT gets "limit <start + size>" (held at
// INT_MAX) and total is what the read found, at most start + size. Without
// paging every row that is not left out becomes an item and total is their
// number. The item array grows as rows arrive, so a start far beyond the rows
// costs no more memory than the rows read.
//
// Leaving rows out: a skip key leaves out the first row with that key, an
// exclusion list (Exclusion) one row per item; both are used up by the read.
//
// Moving rows (MoveInSequence) renumbers the ordering column `sequence_` in
// the database, with at most four UPDATE statements over a row-numbered
// sub-select, inside the transaction its row lock opens; the caller commits
// or rolls back.
//
// SQL text: table, column and condition texts of the operations below come
// from the program's own code (the record's SetTable, the column operations,
// ExtraCondition). Keys are always written as literals with their quotes
// doubled (or as "%d" numbers for numeric keys).
//
// Diagnostic units: "cq5dbindex" (read, select, key operations),
// "cq5dbindex_sql" (delete, move, renumbering), "cq5dbindex_z" (limit, select
// list, trimmed key, item key).
#pragma once
#include <array>
#include <string>

#include "data/cq5index.h"
#include "data/cq5number.h"
#include "data/cq5string.h"

class CQ5DBIndex : public CQ5Index {
public:
    static constexpr int kMaxMoveKeys = 100;      // keys of one move, and of one IN list
    static constexpr int kReadGrowStep = 256;     // item array steps of a read without paging
    static constexpr int kMaxKeyConditionLen = 12;
    static constexpr int kMaxJoinColumnLen = 63;

    static constexpr int kTooManyKeys = -6100100;
    static constexpr int kMovedRowsNotFound = -6100101;
    static constexpr int kTargetNotFound = -6100102;

    CQ5DBIndex();
    ~CQ5DBIndex() override;

    // The paged read (see above). 0 also for no rows (count 0, total 0);
    // -99 for a page SetPage refuses.
    int ReadFrom(CQ5DataDB* statement) override;

    // The key column of the current row into value.
    virtual int ReadKeyValue(CQ5DataDB* statement, CQ5String* value);
    // Rows for paging: start + size in limit mode (no query; held at
    // INT_MAX, -99 for a page SetPage refuses), else
    // "select count(id) from <table>" without the list's conditions; a list
    // that pages over a condition overrides this.
    virtual int CountRows(CQ5DataDB* statement);
    // Key column (unless full record), SELECT text, limit.
    virtual int BuildSelect(CQ5DataDB* statement, std::string* sql);
    virtual int BuildSelectText(CQ5DataDB* statement, std::string* sql);
    // Builds and runs the read's SELECT (the select parameter bound as $1).
    virtual int ExecSelectList(CQ5DataDB* statement);
    // "delete from <table> where <WhereForDelete>", or every row of the table
    // when that condition is empty.
    virtual int DeleteAllInDb();
    // Moves the rows of keys immediately before (placement "+") or after
    // (anything else) the row of targetKey in the `sequence_` order; they
    // keep their relative order and the other rows close up. 0, -99,
    // -6100100, -6100101, -6100102 or a statement code.
    virtual int MoveInSequence(const char* const* keys, int keyCount, const char* targetKey,
                               const char* placement);
    // " limit <start + size>" appended in limit mode (held at INT_MAX); -99
    // for a page SetPage refuses.
    virtual int AppendLimit(std::string* sql);
    // Condition of DeleteAllInDb into condition (emptied first); none here.
    virtual int WhereForDelete(std::string* condition);
    // The ordering value of the row of key; -110 when there is none.
    virtual int GetSequence(const char* key, int* sequence);
    virtual const char* SequenceColumn() const;
    virtual const char* KeyColumn() const;
    // 1: numeric keys, written as numbers; 0: text keys.
    virtual int KeyType() const;
    // -6100100 for more than 100 keys.
    virtual int CheckMoveCount(int keyCount);
    // SELECT ... FOR UPDATE of the rows of the list's table (within
    // ExtraCondition); opens the connection's transaction.
    virtual int LockRows();
    // "select <column> from <table> where <KeyCondition(key)>".
    virtual int SelectByKey(const char* column, const char* key, std::string* sql);
    // column = key (a literal, or a number for numeric keys), with the extra
    // condition. -99 for an empty key or one of more than 12 characters.
    virtual int KeyCondition(const char* key, std::string* out);
    // Reads the rows of keys (without skipKey) in `sequence_` order into the
    // before keys (below targetSeq) and the after keys; -110 when none.
    virtual int ReadMovedRows(const char* const* keys, int keyCount, const char* skipKey,
                              int targetSeq, int* firstSeq, int* lastSeq);
    virtual int SelectOrdered(const char* const* keys, int keyCount, const char* skipKey,
                              std::string* sql);
    // "<column><word> in (<keys>)" with the extra condition; word "" or " not".
    virtual int InList(const char* const* keys, int keyCount, const char* column, const char* word,
                       std::string* out, const char* skipKey);
    // The keys except skipKey, comma-separated; -110 when none was written.
    virtual int AppendKeyValues(const char* const* keys, int keyCount, const char* skipKey,
                                std::string* out);
    // Condition added to the key, lock and IN conditions (out emptied
    // first); none here.
    virtual int ExtraCondition(std::string* out);
    // Further key columns of the renumbering join, comma-separated; "" here.
    virtual const char* ExtraKeyColumns() const;
    virtual int ReorderJoinCondition(const char* keyColumn, std::string* out);
    virtual int RowNumberSelect(const char* orderColumn, const char* keyColumn, std::string* out);
    // The rows of keys get base + 1, base + 2, ... in their present order.
    virtual int RenumberKeys(const char* const* keys, int keyCount, int base, const char* orderColumn,
                             const char* keyColumn, const std::string& numbered);
    // The before rows of a move (ShiftOthersBelow, then RenumberKeys).
    virtual int MoveBlockForward(int firstSeq, int targetSeq, const char* placement,
                                 const char* orderColumn, const char* keyColumn,
                                 const std::string& numbered);
    virtual int ShiftOthersBelow(const char* const* keys, int keyCount, int firstSeq, int targetSeq,
                                 const char* placement, const char* orderColumn,
                                 const char* keyColumn, const std::string& numbered);
    // The after rows of a move (ShiftOthersAbove, then RenumberKeys).
    virtual int MoveBlockBackward(int lastSeq, int targetSeq, const char* placement,
                                  const char* orderColumn, const char* keyColumn,
                                  const std::string& numbered);
    virtual int ShiftOthersAbove(const char* const* keys, int keyCount, int lastSeq, int targetSeq,
                                 const char* placement, const char* orderColumn,
                                 const char* keyColumn, const std::string& numbered);
    // ",<column>='<update time>'" when UpdatedTimeColumn names one, else "".
    virtual int UpdatedTimeAssignment(std::string* out);
    // "updated_time"; null or "" for none.
    virtual const char* UpdatedTimeColumn() const;
    // ReadKeyValue with trailing blanks, TABs, CRs and LFs cut.
    virtual int ReadKeyTrimmed(CQ5DataDB* statement, CQ5String* value);
    virtual int AddKeyColumn(CQ5DataDB* statement);
    // The item's id := key.
    virtual int SetItemKey(CQ5Object* item, CQ5DataDB* statement, const CQ5String* key);
    // Whether the current row becomes an item; true here.
    virtual bool AcceptRow(CQ5DataDB* statement);
    // The renumbering UPDATE of the rows that match condition.
    virtual int UpdateSequences(int base, const char* orderColumn, const char* keyColumn,
                                const std::string& condition, const std::string& numbered);

    CQ5Id& SkipKey() { return skipKey_; }
    CQ5Index& Exclusion() { return exclusion_; }
    bool IsLimitMode() const { return limitMode_; }
    void SetLimitMode(bool on) { limitMode_ = on; }
    int GetBeforeCount() const { return beforeCount_; }
    int GetAfterCount() const { return afterCount_; }
    const char* GetBeforeKey(int i) const;
    const char* GetAfterKey(int i) const;

protected:
    // The list's table text (through SetTable on a statement of its own).
    int GetTableText(std::string* out, int line);
    // The page start as a row count (a start of -1 skips no row).
    int PageStartRows() const { return pageStart_ > 0 ? pageStart_ : 0; }
    // The rows of limit mode: start + size, held at INT_MAX where the sum
    // would pass it; -99 (logged) for a page that SetPage refuses.
    int LimitModeRows() const;

    CQ5Id skipKey_;
    CQ5Index exclusion_;
    std::array<CQ5String, kMaxMoveKeys> beforeKeys_;
    std::array<CQ5String, kMaxMoveKeys> afterKeys_;
    int beforeCount_ = 0;
    int afterCount_ = 0;
    bool limitMode_ = false;

private:
    // The steps of ReadFrom. Each row is first tested against the skip key
    // and the exclusion list, then skipped when it lies before the page, then
    // read into an item; a step says how the read goes on.
    enum class ReadStep {
        kGoOn,     // the row is done with: move to the next one
        kNextRow,  // already on the next row
        kEnd,      // the read ends normally
        kFail,     // the read fails with code, keeping keep entries
    };
    struct ReadState {
        bool paging = false;  // a page start > 0 or a page size != 0
        size_t capacity = 0;  // with paging: the entries the read may fill
        int pos = 0;          // entry of the current row
        int accepted = 0;     // items made
        int code = 0;
        int keep = 0;
    };
    // Counts the rows into total_ and lowers a start beyond the last page.
    int CountForPage(CQ5DataDB* statement, int* rows);
    // The SELECT: 0 with rows, -110 without, or a failure.
    int StartSelect(CQ5DataDB* statement);
    // Ends the read keeping the first n entries (the rest are null).
    int KeepItems(int n, int code);
    static ReadStep Fail(ReadState* read, int code, int keep);
    ReadStep MakeRoom(ReadState* read);
    ReadStep ReadRow(CQ5DataDB* statement, ReadState* read);
    // True when the row of key is left out; the skip key or the exclusion
    // entry that leaves it out is used up.
    bool TakeLeftOut(const char* key);
    ReadStep SkipBeforePage(ReadState* read);
    ReadStep ReadItem(CQ5DataDB* statement, ReadState* read);
    ReadStep MoveOn(ReadState* read);
};
