// CyubPersonal: a user's personal settings, the row of TMPR_SETTING keyed by
// user_id: the user's menu colour.
//
// The user id is a 12-character record key and is bound as text in every
// statement: a quoted literal in the conditions of writes (and the key
// column of an insert), the parameter $1 of the SELECT. Written with
// CQ5DataIO::BeginChange and UpdateOrInsert (an update of the user's row, or
// an insert when there is none).
//
// Diagnostic lines go through comErrLog under the units "cyubpersonal_db"
// (the condition) and "cyubpersonal" (the binding).
#pragma once
#include <string>

#include "app/cxiotype.h"
#include "data/cq5number.h"
#include "data/cq5object.h"

class CyubPersonal : public CQ5Object {
public:
    CyubPersonal();
    ~CyubPersonal() override;

    // "menu_color" (any case): the colour's Set and its code; any other name
    // -70.
    int SetField(const char* name, const char* value) override;
    // The menu colour back to "bl"; the user id stays.
    void ClearFields() override;
    // The table GetTableName names.
    int SetTable(CQ5DataDB* statement) override;
    // user_id = the user id: quoted for inserts, updates and deletes, $1 for
    // a SELECT. -99 without user id.
    int SetWhere(CQ5DataDB* statement) override;
    // menu_color.
    int BindColumns(CQ5DataDB* statement) override;
    // menu_color; 0.
    int ReadFrom(CQ5DataDB* statement) override;
    // The user id for a SELECT; null for the other kinds.
    const char* GetSelectParam(CQ5DataDB* statement) override;

    // "TMPR_SETTING"; 0.
    virtual int GetTableName(std::string* name);

    int SetUserId(const char* userId) { return user_id_.Set(userId); }
    const CQ5Id& UserId() const { return user_id_; }
    const CXioMenuColorFlg& MenuColor() const { return menu_color_; }

protected:
    CXioMenuColorFlg menu_color_;
    CQ5Id user_id_;
};
