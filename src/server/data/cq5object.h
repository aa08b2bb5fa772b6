// CQ5Object: the base of every database record and record list: one row of a
// table identified by a 12-character text key (or a number), with the times
// of creation and last change.
//
// The base knows no table. A record class overrides the virtual operations
// below (at least SetTable; usually SetWhere, SelectColumns, BindColumns,
// ReadFrom, ClearFields and SetField), and the load and save operations
// (LoadById, Load, InsertNew, Update, Delete, SaveRecords) drive them in a
// fixed order through a statement set (CQ5DataIO, cq5dbdataio.h) that lives
// for the call. A caller that writes commits or rolls back afterwards
// (comDBCommit / comDBRollback); Update and Delete hold the row lock of their
// SELECT ... FOR UPDATE until then.
//
// ReadFrom convention of every record class: read the columns of the current
// row through the statement's getters in a fixed order. The first column
// decides: -110 (no row), -50 or a database failure (-1999999 .. -1000000,
// objcode::EndsRead) is logged "[%s:%d] ret=[%d]" and returned; any other
// failure of a column (-111, a column missing from the select list) leaves
// that member unchanged and the reading goes on; the result is then 0.
// Values read from a row are stored as read, without their set checks.
//
// SetField convention: a form field name, compared without regard to case, is
// mapped to one member, whose set operation is called; an unknown name gives
// -70. Only names that match one of the record's own columns ever reach a
// statement, so a column name from outside input never becomes SQL text.
//
// Keys: a record with a key never writes to every row: its UPDATE or DELETE
// by key is refused (-99) and not sent while the key is empty.
//
// Whole-table writes: an UPDATE without any condition, and a DeleteWhere
// without one, are refused by the statement set (-99, nothing sent) unless
// the record marks them as intended (SetWholeTableWrites): a record of a
// table that holds one row (the settings records), or a list while it
// replaces every row of its table. A record's Delete without any condition
// is refused whatever the mark.
#pragma once
#include "data/cq5number.h"

class CQ5DataDB;
class CQ5DataIO;

class CQ5Object {
public:
    static constexpr int kTimeSize = 32;        // created/updated: at most 31 characters
    static constexpr int kOrderSize = 8;
    static constexpr int kKeyColumnSize = 64;
    static constexpr int kKeyPrefixSize = 128;  // the buffer handed to GetKeyPrefix
    static constexpr int kIdByteLimit = 13;
    static constexpr int kSequenceTableLimit = 124;

    CQ5Object();
    CQ5Object(const CQ5Object&) = delete;
    CQ5Object& operator=(const CQ5Object&) = delete;
    virtual ~CQ5Object();

