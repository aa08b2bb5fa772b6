#include "batch/cmsioobjmsg.h"

#include <cerrno>

#include "batch/cmsioobjapp.h"
#include "util/comerrlog.h"

CMSioObjMsg::CMSioObjMsg(const char* languageId) {
    CMSioObjApp* app = CMSioObjApp::Global();
    const char* home = app && app->GetHomeDirText() ? app->GetHomeDirText() : "";
    const char* id = languageId ? languageId : app ? app->GetLanguageId() : CMSioObjApp::kFallbackLanguage;
    dir_.Format("%slocal/%s", home, id);
    SetName("message", false);
}

CMSioObjMsg::~CMSioObjMsg() = default;

int CMSioObjMsg::SetFile(const char* name) {
    if (!name) return -99;
    void* v = nullptr;
    if (loaded_.Find(name, &v) == 1) return 0;
    int r = SetName(name, false);
    if (r == 0) r = loaded_.Add(name, nullptr, 0);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]errno[%d]fname[%s]", "CMSioObjLocalize", 117, r, errno, name);
        return -10;
    }
    return 1;
}

const char* CMSioObjMsg::FindText(const char* name) {
    WQNVList* items = List();
    return items && name ? items->FindText(name) : nullptr;
}

int CMSioObjMsg::ItemCount() {
    WQNVList* items = List();
    return items ? items->Count() : 0;
}
