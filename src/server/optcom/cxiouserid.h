// CXioUserId: the lookup keys of the user record and the statements they
// shape. The login key is a login id as the user typed it, matched with the
// login_id column; the e-mail key is a lower-cased address, matched with the
// email_check column. A user statement is keyed by its id, or, where the
// record's rules say so, by the login key; a row found by a key gives the
// record its id.
//
// The keys always go into a statement as escaped text conditions (the
// builder doubles their quotes), so a key from outside input never becomes
// SQL text.
//
// The user record (app/cq5user.h) owns one and calls it from its own key
// operations; this layer knows the record only as a CQ5Object.
//
// Diagnostic unit: "..\optcom\cxiouserid" (the unit's name holds its
// directory).
#pragma once
#include "data/cq5string.h"

class CQ5DataDB;
class CQ5Id;
class CQ5Object;

inline constexpr char kCXioUserIdUnit[] = "..\\optcom\\cxiouserid";

class CXioUserId {
public:
    static constexpr char kEmailColumn[] = "email_check";
    static constexpr char kIdColumn[] = "id";

    CXioUserId();
    CXioUserId(const CXioUserId&) = delete;
    CXioUserId& operator=(const CXioUserId&) = delete;
    ~CXioUserId();

    // The key of a user statement: the login key when it is set, the
    // statement is no insert and the e-mail key is set too; in every other
    // case the record's base key binding (id = idValue, qualified "a.id"
    // for a joined table text).
    int BindKey(CQ5Object* record, CQ5DataDB* statement, const CQ5Id* idValue, const char* keyColumn);
    // keyColumn = the login key, replacing a condition of that name. -99 for
    // an empty key or column.
    int BindLoginKey(CQ5DataDB* statement, const char* keyColumn);
    // email_check = the e-mail key, in the same way. -99 for an empty key.
    int BindEmailKey(CQ5DataDB* statement);
    // The id column of the current row becomes the record's id; nothing (0)
    // while the key is empty.
    int ReadIdByLoginKey(CQ5DataDB* statement, CQ5Object* record);
    int ReadIdByEmailKey(CQ5DataDB* statement, CQ5Object* record);

    CQ5LongStr& LoginKey() { return loginKey_; }
    const CQ5LongStr& LoginKey() const { return loginKey_; }
    CQ5LongStrH& EmailKey() { return emailKey_; }
    const CQ5LongStrH& EmailKey() const { return emailKey_; }

protected:
    // The id of the current row into the record.
    int ReadId(CQ5DataDB* statement, CQ5Object* record);

    CQ5LongStr loginKey_;
    CQ5LongStrH emailKey_;
};
