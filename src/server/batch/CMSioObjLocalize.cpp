// CMSioObjMsg, the catalogue object, and so also CMSioObjLocalize.
#include "batch/cmsioobjmsg.h"

#include <cerrno>

#include "batch/batchcodes.h"
#include "batch/batchunits.h"
#include "batch/cmsioobjapp.h"
#include "util/comerrlog.h"

namespace {
const int kLineRecordName = 117;
}  // namespace

CMSioObjMsg::CMSioObjMsg(const char* languageId) {
    CMSioObjApp* app = CMSioObjApp::Global();
    // The home text is joined to "local/" without a separator, so it must bring its own:
    // "/srv/app/" and "ja_JP" give "/srv/app/local/ja_JP".
    const char* home = app && app->GetHomeDirText() ? app->GetHomeDirText() : "";
    const char* id = languageId ? languageId : app ? app->GetLanguageId() : CMSioObjApp::kFallbackLanguage;
    dir_.Format("%slocal/%s", home, id);
    SetName("message", false);
}

CMSioObjMsg::~CMSioObjMsg() = default;

// Returns kReadNow when the name is new, which tells the caller to read the file, and 0 when it
// was recorded before. The name is recorded before any reading, so a read that fails afterwards is
// not asked for again here.
int CMSioObjMsg::SetFile(const char* name) {
    if (!name) return batchcode::kMissing;
    void* v = nullptr;
    if (loaded_.Find(name, &v) == batchcode::kListFound) return 0;
    int r = SetName(name, false);
    if (r == 0) r = loaded_.Add(name, nullptr, 0);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]errno[%d]fname[%s]", batchunit::kCMSioObjLocalize, kLineRecordName, r, errno, name);
        return batchcode::kNoMemory;
    }
    return batchcode::kReadNow;
}

const char* CMSioObjMsg::FindText(const char* name) {
    WQNVList* items = List();
    return items && name ? items->FindText(name) : nullptr;
}

int CMSioObjMsg::ItemCount() {
    WQNVList* items = List();
    return items ? items->Count() : 0;
}
