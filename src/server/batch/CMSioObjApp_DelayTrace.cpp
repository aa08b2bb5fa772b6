// The delay trace of the application object: the configuration "log.conf"
// and the hook that collects the statements of a run.
#include "batch/cmsioobjapp.h"

#include <cerrno>
#include <new>

#include "batch/batchcodes.h"
#include "batch/batchunits.h"
#include "batch/zioobjtraceconf.h"
#include "util/comerrlog.h"
#include "util/wqfileio.h"

namespace {
using batchunit::kCMSioObjAppDelayTrace;
const int kLineRead = 137;
const int kLineAddLine = 53;
}  // namespace

// A second call returns 0 without reading the file again, until DeleteTraceConf drops the object.
int CMSioObjApp::LoadTraceConf() {
    if (traceConf_) return 0;
    traceConf_.reset(new (std::nothrow) ZioObjTraceConf());
    if (!traceConf_) return batchcode::kNoMemory;
    WQFileIO reader;
    reader.noLock = 1;
    int r = reader.Read(traceConf_.get());
    // A missing file passes silently and another read error is only logged; either way the object
    // stays and the result is 0, so DelayTraceCallback still hands it statements.
    if (r != 0 && r != WQFileIO::kNotFound)
        comErrLog("[%s:%d] [%s] iret=[%d] errno[%d]", kCMSioObjAppDelayTrace, kLineRead, homeDir_.Get(), r, errno);
    return 0;
}

void CMSioObjApp::DeleteTraceConf() { traceConf_.reset(); }

int CMSioObjApp::DelayTraceCallback(const char* sql) {
    CMSioObjApp* app = Global();
    // Before LoadTraceConf or after DeleteTraceConf there is nothing to collect into, so the
    // caller gets kMissing and no log line.
    if (!app || !app->traceConf_) return batchcode::kMissing;
    int r = app->traceConf_->AddLine(sql);
    if (r != 0) comErrLog("[%s][%d]ret[%d]", kCMSioObjAppDelayTrace, kLineAddLine, r);
    return r;
}
