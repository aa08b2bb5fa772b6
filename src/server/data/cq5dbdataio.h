// CQ5DataIO: the statement set of one load or save. A short-lived object,
// usually a local of the operation, that holds one statement (CQ5DataDB) per
// record taking part and runs the record's protocol operations (cq5object.h)
// around each statement in a fixed order: table and conditions, select
// columns, key binding, hooks before and after, the row lock of updates and
// deletes (SELECT ... FOR UPDATE, held until the caller commits or rolls
// back), and the reading of the current result row into the record.
//
// Each record remembers the index of its statement in the set
// (CQ5Object::GetStatementIndex; -1 for none). An operation on the record's
// statement returns -121 when the index is negative and -55 when it is out of
// range or the entry is empty.
//
// Keys: every insert through InsertWithNewKey gets a fresh 12-character key;
// a key made in the same millisecond as the one before is made again after
// 5 ms (up to 5 times). Updates and deletes by key are refused (-99, nothing
// sent) while the key is empty, and BeginUpdate stops when the key cannot be
// set, so no lock or write lands on another row. An UPDATE without any
// condition, and DeleteWhere without one, run only when the record marked
// them as whole-table writes (CQ5Object::SetWholeTableWrites); a record's
// Delete without any condition never runs. A refused statement gives -99 and
// nothing is sent.
#pragma once
#include <memory>
#include <vector>

#include "data/cq5datadb.h"

class CQ5Object;
class CQ5Id;

class CQ5DataIO {
public:
    // Tries after a key made in the same millisecond as the one before, and
    // the wait before each.
    static constexpr int kKeyRetries = 5;
    static constexpr unsigned kKeyRetryWaitMs = 5;
    // Inserts of one record with a fresh key while the table holds the key.
    static constexpr int kKeyClashTries = 5;

    CQ5DataIO();
    CQ5DataIO(const CQ5DataIO&) = delete;
    CQ5DataIO& operator=(const CQ5DataIO&) = delete;
    virtual ~CQ5DataIO();

    // A new statement with its read flag set, the record's SelectColumns,
    // PrepareRead.
    virtual int BeginRead(CQ5Object* record);
    // The kind of the record's statement becomes update / insert.
    virtual int MarkUpdate(CQ5Object* record);
    virtual int MarkInsert(CQ5Object* record);

    void FreeAll();
    // The array grows by one new empty statement; -10 when memory runs out.
    int AddStatement();
    // Destroys the record's statement; its index becomes -1.
    int DropStatement(CQ5Object* record);
    int PrepareStatement(CQ5Object* record, CQ5DataDB* statement, int kind);
    int PrepareRead(CQ5Object* record, CQ5DataDB* statement);
    int BeginReadByKey(CQ5Object* record);
    int BeginInsert(CQ5Object* record);
    // SetId with the id value's text (a failure stops here), a statement of
    // kind 2 bound to the key, SetTable, SetWhere, BeforeUpdate and the row
    // lock. -99 (nothing sent) while the record's key is empty.
    int BeginUpdate(CQ5Object* record, const CQ5Id* idValue);
    // A statement of kind 2 whose conditions the record's SetWhere gives, and
    // its row lock (records without key).
    int BeginChange(CQ5Object* record);
    // Kinds 2 and 3: SELECT ... FOR UPDATE of the statement's conditions.
    int LockForChange(CQ5DataDB* statement);
    // Builds and runs the INSERT, UPDATE or DELETE of the statement; with a
    // key value and keyRecord the key is bound first (an empty key refuses an
    // UPDATE or DELETE with -99); afterRecord's OnExecuted runs on success.
    int ExecStatement(CQ5DataDB* statement, const CQ5Id* keyValue, bool insert,
                      CQ5Object* afterRecord, CQ5Object* keyRecord);
    // Reads the current result row into the record (or into target), running
    // the record's SELECT first when no result is open. -110 without row.
    int ReadOne(CQ5Object* record, CQ5Object* target = nullptr);
    int InsertSimple(CQ5Object* record);
    int InsertWithId(CQ5Object* record, const char* idText);
    // Insert with a fresh key. When the table already holds the key (another
    // process made it in the same millisecond) the insert is taken back to a
    // savepoint set before it and made again with a new key, up to
    // kKeyClashTries inserts in all; the caller's transaction goes on. The
    // key still taken after them gives -6100001; a duplicate of another
    // unique column -50. A failed insert is taken back whole (the record's
    // hooks' work included) to that savepoint, so the caller's transaction
    // is as it was before the call. Without transaction control there is no
    // savepoint: a refused INSERT has changed nothing.
    int InsertWithNewKey(CQ5Object* record);
    int InsertKeyed(CQ5Object* listRecord, const CQ5Id* keyValue, const char* keyColumn);
    int UpdateWithId(CQ5Object* record, const CQ5Id* idValue);
    // UPDATE; when no row matched, INSERT.
    int UpdateOrInsert(CQ5Object* record);
    // BeginChange (the row lock of the record's conditions), then
    // UpdateOrInsert: the write of a dependent row that may not exist yet.
    int ChangeOrInsert(CQ5Object* record);
    int Delete(CQ5Object* record, const CQ5Id* keyValue = nullptr);
    int DeleteBySidAssign(CQ5Object* record, const CQ5Id* idValue, const CQ5Id* sidValue);
    int DeleteWhere(CQ5Object* record);

    // The record's statement, or null with *code (when given) -121 or -55.
    CQ5DataDB* StatementOf(const CQ5Object* record, int* code = nullptr) const;
    int GetCount() const { return static_cast<int>(statements_.size()); }

private:
    // SetId, BeginInsert and InsertWithId of a fresh key.
    int InsertNewKeyOnce(CQ5Object* record, const char* key);
    // Common start of every Begin operation: the record's index = count, a new
    // statement. Logs the failure with the caller's line.
    int StartStatement(CQ5Object* record, int line);

    std::vector<std::unique_ptr<CQ5DataDB>> statements_;
    bool initialized_ = false;
};

// Test hook: the wait between the tries of a new key (platform::SleepMsec
// when null). Tests that pin the clock pass one that moves it on.
using CQ5KeyWaitFn = void (*)(unsigned msec);
void cq5SetKeyWaitForTest(CQ5KeyWaitFn wait);
