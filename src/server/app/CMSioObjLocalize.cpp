// CMSioObjMsg, the catalogue object, and so also CMSioObjLocalize; and the
// guard of the language ids that name their directories.
#include "app/cmsioobjmsg.h"

#include <cerrno>
#include <cstring>

#include "app/appcontext.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {
const char kUnit[] = "CMSioObjLocalize";
const int kLineRecordName = 117;
// WQNVList::Find: the name is there.
const int kListFound = 1;
}  // namespace

// The id becomes one directory name, so separators, control bytes, "." and any ".." are refused:
// "en-US" passes, "../en" does not. Reading the bytes as unsigned keeps those above 0x7F from
// counting as below 0x20.
bool zi18nIsUsableLangId(const char* id) {
    if (!id || !*id || strcmp(id, ".") == 0 || strstr(id, "..")) return false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(id); *p; ++p)
        if (*p == '/' || *p == '\\' || *p < 0x20 || *p == 0x7F) return false;
    return true;
}

CMSioObjMsg::CMSioObjMsg(const char* languageId) {
    AppContext* app = appContext();
    const char* home = app && app->GetHomeDirPath() ? app->GetHomeDirPath() : "";
    const char* id = languageId ? languageId
                     : app      ? app->GetCurrentLanguageId()
                                : AppContext::kFallbackLanguage;
    // No separator is put after home, so it has to bring its own: "/srv/" and "ja" give
    // "/srv/local/ja".
    dir_.Format("%slocal/%s", home, id);
    // Passing false keeps the directory just set.
    SetName("message", false);
}

CMSioObjMsg::~CMSioObjMsg() = default;

// Returns 0 for a name already recorded and kReadNow when the caller has to read the file. The
// name is recorded here, before that read takes place.
int CMSioObjMsg::SetFile(const char* name) {
    if (!name) return objcode::kMissing;
    void* v = nullptr;
    if (loaded_.Find(name, &v) == kListFound) return 0;
    int r = SetName(name, false);
    if (r == 0) r = loaded_.Add(name, nullptr, 0);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]errno[%d]fname[%s]", kUnit, kLineRecordName, r, errno, name);
        return objcode::kNoMemory;
    }
    return kReadNow;
}

const char* CMSioObjMsg::FindText(const char* name) {
    WQNVList* items = List();
    return items && name ? items->FindText(name) : nullptr;
}

int CMSioObjMsg::ItemCount() {
    WQNVList* items = List();
    return items ? items->Count() : 0;
}
