// AppSearchCondition: what a search list (AppIoIndexSearch) searches for: the
// FROM text, the WHERE conditions and the sort order, built from the form
// fields of the request (the keyword q, sort_name and order, and a
// subclass's own filters).
//
// Outside text reaches the SQL only as escaped values: each keyword word is a
// LIKE pattern with its own '%', '_' and backslash escaped, ids are quoted
// literals with their quotes doubled. A sort name is an ORDER BY column and
// would go into the text as it stands, so the base takes it only when it is a
// plain column name; subclasses map their sort names to fixed columns.
//
// Diagnostic lines go through comErrLog under the unit "AppSearchCondition".
#pragma once
#include <string>

#include "app/cxiokeyword.h"
#include "data/cq5string.h"

class CQ5DataDB;
class CQ5Index;

class AppSearchCondition {
public:
    // The most ids AddIdList writes into one IN condition.
    static constexpr int kMaxIds = 1000;

    AppSearchCondition();
    AppSearchCondition(const AppSearchCondition&) = delete;
    AppSearchCondition& operator=(const AppSearchCondition&) = delete;
    // Conditions are deleted through this base by the lists that own them.
    virtual ~AppSearchCondition();

    // "q", "sort_name", "order" (any case); -99 for a null name, -70 (no
    // line) for any other, -6100304 for a keyword over 100 characters.
    virtual int SetField(const char* name, const char* value);
    // The FROM text of the search into the statement.
    virtual int SetTable(CQ5DataDB* statement) = 0;
    // One KeywordCondition per keyword word, in order; nothing without words.
    virtual int SetWhere(CQ5DataDB* statement);
    // The ORDER BY item of OrderColumn, with the normalised order.
    virtual int SetOrder(CQ5DataDB* statement);
    // order stays "asc" or "desc" (exactly); anything else becomes "asc".
    virtual void NormalizeOrder();
    // The sort column and its ORDER BY item kind: here sort_name when it is
    // a plain column name (letters, digits, '_', at most one qualifying
    // '.'), else "" (no sort); kind 0.
    virtual void OrderColumn(std::string* column, int* kind);
    // The conditions of one keyword word.
    virtual int KeywordCondition(CQ5DataDB* statement, const char* word) = 0;

    // Restricts the search to the ids of list on "m.id": one id as an
    // equality, 2 to 1000 as an IN list; -6100306 (nothing added) for more.
    int AddIdList(CQ5DataDB* statement, const CQ5Index* list);

    const ZStrKeywordSearch& Keyword() const { return q_; }
    const CQ5ShortStr& SortName() const { return sort_name_; }
    const CQ5ShortStr& Order() const { return order_; }

protected:
    ZStrKeywordSearch q_;
    CQ5ShortStr sort_name_;
    CQ5ShortStr order_;
};
