#include "batch/chatbattallyroom.h"

#include "batch/batchcodes.h"
#include "batch/batchunits.h"
#include "batch/cmsioobjapp.h"
#include "data/q5comdb.h"
#include "util/comerrlog.h"

namespace {

using batchunit::kChatBatTallyroom;

const int kLineStatusObject = 48;
const int kLinePage = 67;
const int kLineRoom = 75;
const int kLineCommit = 83;

const int kStatusPathSize = 1024;

void reportNoStatusObject() {
    comErrLog("[%s:%d] ret[%d]", kChatBatTallyroom, kLineStatusObject, batchcode::kStepFailed);
}

}  // namespace

ChatBatTallyroom::ChatBatTallyroom() { statusName_.Set("status_tallyroom"); }

int ChatBatTallyroom::OpenStatusObject() {
    if (statusDir_.IsEmpty()) {
        CMSioObjApp* app = CMSioObjApp::Global();
        if (app) {
            char path[kStatusPathSize];
            if (app->GetDataPath("status/tallyroom", path, sizeof path, false) == 0) statusDir_.Set(path);
        }
    }
    if (statusDir_.IsEmpty()) {
        ReportNoStatusDir();
        reportNoStatusObject();
        return batchcode::kStepFailed;
    }
    int r = ZAppBat::OpenStatusObject();
    if (r != 0) reportNoStatusObject();
    return r;
}

int ChatBatTallyroom::Run() {
    Page page = SelectChatIds(nullptr);
    for (;;) {
        if (page.code != 0) {
            comErrLog("[%s:%d] ret[%d]", kChatBatTallyroom, kLinePage, page.code);
            return page.code;
        }
        size_t failed = 0;
        int r = UpdateChatTotalSizes(page.ids, &failed);
        if (r != 0) {
            comErrLog("[%s:%d] ret[%d] id[%s]", kChatBatTallyroom, kLineRoom, r, page.ids[failed].c_str());
            return r;
        }
        if (page.ids.size() < static_cast<size_t>(kPageSize)) return 0;
        // A page whose commit failed is lost to the server: the run must not
        // go on to report success for it.
        int c = comDBCommit();
        if (c != 0) {
            comErrLog("[%s:%d] ret[%d]", kChatBatTallyroom, kLineCommit, c);
            return c;
        }
        // The next page starts above the last id of this one, whatever
        // other programs added or removed below it meanwhile.
        const std::string last = page.ids.back();
        page = SelectChatIds(last.c_str());
    }
}
