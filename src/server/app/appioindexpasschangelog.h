// AppIoIndexPassChangeLog: the password history of one user (the list's id),
// newest first. When a user's password changes, CheckAndRecord refuses a new
// password that is the current one or one of the remembered ones, deletes
// the rows that fall out of the window of the pass_remember newest ones and
// records the password being replaced; with pass_remember 0 or empty it does
// nothing. It runs in the caller's transaction.
//
// Diagnostic units: "AppIoIndexPassChangeLog" (the list),
// "AppIoIndexPassChangeLog_sql" (the DELETE).
#pragma once
#include "data/cq5dbindex.h"

class CQ5User;

class AppIoIndexPassChangeLog : public CQ5DBIndex {
public:
    AppIoIndexPassChangeLog();
    ~AppIoIndexPassChangeLog() override;

    int SetTable(CQ5DataDB* statement) override;
    // id = the list's id (the user); -71 without one.
    int SetWhere(CQ5DataDB* statement) override;
    // Newest first, then the table-backed read.
    int ReadFrom(CQ5DataDB* statement) override;
    void DeleteItem(CQ5Object* item) override;
    // A new AppIoPassChangeLog, or null.
    CQ5Object* NewItem() override;

    // user holds the new password, oldRecord the stored row: 0, -1053 for a
    // password the history refuses, -99 without login settings, or the
    // code of a failed step.
    virtual int CheckAndRecord(CQ5User* user, CQ5User* oldRecord);
    // Inserts the old record's stored password as the newest row.
    virtual int InsertCurrent(CQ5User* oldRecord);
    // Deletes the list's rows written at or before the time; -110 when
    // there is none.
    virtual int DeleteOlder(const char* createdTime);
};
