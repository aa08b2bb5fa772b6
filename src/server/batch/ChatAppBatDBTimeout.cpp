#include "batch/chatappbatdbtimeout.h"

#include "batch/chatioobjapp.h"
#include "util/comerrlog.h"

int ChatAppBatDBTimeout::CreateAppObject() {
    if (CMSioObjApp::Global()) return 0;
    ChatIoObjApp* app = new ChatIoObjApp();
    CMSioObjApp::SetGlobal(app);
    app->SetDefaults();
    return 0;
}

int ChatAppBatDBTimeout::OpenDB() {
    ChatIoObjApp* app = ChatIoObjApp::GlobalChat();
    if (app && app->DBTimeout() < app->MinStatementTimeout()) app->SetDBTimeout(app->MinStatementTimeout());
    int r = ZAppBat::OpenDB();
    if (r != 0) comErrLog("[%s:%d] ret:[%d]", "ChatAppBatDBTimeout", 54, r);
    return r;
}
