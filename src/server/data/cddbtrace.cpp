// The database trace: one line per statement, session command and connection
// or transaction event, written through the com log to the connection's trace
// file, with statements of 100 ms or more repeated in the trace path + ".warn";
// and the libpq notice processor.
//
// The trace points the process-wide com-log target at its file and leaves it
// there: every later com-log line of the run (the connection's error blocks,
// "[WARN]" and "DB access" lines, notices, other layers' lines) lands in the
// trace file until someone else moves the target. A trace line that cannot
// be written (the trace's folder missing, a link in its place) puts the
// target back where it was, so those lines still reach the com log. Without
// a trace file the target is left alone and only the hooks are fed.
//
// The trace records the statement text and its first parameter, never the
// connection's password: Open hands that only to libpq.
//
// The trace part of CdDBConnection_PG (cddbconnection_pg.h).
#include "data/cddbconnection_pg.h"

#include <cstdio>
#include <string>

#include "util/comlog.h"
#include "util/comtime.h"

namespace {

// "%s.warn" of the trace path; the trace path itself holds at most 511 bytes.
const int kWarnPathSize = 1024;
// Notices are kept in the connection's error text cut to this many bytes.
const int kNoticeTextMax = 2046;

}  // namespace

void CdDBConnection_PG::Trace(CdDBConnection_PG* conn, const char* text, int64_t startMs,
                              const char* param) {
    if (!text || !conn) return;
    if (conn->traceFile_[0]) {
        const bool wasOn = comLogIsOn();
        const std::string was = comLogGetPath();
        comLogSetTarget(true, conn->traceFile_);
        int written;
        if (startMs == 0) {
            written = comLog("%s\n", text);
        } else {
            long long elapsed = static_cast<long long>(comNowMsec() - startMs);
            if (elapsed >= kSlowStatementMs) {
                char warnPath[kWarnPathSize];
                snprintf(warnPath, sizeof warnPath, "%s.warn", conn->traceFile_);
                comLogSetTarget(true, warnPath);
                comLog("%lld \"%s\"\n", elapsed, text);
                comLogSetTarget(true, conn->traceFile_);
            }
            written = comLog("%lld \"%s\"\n", elapsed, text);
            if (written == 0 && param && *param) comLog("param=[%s]\n", param);
        }
        if (written != 0) comLogSetTarget(wasOn, was.c_str());
    }
    if (conn->statementHook_) conn->statementHook_(text);
    if (conn->timingHook_) conn->timingHook_(text, startMs == 0 ? 0 : comNowMsec() - startMs);
}

void CdDBConnection_PG::NoticeProcessor(void* /*arg*/, const char* message) {
    // Only that a notice came is logged; its text goes to the error text,
    // where the diagnostic lines that quote the connection's error pick it up.
    comLog("PQ Handler[%p]\n", static_cast<const void*>(message));
    CdDBConnection_PG* conn = Current();
    if (conn) conn->SetErrorText(message ? message : "", kNoticeTextMax);
}
