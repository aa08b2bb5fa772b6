// The common-language file of the application object.
#include "batch/cmsioobjapp.h"

#include <cerrno>
#include <memory>
#include <new>
#include <utility>

#include "batch/appioobjcomlang.h"
#include "batch/batchcodes.h"
#include "batch/batchunits.h"
#include "util/comerrlog.h"

namespace {
using batchunit::kCMSioObjAppVersion;
const int kLineComLangRead = 182;
}  // namespace

// Reads the file once and keeps it until FreeComLang. The member is filled only after a good read,
// so a failed call can be tried again.
int CMSioObjApp::LoadComLang() {
    if (comLang_) return 0;
    std::unique_ptr<AppIoObjComLang> file(new (std::nothrow) AppIoObjComLang(homeDir_.Get()));
    int r = file ? file->ReadWithoutLock() : batchcode::kNoMemory;
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]errno[%d]", kCMSioObjAppVersion, kLineComLangRead, r, errno);
        // Lack of memory is returned under this code too; the log line keeps the real one.
        return batchcode::kWordFileUnreadable;
    }
    comLang_ = std::move(file);
    return 0;
}

void CMSioObjApp::FreeComLang() { comLang_.reset(); }
