// Statement objects: everything one SQL statement needs.
//
// CQ5Data is the in-memory base: rows of column items (DataItem, dataitem.h)
// with named value lists, and the common condition lists. CQ5DataDB is the
// class that is always instantiated: it adds the statement kind, the built
// text, the IN, EXISTS and GROUP BY lists and the reading of the connection's
// current result row into value objects (through q5comdb.h).
//
// A record fills a statement through its binding operations (cq5object.h):
// the table text, key and filter conditions go into the lists below, column
// values through SetItem. The lists are public on purpose: records append
// their own conditions with comItemAppend / comItemSet.
//
// Raw text: the table text, every node name (column names, select, GROUP BY
// and ORDER BY entries) and values of the raw kinds go into the SQL text as
// they are and must come only from the program's own code. A column name that
// comes from outside input is used only after the record has matched it with
// one of its own columns. Every other value is escaped by the builder.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "data/cq5string.h"
#include "data/dataitem.h"

class CQ5Int;
class CQ5Id;
class CQ5DateStr;
class CQ5FlgStr;

// The kind of a statement. Updates and deletes first lock their rows with
// SELECT ... FOR UPDATE (CQ5DataIO::LockForChange).
enum StatementKind : int {
    kStmtSelect = 0,
    kStmtInsert = 1,
    kStmtUpdate = 2,
    kStmtDelete = 3,
};

// Several values kept under one name in a row (the attachment records).
struct CQ5ValueList {
    std::string name;
    std::vector<std::string> values;
};

struct CQ5DataRow {
    DataItemList items;
    std::vector<CQ5ValueList> valueLists;
};

class CQ5Data {
public:
    CQ5Data();
    CQ5Data(const CQ5Data&) = delete;
    CQ5Data& operator=(const CQ5Data&) = delete;
    virtual ~CQ5Data();

    // currentRow = the first row (none without rows).
    virtual void Rewind();

    // Column reading. Here each overload forwards to the CQ5String one, which
    // has no source of its own (-99); CQ5DataDB reads the database row.
    virtual int GetItem(const char* name, CXioLCString* value);
    virtual int GetItem(const char* name, CQ5Int* value);
    virtual int GetItem(const char* name, CQ5DateStr* value);
    virtual int GetItem(const char* name, CQ5FlgStr* value);
    virtual int GetItem(const char* name, CQ5Id* value);
    virtual int GetItem(const char* name, CQ5String* value);
    // The current item's value into value (name unused here); -120 without.
    virtual int GetValue(CQ5String* value, const char* name = nullptr);
    // The current item's name (into a buffer of DataItem::kNameSize bytes,
    // when given) and value; -120 without current item.
    virtual int GetCurrent(char* nameBuffer, CQ5String* value);

    // Sets the column item `name` of the current row (creating the row when
    // there is none). An item of that name gets the new value; otherwise a new
    // item is linked at the end, or after the item whose value (positionByName:
    // whose name) read as a number equals `position`. An empty value with
    // emptyIsNull adds no new item. 0, -10, -99 without name, -120.
    virtual int SetItem(const char* name, const char* value, bool emptyIsNull = false,
                        const char* position = nullptr, bool positionByName = false);
    // SetItem with the value object's text, then the item is raw (kind 1).
    virtual int SetItemRawFrom(const char* name, const CQ5String* value);
    virtual int SetItemFrom(const char* name, const CQ5String* value);
    // SetItem, then the item is raw: text must be made by the program
    // ("%d" numbers, column references, NEXTVAL('..._SEQ')).
    virtual int SetItemRaw(const char* name, const char* text);
    // currentItem = the first item of the current row; -110 when there is none.
    virtual int First();
    // currentItem = its successor; -110 when there is none.
    virtual int Next();
    // Empties every condition list; 0.
    virtual int ClearConditions();

    // Replaces the current item's value ("" for none) and makes it kind 0.
    // -120 without current row or item.
    int SetCurrentValue(const char* text);
    // "=" condition name = number (raw), replacing a same-name condition.
    int SetKeyNumber(const char* name, int number);
    int SetItemInt(const char* name, int n);
    // An empty number gives an empty item, else SetItemInt with its value.
    int SetItemIntObj(const char* name, const CQ5Int* value);
    int AddSelectColumn(const char* name);

    // Named value lists of the current row: appends value under name
    // (creating the row and the list when needed). 0 or -10.
    int AddColumnValue(const char* name, const char* value);
    // The first list of that name becomes the current one and its values are
    // freed (the name stays); 0 also when nothing matches or there is no row.
    int ClearColumnValues(const char* name);
    // The list of that name in the current row, or null.
    const CQ5ValueList* FindColumnValues(const char* name) const;

    // Drops rows, items and value lists, then ClearConditions.
    void FreeRows();
    // Drops the column items of the current row; its named value lists and
    // every condition stay (a statement reused for the next row of a table).
    void ClearItems();

    int GetRowCount() const { return static_cast<int>(rows_.size()); }
    CQ5DataRow* GetRow(int index) const;
    CQ5DataRow* GetCurrentRow() const { return currentRow_; }
    DataItem* GetCurrentItem() const { return currentItem_; }

