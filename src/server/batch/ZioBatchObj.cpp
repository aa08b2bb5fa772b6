#include "batch/ziobatchobj.h"

#include "util/comerrlog.h"

ZioBatchObj::ZioBatchObj(const char* name) { SetName(name, false); }

ZioBatchObj::~ZioBatchObj() = default;

int ZioBatchObj::SetDirectory(const char* dir) {
    if (!dir) {
        comErrLog("[%s:%d] ret[%d]", "ZioBatchObj", 76, -99);
        return -99;
    }
    return dir_.Set(dir);
}