    virtual void SetIdInt(int n);
    // The id's Set: -99 for none, -62 for 13 bytes or more, -10007 for a quote.
    virtual int SetId(const char* text);
    // Decimal value of the id text ("" -> 0).
    virtual int GetIdInt() const;
    virtual const char* GetId() const;
    // -70 here: the base has no fields.
    virtual int SetField(const char* name, const char* value);
    // Clear, SetId, then reads the row of that key; -110 when there is none.
    virtual int LoadById(const char* idText);
    // Clear, then reads the first row that the record's conditions select.
    virtual int Load();
    virtual void SetFullRecord(bool full);
    virtual bool IsFullRecord() const;
    virtual const char* GetDisplayName() const;
    virtual void ClearFields();
    virtual void ClearTimes();
    virtual void Clear();
    // Puts the table text into the statement; the base has none (-58).
    virtual int SetTable(CQ5DataDB* statement);
    // Adds the record's filter conditions; 0 here.
    virtual int SetWhere(CQ5DataDB* statement);
    virtual bool IsDistinct() const;
    // Saves dependent records, each with this record's id in its "id" column;
    // the first argument is not used.
    virtual int SaveRecords(void* reserved, int count, CQ5Object* const* records, bool insertOnly);
    virtual int OnInserted(CQ5DataDB* statement);
    virtual int OnUpdated(CQ5DataDB* statement);
    virtual int OnDeleted(CQ5DataDB* statement);
    virtual int AfterRead(CQ5DataDB* statement);
    // Before the columns of an insert or update by id are bound.
    virtual int BeforeWrite(CQ5DataDB* statement);
    // Adds the column items to an INSERT or UPDATE.
    virtual int BindColumns(CQ5DataDB* statement);
    // Reads the current row into the members (lists run their own SELECT).
    virtual int ReadFrom(CQ5DataDB* statement);
    virtual bool OnExecuted(CQ5DataDB* statement);
    // Adds the select list (none = all columns).
    virtual int SelectColumns(CQ5DataDB* statement);
    // True for objects that run their own SELECT in ReadFrom (lists).
    virtual bool IsSelectDone() const;
    virtual bool ReservedFlag() const;
    // A text bound as $1 to the built SELECT, or null.
    virtual const char* GetSelectParam(CQ5DataDB* statement);
    // While an update by key is prepared, before the row lock.
    virtual int BeforeUpdate(CQ5DataDB* statement);
    // The column prefix of the key condition into buffer (kKeyPrefixSize
    // bytes, handed over holding the statement kind as decimal text); "" here.
    virtual int GetKeyPrefix(char* buffer);
    // A missing or empty time becomes the current UTC time.
    virtual void SetTimes(const char* created, const char* updated);
    // Builds and runs the record's SELECT.
    virtual int ExecSelect(CQ5DataDB* statement);
    virtual bool IsValid() const;
    virtual void ClearUpdated();
    // Inserts with a fresh 12-character key (text ids only).
    virtual int InsertNew();
    // Updates / deletes the row of that key after locking it.
    virtual int Update(const char* idText);
    virtual int Delete(const char* idText);
    // created_time (on inserts) and updated_time as column items.
    virtual int BindTimes(CQ5DataDB* statement);
    virtual int ReadTimes(CQ5DataDB* statement);
    virtual bool BindsCreatedTime(CQ5DataDB* statement);
    // The key condition keyColumn = idValue (the record's own id when null),
    // qualified through the statement's table text or GetKeyPrefix.
    virtual int BindKey(CQ5DataDB* statement, const CQ5Id* idValue);
    virtual int RejectUnsupported();
    // "asc" (also for none or "") or "desc"; anything else -6100401.
    virtual int SetOrder(const char* direction);
    // column = NEXTVAL('<table>_SEQ'), raw.
    virtual int BindSequence(CQ5DataDB* statement, const char* column);
    // ValidateForWrite, BindColumns, BindTimes.
    virtual int BindAll(CQ5DataDB* statement);
    virtual int ValidateForWrite(CQ5DataDB* statement);
    virtual bool SameId(const CQ5String* value) const;
    // The key column of the current row into the id.
    virtual int ReadKey(CQ5DataDB* statement);

    int GetStatementIndex() const { return statementIndex_; }
    void SetStatementIndex(int index) { statementIndex_ = index; }
    bool IsReadColumns() const { return readColumns_; }
    void SetReadColumns(bool on) { readColumns_ = on; }
    const char* GetCreatedTime() const { return created_time_; }
    const char* GetUpdatedTime() const { return updated_time_; }
    const char* GetOrder() const { return order_; }
    const char* GetKeyColumn() const { return keyColumn_; }
    void SetKeyColumn(const char* name);
    CQ5Id& IdValue() { return id_; }
    const CQ5Id& IdValue() const { return id_; }
    // The whole-table mark (see above); off unless the record sets it.
    void SetWholeTableWrites(bool on) { wholeTableWrites_ = on; }
    bool WritesWholeTable() const { return wholeTableWrites_; }

protected:
    // Copies text into a time member (31 characters at most).
    static void CopyTime(char* member, const char* text);

    CQ5Id id_;
    int statementIndex_ = -1;
    bool readColumns_ = true;
    bool fullRecord_ = true;
    char created_time_[kTimeSize] = {};
    char updated_time_[kTimeSize] = {};
    char order_[kOrderSize] = {};
    char keyColumn_[kKeyColumnSize] = "id";

private:
    bool wholeTableWrites_ = false;
};