    // The table text: a table, "TM_USER a", a comma list, a join or a
    // sub-select with an alias (program text only).
    CQ5String table;
    DataItemList gtList;       // c >= 'v' (kinds 10, 11: strict)
    DataItemList ltList;       // c <= 'v'
    DataItemList eqList;       // c = 'v', the key conditions
    DataItemList neList;       // c != 'v'
    DataItemList likeList;
    DataItemList orderByList;  // value: "asc" or other (descending)
    DataItemList selectList;   // empty: all columns

protected:
    CQ5DataRow* AddRow();

    std::vector<std::unique_ptr<CQ5DataRow>> rows_;
    CQ5DataRow* currentRow_ = nullptr;
    DataItem* currentItem_ = nullptr;
    int currentValueList_ = -1;
};

class CQ5DataDB : public CQ5Data {
public:
    // Names built by SetKeyQualified and AddOrderKey (terminator included).
    static constexpr int kQualifiedNameSize = 128;
    // The count read by Count and comSelectCount.
    static constexpr int kCountByteLimit = 11;

    CQ5DataDB();
    ~CQ5DataDB() override;

    using CQ5Data::GetItem;
    // comDBGetItem of the column `name` of the current result row. Failures
    // other than -110 (no row) and -111 (no such column) are logged.
    int GetItem(const char* name, CXioLCString* value) override;
    int GetItem(const char* name, CQ5Int* value) override;
    int GetItem(const char* name, CQ5DateStr* value) override;
    int GetItem(const char* name, CQ5Id* value) override;
    int GetItem(const char* name, CQ5String* value) override;
    // Column `name` ("id" when none) of the current result row.
    int GetValue(CQ5String* value, const char* name = nullptr) override;
    // The first column of the current result row (and its name).
    int GetCurrent(char* nameBuffer, CQ5String* value) override;
    // Removes every CR from the value, then CQ5Data::SetItem (name, value,
    // false, none, false): an empty value always becomes an item, which the
    // UPDATE and INSERT texts write as NULL. The other arguments are not used.
    // The caller's text is not changed (the copy loses its CRs).
    int SetItem(const char* name, const char* value, bool emptyIsNull = false,
                const char* position = nullptr, bool positionByName = false) override;
    // Rewind; 0.
    int First() override;
    // NextRow.
    int Next() override;
    // Also IN, EXISTS and GROUP BY.
    int ClearConditions() override;

    virtual int FirstRow();
    // comDBNext; every non-zero result (-110 at the end too) is logged.
    virtual int NextRow();
    virtual int FetchNext();
    // The number of rows matching the conditions (count(column), "id" when
    // none; column is program text), or a negative code.
    virtual int Count(const char* column = nullptr, const char* firstParam = nullptr);
    // The first column of the current result row (comDBGetNextColumn).
    virtual int FetchField(char* nameBuffer, CQ5String* value);

    // "=" condition on the key: a text id is quoted (escaped by the builder), a
    // numeric id is raw "%d". -99 without id.
    int SetKey(const char* name, const CQ5Id* id);
    // SetKey with the key column qualified: prefix + name when a prefix is
    // given; otherwise through the table text (comma list: the first table's
    // alias or name, "a." for a sub-select; a join: "a."; else plain).
    int SetKeyQualified(const char* name, const CQ5Id* id, const char* prefix);
    // ORDER BY entry name ascending, qualified like SetKeyQualified
    // ("prefix.name" when a prefix is given).
    int AddOrderKey(const char* name, const char* prefix = nullptr);
    int AddGroupBy(const char* name);

    // The texts go into sqlText (replacing it), or into *out when given.
    // -62 when the text cannot be built.
    int BuildSelect(std::string* out = nullptr, bool distinct = false);
    int BuildSelectForUpdate(std::string* out = nullptr);
    int BuildDelete(std::string* out = nullptr);

    // True when any condition list (=, !=, <=, >=, LIKE, IN, EXISTS) has an
    // entry: the statement's WHERE is not empty.
    bool HasConditions() const;

    // The name as SetKeyQualified would qualify it without prefix.
    std::string QualifyName(const char* name) const;

    int kind = kStmtSelect;  // a StatementKind
    std::string sqlText;     // last built text; "" for none
    bool readFlag = false;   // set by CQ5DataIO::BeginRead: the key is not read separately
    // Set from the record's mark (CQ5Object::WritesWholeTable) when the
    // statement is prepared: an UPDATE or DELETE of it without a condition
    // is intended. Any other such statement is refused by the statement set.
    bool wholeTable = false;
    DataItemList inList;
    DataItemList existsList;
    DataItemList groupByList;

private:
    // Shared by the overloads: comDBGetItem with the overload's log place.
    int ReadColumn(const char* name, CQ5String* value, int line);
};

// Appends a node (name cut to 127 bytes; value copied). 0, -10, -99.
int comItemAppend(const char* name, const char* value, DataItemList* list, int kind);
// Replaces value and kind of the first node of that name, or appends one.
int comItemSet(const char* name, const char* value, DataItemList* list, int kind);
// comDBExecute; a failure is logged with the statement text.
int comExecSql(const char* sql, const char* firstParam, const char* const* params, int paramCount);
// The diagnostic line of a failed statement (unit "cq5datadb", whichever
// file ran it): its code and text, null as "".
void comExecSqlFailed(int code, const char* sql);
// comDBExecuteEach with comExecSql's diagnostic line for the statement that
// failed.
int comExecSqlEach(const char* sql, const char* const* params, int paramCount, int count, int* failedAt);
// "select count(column) from table [where condition]"; column "id" when none.
// table, where and column are program text. The count or a negative code.
int comSelectCount(const char* table, const char* where, const char* column);
