/*
 * Formats a diagnostic line in a fixed stack buffer and passes it to one process-wide sink, whose
 * return value becomes the caller's result. A null format gives an empty line.
 */
#include "util/comerrlog.h"

#include <cstdio>

#include "util/comcodes.h"

namespace {
ComErrLogSink g_sink = nullptr;
const int kLineBuffer = 8000;
}  // namespace

void comSetErrLogSink(ComErrLogSink sink) { g_sink = sink; }

ComErrLogSink comGetErrLogSink() { return g_sink; }

int comErrLogV(const char* format, va_list ap) {
    char line[kLineBuffer];
    vsnprintf(line, sizeof line, format ? format : "", ap);
    if (!g_sink) return comcode::kMissing;
    return g_sink(line);
}

int comErrLog(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = comErrLogV(format, ap);
    va_end(ap);
    return r;
}
