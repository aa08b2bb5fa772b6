/*
 * Gives a list object a file name and a directory and builds its path from them. The directory is
 * taken from the global application object once, at construction, so a later change there does not
 * reach existing objects. GetPath passes both parts to the list base and reads the joined path
 * back, which fails until a name is set.
 */
#include "batch/cmsioobj.h"

#include <cstring>

#include "batch/cmsioobjapp.h"
#include "util/comerrlog.h"

namespace {
const char kUnit[] = "CMSioObj";
const int kPathSize = 1024;
}  // namespace

CMSioObj::CMSioObj() {
    CMSioObjApp* app = CMSioObjApp::Global();
    if (app) dir_.Set(app->GetDir());
}

CMSioObj::~CMSioObj() = default;

int CMSioObj::SetName(const char* name, bool clearDir) {
    int r = name_.Set(name);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, 208, r);
        return r;
    }
    if (clearDir) dir_.Clear();
    return 0;
}

int CMSioObj::GetName(char* out, int size) {
    if (name_.IsEmpty()) return -99;
    if (!out || size <= 0) return -99;
    size_t n = name_.Length();
    // A long name is cut silently: "setting" with size 4 gives "set".
    if (n >= static_cast<size_t>(size)) n = static_cast<size_t>(size) - 1;
    memcpy(out, name_.Get(), n);
    out[n] = 0;
    return 0;
}

const char* CMSioObj::GetDir() { return dir_.Get(); }

int CMSioObj::GetPath(char* out, int outSize) {
    char name[kPathSize];
    int r = GetName(name, sizeof name);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, 138, r);
        return r;
    }
    r = SetPath(name, GetDir());
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, 145, r);
        return r;
    }
    char path[kPathSize] = {0};
    WQioObjList::GetPath(path, sizeof path);
    if (!path[0]) {
        comErrLog("[%s:%d]ret[%d]", kUnit, 152, -11);
        return -11;
    }
    // Unlike a name, a path is never cut: 10 characters need an outSize of 11.
    if (!out || outSize <= 0 || strlen(path) >= static_cast<size_t>(outSize)) return -11;
    memcpy(out, path, strlen(path) + 1);
    return 0;
}
