/*
 * Gives a file object a name and a directory and obtains its full path from them. The directory
 * starts as the application's data directory, if there is an application context. GetPath hands
 * name and directory to SetPath, then copies out the path that WQioObjList made of them, so a name
 * must be set before GetPath is called.
 */
#include "app/cmsioobj.h"

#include <cstring>

#include "app/appcontext.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"
#include "util/wqfileio.h"

namespace {
const char kUnit[] = "CMSioObj";
const int kLineSetName = 208;
const int kLineGetName = 138;
const int kLineSetPath = 145;
const int kLineEmptyPath = 152;
const int kPathSize = WQioObjList::kPathSize;
const int kTooLong = WQioObjList::kNoPath;
}  // namespace

CMSioObj::CMSioObj() {
    AppContext* app = appContext();
    if (app) dir_.Set(app->GetDBDirData());
}

CMSioObj::~CMSioObj() = default;

int CMSioObj::SetName(const char* name, bool clearDir) {
    int r = name_.Set(name);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineSetName, r);
        return r;
    }
    if (clearDir) dir_.Clear();
    return 0;
}

int CMSioObj::GetName(char* out, int size) {
    if (name_.IsEmpty()) return objcode::kMissing;
    if (!out || size <= 0) return objcode::kMissing;
    size_t n = name_.Length();
    // A name that does not fit is cut, not refused: a size of 8 keeps 7 bytes and the terminator.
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
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineGetName, r);
        return r;
    }
    r = SetPath(name, GetDir());
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineSetPath, r);
        return r;
    }
    char path[kPathSize] = {0};
    WQioObjList::GetPath(path, sizeof path);
    // An empty buffer is treated as a path that did not fit.
    if (!path[0]) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineEmptyPath, kTooLong);
        return kTooLong;
    }
    // The caller's buffer stays untouched unless the whole path and its terminator fit.
    if (!out || outSize <= 0 || strlen(path) >= static_cast<size_t>(outSize)) return kTooLong;
    memcpy(out, path, strlen(path) + 1);
    return 0;
}

int CMSioObj::ReadWithoutLock() {
    WQFileIO reader;
    reader.noLock = 1;
    return reader.Read(this);
}
