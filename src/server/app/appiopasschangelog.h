// AppIoPassChangeLog: one remembered password of a user, a row of
// TTPR_PASS_CHANGE_LOG: the user's id (many rows per user), the stored form
// of a former password and the time the row was written, which orders the
// history. Rows are only inserted and deleted; no updated_time is written.
//
// The stored form goes to the server as a numbered statement parameter, so
// no trace line holds it.
//
// Diagnostic unit: "AppIoPassChangeLog".
#pragma once
#include "app/apptype.h"
#include "data/cq5object.h"

class AppIoPassChangeLog : public CQ5Object {
public:
    static constexpr char kTable[] = "TTPR_PASS_CHANGE_LOG";

    AppIoPassChangeLog();
    ~AppIoPassChangeLog() override;

    // "pass" (any case): the stored form; -99 for no name, -70 for another.
    int SetField(const char* name, const char* value) override;
    void ClearFields() override;
    int SetTable(CQ5DataDB* statement) override;
    // id = the record's id; -99 without statement or id.
    int SetWhere(CQ5DataDB* statement) override;
    int BindColumns(CQ5DataDB* statement) override;
    int ReadFrom(CQ5DataDB* statement) override;
    // created_time only (the current time when the record has none).
    int BindTimes(CQ5DataDB* statement) override;

    const AppStringPwd& Pass() const { return pass_; }

protected:
    AppStringPwd pass_;
};
