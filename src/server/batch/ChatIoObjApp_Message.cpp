// The chat product's catalogue lookup: its own catalogue "message.chat" is
// loaded and searched before the generic one, so its texts win.
#include "batch/chatioobjapp.h"

#include "batch/batchunits.h"
#include "util/comerrlog.h"

namespace {
const int kLineNotFound = 30;
}  // namespace

int ChatIoObjApp::GetMessage(const char* key, const char** out, const char* name) {
    if (CMSioObjApp::GetMessage(key, out, "message.chat") == 0) return 0;
    int r = CMSioObjApp::GetMessage(key, out, name);
    if (r == 0) return 0;
    comErrLog("[%s][%d]ret[%d]errno[%s]", batchunit::kChatIoObjAppMessage, kLineNotFound, r, key ? key : "");
    return r;
}
