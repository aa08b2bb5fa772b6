/*
 * Gives a batch file object its name at construction and its directory later, through
 * SetDirectory.
 */
#include "batch/ziobatchobj.h"

#include "batch/batchcodes.h"
#include "batch/batchunits.h"
#include "util/comerrlog.h"

namespace {
const int kLineNoDirectory = 76;
}  // namespace

ZioBatchObj::ZioBatchObj(const char* name) { SetName(name, false); }

ZioBatchObj::~ZioBatchObj() = default;

int ZioBatchObj::SetDirectory(const char* dir) {
    // Null is reported and leaves dir_ as it was.
    if (!dir) {
        comErrLog("[%s:%d] ret[%d]", batchunit::kZioBatchObj, kLineNoDirectory, batchcode::kMissing);
        return batchcode::kMissing;
    }
    return dir_.Set(dir);
}
