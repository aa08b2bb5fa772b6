// The program-wide diagnostic line function. Every layer writes its failures
// through comErrLog; the application object installs the sink that keeps the
// lines (enciphered, in its error-log buffer). Without a sink the line is lost.
#pragma once
#include <cstdarg>

// Receives one formatted diagnostic line; returns 0 or the append code.
using ComErrLogSink = int (*)(const char* line);

void comSetErrLogSink(ComErrLogSink sink);
ComErrLogSink comGetErrLogSink();

// Formats into an 8000-byte buffer (at most 7999 characters) and hands the
// line to the sink. -99 when no sink is installed (no application object).
int comErrLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
int comErrLogV(const char* format, va_list ap);
