// AppIoIndexPassChangeLog: the password history of one user, its check and
// its record of the replaced password.
#include "app/appioindexpasschangelog.h"

#include <new>
#include <string>

#include "app/appcodes.h"
#include "app/appcontext.h"
#include "app/appiologinsetting.h"
#include "app/appiopasschangelog.h"
#include "app/apptype.h"
#include "app/cq5user.h"
#include "data/cq5datadb.h"
#include "data/cq5dbdataio.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "AppIoIndexPassChangeLog";

// Reporting places of this unit.
constexpr int kLineWhereNone = 58;
constexpr int kLineWhereSet = 64;
constexpr int kLineReadOrder = 78;
constexpr int kLineRead = 84;
constexpr int kLineCheckNoSettings = 121;
constexpr int kLineCheckSetId = 133;
constexpr int kLineCheckLoad = 139;
constexpr int kLineCheckRemembered = 151;
constexpr int kLineCheckCurrent = 158;
constexpr int kLineCheckDelete = 166;
constexpr int kLineCheckInsert = 172;
constexpr int kLineInsertNoSettings = 189;
constexpr int kLineInsertStored = 198;
constexpr int kLineInsertItem = 204;
constexpr int kLineInsertSet = 211;
constexpr int kLineInsert = 222;

const char kKeyColumn[] = "id";

// Gives null while there is no application context, so a caller has to test the result.
// CheckAndRecord and InsertCurrent both answer a null with kMissing.
AppIoLoginSetting* LoginSettings() {
    AppContext* app = appContext();
    return app ? app->GetLoginSetting() : nullptr;
}

}  // namespace

AppIoIndexPassChangeLog::AppIoIndexPassChangeLog() = default;

// The base destructor reaches only the base DeleteItem.
AppIoIndexPassChangeLog::~AppIoIndexPassChangeLog() { ClearFields(); }

int AppIoIndexPassChangeLog::SetTable(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    return statement->table.Set(AppIoPassChangeLog::kTable);
}

// An empty id is refused instead of being left out, because a statement without this condition
// would cover the history of all users. That is why CheckAndRecord calls SetId before Load.
int AppIoIndexPassChangeLog::SetWhere(CQ5DataDB* statement) {
    if (!statement || id_.IsEmpty()) {
        comErrLog("[%s:%d]", kUnit, kLineWhereNone);
        return appcode::kNoUserAddress;
    }
    int r = comItemSet(kKeyColumn, id_.Get(), &statement->eqList, kCondEscaped);
    if (r != 0) comErrLog("[%s:%d] ret=[%d]", kUnit, kLineWhereSet, r);
    return r;
}

// The descending order goes in before the base class gets the statement. CheckAndRecord relies on
// it: index 0 has to be the newest former password, and a higher index an older one.
int AppIoIndexPassChangeLog::ReadFrom(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    int r = comItemAppend("created_time", "desc", &statement->orderByList, kCondEscaped);
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineReadOrder, r);
        return r;
    }
    r = CQ5DBIndex::ReadFrom(statement);
    if (r != 0) comErrLog("[%s:%d] ret=[%d]", kUnit, kLineRead, r);
    return r;
}

void AppIoIndexPassChangeLog::DeleteItem(CQ5Object* item) {
    if (!item) return;
    item->ClearFields();
    delete item;
}

// Gives null when memory runs out, since the allocation does not throw. The caller owns the item
// and hands it back through DeleteItem.
CQ5Object* AppIoIndexPassChangeLog::NewItem() { return new (std::nothrow) AppIoPassChangeLog(); }

// Refuses a password that is still remembered, otherwise trims the history and stores the replaced
// password from oldRecord. Nothing is deleted or inserted until all comparisons have passed, so a
// refused password leaves the history as it was.
int AppIoIndexPassChangeLog::CheckAndRecord(CQ5User* user, CQ5User* oldRecord) {
    AppIoLoginSetting* settings = LoginSettings();
    if (!settings || !user || !oldRecord) {
        comErrLog("[%s:%d]", kUnit, kLineCheckNoSettings);
        return objcode::kMissing;
    }
    const int remember = settings->GetRemember();
    // A setting of 0 switches the history off: even the current password may be chosen again, and
    // nothing is recorded.
    if (remember == 0) return 0;
    const std::string id = user->GetId();
    int r = SetId(id.c_str());
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineCheckSetId, r);
        return r;
    }
    r = Load();
    // A user without any history yet gives kNoRow. The current password still has to be compared
    // and recorded, so this does not end the check.
    if (r != 0 && r != objcode::kNoRow) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineCheckLoad, r);
        return r;
    }
    // The newest remember - 1 former passwords, then the current one.
    int i = 0;
    // With remember at 3 and five rows, rows 0 and 1 are compared and i stops at 2. With remember
    // at 1 the loop does not run, and only the current password counts.
    for (; i < GetCount() && i != remember - 1; ++i) {
        const auto* row = dynamic_cast<const AppIoPassChangeLog*>(GetItem(i));
        if (row && user->ComparePassword(row->Pass().Get())) {
            comErrLog("[%s:%d]", kUnit, kLineCheckRemembered);
            return appcode::kPasswordRemembered;
        }
    }
    if (user->ComparePassword(oldRecord->Pass().Get())) {
        comErrLog("[%s:%d]", kUnit, kLineCheckCurrent);
        return appcode::kPasswordRemembered;
    }
    // True only when the loop stopped at the window's edge with rows left over. In the example of
    // 3 and five rows with distinct times, rows 2, 3 and 4 go, and the insert below brings the
    // history back to three.
    if (i < GetCount() && GetItem(i)) {
        // Row i and every older row fall out of the window; rows another
        // process deleted meanwhile are gone already.
        const std::string cut = GetItem(i)->GetCreatedTime();
        r = DeleteOlder(cut.c_str());
        if (r == objcode::kNoRow) r = 0;
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineCheckDelete, r);
            return r;
        }
    }
    r = InsertCurrent(oldRecord);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineCheckInsert, r);
    return r;
}

// Tests the settings and the switched-off history itself, so it does not depend on CheckAndRecord
// having done so. The item made here is released on the failure path as well as after the insert.
int AppIoIndexPassChangeLog::InsertCurrent(CQ5User* oldRecord) {
    AppIoLoginSetting* settings = LoginSettings();
    if (!settings || !oldRecord) {
        comErrLog("[%s:%d]", kUnit, kLineInsertNoSettings);
        return objcode::kMissing;
    }
    if (settings->GetRemember() == 0) return 0;
    AppStringPwd stored;
    int r = oldRecord->GetStoredPassword(&stored);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineInsertStored, r);
        return r;
    }
    CQ5Object* item = NewItem();
    if (!item) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineInsertItem, 0);
        return objcode::kNoMemory;
    }
    r = item->SetField("pass", stored.Get());
    if (r == 0) r = item->SetId(oldRecord->GetId());
    if (r != 0) {
        DeleteItem(item);
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineInsertSet, r);
        return r;
    }
    {
        // The inner block ends the life of io before the item it was given is deleted.
        CQ5DataIO io;
        r = io.InsertSimple(item);
    }
    DeleteItem(item);
    // A duplicate row is reported under its own code, so the caller can tell a clash of keys in
    // the history from other results.
    if (r == objcode::kDuplicate) r = objcode::kKeyCollision;
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineInsert, r);
    return r;
}
