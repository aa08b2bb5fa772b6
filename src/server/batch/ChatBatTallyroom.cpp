#include "batch/chatbattallyroom.h"

#include "batch/cmsioobjapp.h"
#include "data/q5comdb.h"
#include "util/comerrlog.h"

namespace {
const char kUnit[] = "ChatBatTallyroom";
}

ChatBatTallyroom::ChatBatTallyroom() { statusName_.Set("status_tallyroom"); }

int ChatBatTallyroom::OpenStatusObject() {
    if (statusDir_.IsEmpty()) {
        CMSioObjApp* app = CMSioObjApp::Global();
        if (app) {
            char path[1024];
            if (app->GetDataPath("status/tallyroom", path, sizeof path, false) == 0) statusDir_.Set(path);
        }
    }
    if (statusDir_.IsEmpty()) {
        comErrLog("[%s:%d] errno=[%d]", "ZAppBat", 889, -10006);
        comErrLog("[%s:%d] ret[%d]", kUnit, 48, 1);
        return 1;
    }
    int r = ZAppBat::OpenStatusObject();
    if (r != 0) comErrLog("[%s:%d] ret[%d]", kUnit, 48, 1);
    return r;
}

int ChatBatTallyroom::Run() {
    int offset = 0;
    Page page = SelectChatIds(offset);
    for (;;) {
        if (page.code != 0) {
            comErrLog("[%s:%d] ret[%d]", kUnit, 67, page.code);
            return page.code;
        }
        for (const std::string& id : page.ids) {
            int r = UpdateChatTotalSize(id.c_str());
            if (r != 0) {
                comErrLog("[%s:%d] ret[%d] id[%s]", kUnit, 75, r, id.c_str());
                return r;
            }
        }
        if (page.ids.size() < static_cast<size_t>(kPageSize)) return 0;
        // A page whose commit failed is lost to the server: the run must not
        // go on to report success for it.
        int c = comDBCommit();
        if (c != 0) {
            comErrLog("[%s:%d] ret[%d]", kUnit, 83, c);
            return c;
        }
        offset += kPageSize;
        page = SelectChatIds(offset);
    }
}
