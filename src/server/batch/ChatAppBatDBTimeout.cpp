/*
 * Gives a batch run the chat application object, unless a global one exists, and opens the
 * database with a statement timeout no lower than that object's minimum. CreateAppObject must come
 * before OpenDB, which takes both values from the global object.
 */
#include "batch/chatappbatdbtimeout.h"

#include "batch/batchunits.h"
#include "batch/chatioobjapp.h"
#include "util/comerrlog.h"

namespace {
const int kLineOpenDB = 54;
}  // namespace

int ChatAppBatDBTimeout::CreateAppObject() {
    if (CMSioObjApp::Global()) return 0;
    // The global pointer owns the object until Exit's DeleteGlobal.
    ChatIoObjApp* app = new ChatIoObjApp();
    CMSioObjApp::SetGlobal(app);
    app->SetDefaults();
    return 0;
}

int ChatAppBatDBTimeout::OpenDB() {
    ChatIoObjApp* app = ChatIoObjApp::GlobalChat();
    // The timeout is raised before the connection is opened: with the default minimum of 30, 10
    // becomes 30 and 60 stays.
    if (app && app->DBTimeout() < app->MinStatementTimeout()) app->SetDBTimeout(app->MinStatementTimeout());
    int r = ZAppBat::OpenDB();
    if (r != 0) comErrLog("[%s:%d] ret:[%d]", batchunit::kChatAppBatDBTimeout, kLineOpenDB, r);
    return r;
}
